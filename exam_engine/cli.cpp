/*
 * Prints the commands' JSON result lines and sorts raw arguments into positionals and options.
 * scan_args takes the positionals and leaves the rest to scan_options; the ScannedArgs getters
 * convert an option's text only when asked, so a malformed number throws at that point. Failures
 * pass through one_line and print_result, like successes, so a caller reads one line either way.
 */
#include "cli.h"

#include "common/errors.h"
#include "common/numeric.h"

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
  j["error"] = one_line(message);
  print_result(j);
  // Returned so that a handler can print the failure and end with its exit status in one
  // statement.
  return 1;
}

std::optional<std::string> ScannedArgs::get(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

long long ScannedArgs::get_int(const std::string& name, long long fallback, long long lo, long long hi) const {
  auto v = get(name);
  // The fallback is returned as it is; only a value that was given is clamped to lo and hi.
  return v ? parse_int_clamped(*v, lo, hi, name) : fallback;
}

double ScannedArgs::get_double(const std::string& name, double fallback) const {
  auto v = get(name);
  return v ? parse_double(*v, name) : fallback;
}

std::map<std::string, std::string> scan_options(const Args& args, std::size_t start,
                                                const std::vector<std::string>& option_names) {
  std::map<std::string, std::string> out;
  for (std::size_t i = start; i < args.size(); ++i) {
    bool is_option = false;
    for (const auto& n : option_names) {
      if (args[i] == n) {
        is_option = true;
        break;
      }
    }
    // The value is taken even if it looks like an option: "--dpi --box2d 5" stores "--box2d" under
    // "--dpi" and skips the 5. An option name at the very end has no value and is ignored.
    if (is_option && i + 1 < args.size()) {
      out[args[i]] = args[i + 1];
      ++i;
    }
  }
  return out;
}

ScannedArgs scan_args(const Args& args, const std::vector<std::string>& positional_names,
                      const std::vector<std::string>& option_names) {
  ScannedArgs out;
  for (std::size_t i = 0; i < positional_names.size(); ++i) {
    // Checked one by one, so the error names the first missing argument. Past this loop, args
    // holds at least as many entries as there are positional names.
    if (i >= args.size()) throw EngineError("Missing required argument: " + positional_names[i]);
    out.positionals.push_back(args[i]);
  }
  out.options = scan_options(args, positional_names.size(), option_names);
  return out;
}

}  // namespace ee::cli
