#pragma once
// The exam document: the JSON file the host assembles from a vision model's
// reading of an exam paper, read whole and rewritten in place by the figure
// pass.
//
// Reading keeps member order, keeps integers apart from fractions and keeps
// integers too long for 64 bits digit for digit (they are written back exactly
// as read). Writing uses the document layout: two-space indentation, one member
// or item per line, non-ASCII as itself, no line end after the final brace.
//
// The terms by which the passes read values (set, usable, lower-cased, integer
// conversion, text form) live here so that every pass reads them alike.
#include "common/json.h"

#include <string>

namespace ee {

// Parses document text. Throws EngineError when the text is not JSON (a leading
// byte-order mark counts as not JSON), nests too deep, or its top level is not
// an object.
Json parse_exam_document(const std::string& text);
// Reads and parses the file at `path` (UTF-8); throws EngineError as above or
// when the file cannot be read.
Json read_exam_document(const std::string& path);
// The document in its written layout, lines ended by `newline`.
std::string format_exam_document(const Json& doc, const std::string& newline = platform_newline());
// Replaces the file at `path` with the formatted document in one step
// (temporary file in the target's folder, then rename): a symbolic link is
// written through, the permission bits stay, a read-only file is refused.
void write_exam_document(const std::string& path, const Json& doc);

// The member `key` of `obj`, or nullptr when `obj` is not an object or has no
// such member.
const Json* member(const Json& obj, const char* key);
Json* member(Json& obj, const char* key);

// Set: present and none of null, false, zero, empty text, [] or {}.
bool is_set(const Json* v);
inline bool is_set(const Json& obj, const char* key) { return is_set(member(obj, key)); }
// Usable path: set and naming an existing file-system entry.
bool is_usable_path(const Json* v);
// Text form: text unchanged, integers in decimal (long ones digit for digit),
// fractions in shortest round-trip form (250.0, 1e-05), True / False / None,
// lists as "[a, 'b']".
std::string text_form(const Json& v);
// Lower-cased (full Unicode) text form; "" when v is nullptr.
std::string lower_text_form(const Json* v);
// The lower-cased text form ends in ".pdf".
bool ends_with_pdf(const Json* v);
// Integer conversion: numbers truncate toward zero, text spelling a whole
// decimal number converts; anything else throws EngineError naming `what`.
long long to_integer(const Json& v, const std::string& what);
// A JSON number (integer, long integer or fraction) as a double; anything else
// throws EngineError naming `what`.
double number_value(const Json& v, const std::string& what);
// True for any JSON number, long integers included.
bool is_number(const Json& v);

}  // namespace ee
