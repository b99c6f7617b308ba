#pragma once
// What a command (or a developer tool) takes on its command line: its
// arguments and options with their defaults, in one table that serves the
// help text, the option scan and the warnings about what a run ignored.
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ee {

using Args = std::vector<std::string>;

struct ArgumentSpec {
  std::string name;  // "pdf_path"
  std::string help;  // one line
  bool optional = false;
};

struct OptionSpec {
  std::string name;          // "--dpi"
  std::string value;         // placeholder of its value ("N"); empty for a flag that takes none
  std::string default_text;  // what a run uses without it, as the help shows it
  std::string help;          // one line
};

struct CommandSpec {
  std::string program;  // "exam_engine split", "review_sheet"
  std::string summary;  // one line, lower case, no final full stop
  std::vector<ArgumentSpec> arguments = {};
  std::vector<OptionSpec> options = {};
  std::string notes = {};  // further lines of help, each ending with a line break; may be empty

  const OptionSpec* option(const std::string& name) const;
  // Options that take a value, and flags (options without a value placeholder).
  std::vector<std::string> option_names() const;
  std::vector<std::string> flag_names() const;
};

// "Usage: exam_engine split <pdf_path> <output_dir> [--source-columns N] ..."
std::string usage_line(const CommandSpec& command);
// The usage line, the summary, the arguments and the options with their
// defaults, and the notes: the text printed for --help.
std::string command_help(const CommandSpec& command);
// Rows of "  name  text" with the texts in one column, wrapped at 100 columns.
std::string format_help_rows(const std::vector<std::pair<std::string, std::string>>& rows);
// True when args asks for help: its first token is "--help" or "-h".
bool asks_for_help(const Args& args);

// An argument a scan passed over, and why.
struct SkippedArgument {
  enum class Kind {
    kUnknownOption,  // looks like an option ("-x", "--x", "--x=1") but is none of the command's
    kStray,          // a token in no option's place
    kMissingValue,   // an option name as the last token
  };
  Kind kind;
  std::string text;
  std::optional<std::string> value;  // the token after an unknown option, when it reads as its value
};

// Result of the option-scanning rule.
struct ScannedArgs {
  std::vector<std::string> positionals;
  std::map<std::string, std::string> options;  // option name -> last value
  std::vector<SkippedArgument> skipped;        // in command-line order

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
// other argument is skipped on its own (and listed in `skipped`).
ScannedArgs scan_args(const Args& args, const std::vector<std::string>& positional_names,
                      const std::vector<std::string>& option_names);

// Only the option part of the rule, scanning from args[start]. A flag (an
// option of a developer tool that takes no value) is recorded with an empty
// value and consumes nothing after it.
ScannedArgs scan_options(const Args& args, std::size_t start, const std::vector<std::string>& option_names,
                         const std::vector<std::string>& flag_names = {});

// The same rule with the names taken from the command's table: its required
// arguments are the positionals, its options the option names (those without
// a value placeholder are flags).
ScannedArgs scan_command_args(const Args& args, const CommandSpec& command);

// One "Warning: ..." line on standard error for each argument the scan passed
// over, naming it and what the run uses instead. Standard output and the exit
// status are not affected.
void warn_skipped_arguments(const CommandSpec& command, const ScannedArgs& scanned);
// One warning for each token from args[first] on, which the command ignores
// (commands that take a fixed number of tokens and no options).
void warn_extra_tokens(const CommandSpec& command, const Args& args, std::size_t first);
// `text` in double quotes for a message: one line of valid UTF-8 (line breaks
// become blanks, a malformed byte U+FFFD).
std::string quoted_argument(const std::string& text);
// "Warning: {program}: {option} "{value}" is not {accepted}; {used}".
void warn_unaccepted_value(const CommandSpec& command, const std::string& option, const std::string& value,
                           const std::string& accepted, const std::string& used);

}  // namespace ee
