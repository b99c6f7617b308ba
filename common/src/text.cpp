/*
 * Converts between UTF-8 and code points and builds the text helpers on top of that.
 * decode_utf8_at is the base: it advances the caller's index and reports a malformed byte as
 * U+FFFD with a step of one, which callers tell from the real character by its three bytes.
 * Lower-casing and the wider whitespace test rely on ICU.
 */
#include "common/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace ee {

// Needs i < s.size(). The index moves by at least one on every path, so loops over it end; after
// an error only the lead byte is skipped and decoding resumes at the next one.
char32_t decode_utf8_at(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte's high bits give the length; 0 stands for a stray continuation byte or an
  // impossible lead. A sequence cut off by the end of the text is malformed too.
  int len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Smallest code point allowed for each length, indexed by len. It rejects overlong forms: C0 80
  // decodes to 0, below the 0x80 that two bytes require.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    // A malformed sequence decodes as U+FFFD one byte long; the character
    // itself takes three.
    if (decode_utf8_at(s, i) == 0xFFFD && i - at != 3) return false;
  }
  return true;
}

std::vector<char32_t> utf8_to_code_points(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) out.push_back(decode_utf8_at(s, i));
  return out;
}

// Expects a valid code point and checks nothing. U+00E9 becomes C3 A9: the top bits go in the lead
// byte and the low six in the next.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string code_points_to_utf8(const std::vector<char32_t>& cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

// Counts code points, not bytes or visible characters; each malformed byte counts as one.
std::size_t utf8_length(std::string_view s) { return utf8_to_code_points(s).size(); }

std::string to_lower_full(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale gives the language-neutral full mapping (U+0130 -> i + U+0307).
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_unicode_space(char32_t cp) {
  // The set str.isspace() accepts: bidi class WS/B/S or category Zs, which
  // includes the ASCII controls 0x09-0x0D and 0x1C-0x1F.
  if (cp == 0x09 || cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D) return true;
  if (cp >= 0x1C && cp <= 0x1F) return true;
  if (cp == 0x20 || cp == 0x85 || cp == 0xA0) return true;
  // The ASCII blanks are all handled above, so other ASCII characters skip the ICU lookups.
  if (cp < 0x80) return false;
  if (u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR) return true;
  auto bidi = u_charDirection(static_cast<UChar32>(cp));
  return bidi == U_WHITE_SPACE_NEUTRAL || bidi == U_BLOCK_SEPARATOR || bidi == U_SEGMENT_SEPARATOR;
}

std::string strip_ws(std::string_view s) {
  auto cps = utf8_to_code_points(s);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_unicode_space(cps[b])) ++b;
  while (e > b && is_unicode_space(cps[e - 1])) --e;
  // With nothing to trim, the original bytes are returned without re-encoding.
  if (b == 0 && e == cps.size()) return std::string(s);
  return code_points_to_utf8(std::vector<char32_t>(cps.begin() + static_cast<long>(b),
                                                   cps.begin() + static_cast<long>(e)));
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  // substr stops at the end of s, so a text shorter than the prefix simply compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

// Replaces byte for byte, so the length stays the same and "\r\n" becomes two spaces.
std::string line_breaks_to_spaces(std::string text) {
  for (char& ch : text)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return text;
}

// Tabs and well-formed characters pass through; other ASCII control characters, line breaks
// included, and malformed bytes become \x with two hex digits.
std::string escape_unprintable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t cp = decode_utf8_at(text, i);
    // A malformed byte decodes as U+FFFD one byte long; the real U+FFFD is
    // three bytes.
    const bool malformed = cp == 0xFFFD && i - at != 3;
    if (malformed || (cp < 0x20 && cp != '\t') || cp == 0x7F) {
      // Uses the raw byte, since cp is U+FFFD for malformed input: 0xE9 gives "\xe9".
      const auto b = static_cast<unsigned char>(text[at]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      i = at + 1;
      continue;
    }
    out.append(text, at, i - at);
  }
  return out;
}

}  // namespace ee
