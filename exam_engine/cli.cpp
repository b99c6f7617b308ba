#include "cli.h"

#include "common/errors.h"
#include "common/text.h"

#include <iostream>

namespace ee::cli {

void print_result(const Json& value, bool ascii_only) {
  // Standard output is in text mode, so "\n" becomes the platform line ending.
  std::cout << to_result_line(value, ascii_only) << '\n' << std::flush;
}

Json success_object() {
  Json j = Json::object();
  j["success"] = true;
  return j;
}

namespace {

// Library messages may span lines (OpenCV's end with a line break); each run
// of line breaks becomes one blank and trailing ones go.
std::string one_line(const std::string& message) {
  std::string out;
  bool in_break = false;
  for (char c : message) {
    if (c == '\n' || c == '\r') {
      in_break = true;
      continue;
    }
    // The blank is added only when more text follows, so breaks at either end vanish: "a\r\n\nb\n"
    // becomes "a b".
    if (in_break && !out.empty()) out += ' ';
    in_break = false;
    out += c;
  }
  return out;
}

}  // namespace

int print_failure(const std::string& message) {
  Json j = Json::object();
  j["success"] = false;
  // Quoted input that is not UTF-8 (a file's bytes, a name) is escaped.
  j["error"] = escape_unprintable(one_line(message));
  print_result(j);
  return 1;
}

}  // namespace ee::cli
