#pragma once
// UTF-8 / Unicode helpers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ee {

// Decodes the UTF-8 sequence at s[i] and advances i past it. A malformed
// sequence (bad lead or continuation byte, overlong form, surrogate, value
// above U+10FFFF, truncated) yields U+FFFD and advances one byte.
char32_t decode_utf8_at(std::string_view s, std::size_t& i);

// True when `s` is well-formed UTF-8 (no stray, overlong or truncated
// sequences, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Decodes UTF-8 into code points (malformed bytes become U+FFFD).
std::vector<char32_t> utf8_to_code_points(std::string_view s);
std::string code_points_to_utf8(const std::vector<char32_t>& cps);
void append_utf8(std::string& out, char32_t cp);
// Number of code points.
std::size_t utf8_length(std::string_view s);

// Full Unicode lower-casing (ICU; "İ" becomes "i̇", two code points).
std::string to_lower_full(std::string_view s);

// Unicode white space (the characters str.isspace() accepts).
bool is_unicode_space(char32_t cp);
// Strips Unicode white space at both ends.
std::string strip_ws(std::string_view s);

// Code-point-wise comparison (byte order of valid UTF-8 is the same).
inline bool code_point_less(const std::string& a, const std::string& b) { return a < b; }

// The text with every line break (LF or CR) replaced by a blank, so that a
// library message spanning lines (OpenCV's do) prints as one line.
std::string line_breaks_to_spaces(std::string text);

// The text with every byte that is not part of well-formed UTF-8, and every
// control character but the tab, written as \xNN (two lower-case hex
// digits): a message that quotes a file's bytes or a name from a document
// stays one line of valid UTF-8. Text that needs no escape comes back as it is.
std::string escape_unprintable(std::string_view text);

bool contains(std::string_view haystack, std::string_view needle);
bool starts_with(std::string_view s, std::string_view prefix);

}  // namespace ee
