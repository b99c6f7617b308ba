#pragma once
// JSON values and the engine's two exact text layouts.
//
// The value type is nlohmann::ordered_json: member order is kept and integers
// stay apart from floating-point numbers (a double written 1.0 stays a double).
//
// Result line layout: one line, ", " between members and elements, ": " after
// keys, no other white space, non-ASCII escaped as \uXXXX (lower-case hex,
// surrogate pairs above U+FFFF) unless ascii_only is false.
//
// Pretty layout (documents and metadata files): two-space indentation, one
// member or element per line, "," at line ends, ": " after keys, empty arrays
// and objects written [] and {} in place, non-ASCII written as itself, no line
// end after the closing bracket. Lines end with `newline`. A NaN or infinity
// (which only a computation makes) is written null, so the file stays JSON;
// long integers are written digit for digit.
#include <nlohmann/json.hpp>

#include <string>

namespace ee {

using Json = nlohmann::ordered_json;

// Shortest round-trip form that always shows a decimal point or an exponent:
// 1.0, 0.035, 842.0, 1e-05, 2.5e-07, 1e+16, NaN, Infinity, -Infinity.
std::string format_double(double v);

// JSON string literal with quotes and escapes; non-ASCII escaped when ascii_only.
std::string json_quote(const std::string& utf8, bool ascii_only = true);

std::string to_result_line(const Json& v, bool ascii_only = true);
std::string to_pretty_json(const Json& v, const std::string& newline = "\n");

// The platform's text line ending: "\r\n" on Windows, "\n" elsewhere.
const char* platform_newline();

// Deeper nesting is refused by every reader: no file can make later walks
// over a value (copies, printing) recurse without limit.
inline constexpr int kMaxJsonDepth = 512;

// Parses UTF-8 JSON text keeping member order; throws EngineError on bad input,
// including nesting deeper than kMaxJsonDepth levels.
Json parse_json(const std::string& text);

// Integers that do not fit 64 bits (and "-0", which a 64-bit integer cannot
// tell from 0) as read from a document: held as their ASCII digits in a
// binary value of a subtype of their own, so they are written back exactly as
// read. Only readers that keep integers exact make them.
Json make_long_integer(const std::string& digits);
bool is_long_integer(const Json& v);
// The digits as read ("-0", "123456789012345678901234567890").
std::string long_integer_digits(const Json& v);

}  // namespace ee
