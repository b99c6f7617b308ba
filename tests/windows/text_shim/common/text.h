#pragma once
// Stand-in for common/text.h in the mingw-w64 cross-build of the font scanner.
//
// The engine's own text helpers sit on ICU, which has no mingw-w64 package
// here, so the Windows check program compiles the font list against these
// small versions instead. They cover only what the font list calls and only
// as far as the check needs: lower-casing is ASCII-only (the markers are
// ASCII), white space is the ASCII set plus U+00A0 and U+3000.
#include <string>
#include <string_view>
#include <vector>

namespace ee {

inline std::vector<char32_t> utf8_to_code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

inline std::string to_lower_full(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline std::string strip_ws(std::string_view s) {
  auto is_ws_at_front = [&](std::size_t i) -> std::size_t {  // byte length of a space at i, or 0
    auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (s.substr(i, 2) == "\xC2\xA0") return 2;
    if (s.substr(i, 3) == "\xE3\x80\x80") return 3;
    return 0;
  };
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t n = is_ws_at_front(b);
    if (!n) break;
    b += n;
  }
  std::size_t e = s.size();
  for (bool again = true; again && e > b;) {
    again = false;
    for (std::size_t n : {1u, 2u, 3u}) {
      if (e - b >= n && is_ws_at_front(e - n) == n) {
        e -= n;
        again = true;
        break;
      }
    }
  }
  return std::string(s.substr(b, e - b));
}

inline bool code_point_less(const std::string& a, const std::string& b) { return a < b; }
inline bool contains(std::string_view h, std::string_view n) { return h.find(n) != std::string_view::npos; }
inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace ee
