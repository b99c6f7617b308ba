#pragma once
// Shared pieces of the command handlers: result lines, failure objects and the
// option-scanning rule.
#include "common/command_line.h"
#include "common/json.h"

#include <string>
#include <vector>

namespace ee::cli {

using ee::Args;

// Writes one result line (the value on one line, then the line ending) to
// standard output and flushes. Non-ASCII is escaped unless ascii_only is false.
void print_result(const Json& value, bool ascii_only = true);

// {"success": true}; handlers append their own members in order.
Json success_object();

// Writes {"success": false, "error": message} with the message on one line
// (line breaks become blanks) and returns exit status 1.
int print_failure(const std::string& message);

// The option-scanning rule and the command tables live in common, so that the
// developer tools read their command lines the same way.
using ee::ScannedArgs;
using ee::scan_args;
using ee::scan_command_args;
using ee::scan_options;

}  // namespace ee::cli
