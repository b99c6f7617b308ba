#pragma once
// Shared pieces of the command handlers: result lines, failure objects and the
// option-scanning rule.
#include "common/json.h"

#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ee::cli {

using Args = std::vector<std::string>;

// Writes one result line (the value on one line, then the line ending) to
// standard output and flushes. Non-ASCII is escaped unless ascii_only is false.
void print_result(const Json& value, bool ascii_only = true);

// {"success": true}; handlers append their own members in order.
Json success_object();

// Writes {"success": false, "error": message} with the message on one line
// (line breaks become blanks) and returns exit status 1.
int print_failure(const std::string& message);

// Result of the option-scanning rule.
struct ScannedArgs {
  std::vector<std::string> positionals;
  std::map<std::string, std::string> options;  // option name -> last value

  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::optional<std::string> get(const std::string& name) const;
  // The option read as an integer / double, or `fallback` when absent.
  // A value that does not parse throws EngineError. Any integer reads as one:
  // a value beyond [lo, hi] (even one too long for 64 bits) is clamped.
  long long get_int(const std::string& name, long long fallback, long long lo = LLONG_MIN,
                    long long hi = LLONG_MAX) const;
  double get_double(const std::string& name, double fallback) const;
};

// The option-scanning rule: the first positional_names.size() arguments are
// positionals whatever they look like (a missing one throws EngineError
// "Missing required argument: <name>"); the rest are scanned left to right from
// `args[positional_names.size()]`: an option name followed by at least one more
// argument consumes that argument as its value (later occurrences win); every
// other argument is skipped on its own.
ScannedArgs scan_args(const Args& args, const std::vector<std::string>& positional_names,
                      const std::vector<std::string>& option_names);

// Only the option part of the rule, scanning from args[start].
std::map<std::string, std::string> scan_options(const Args& args, std::size_t start,
                                                const std::vector<std::string>& option_names);

}  // namespace ee::cli
