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
// end after the closing bracket. Lines end with `newline`.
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

// Parses UTF-8 JSON text keeping member order; throws EngineError on bad input,
// including nesting deeper than 512 levels.
Json parse_json(const std::string& text);

}  // namespace ee
