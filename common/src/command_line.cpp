/*
 * Turns a command's specification into usage and help text, and a raw argument list into values
 * that can be looked up by option name. Scanning separates the leading arguments, taken by place,
 * from the options after them; a missing required argument throws, while anything else it cannot
 * use is only recorded in the result. warn_skipped_arguments then takes that same result with the
 * command's specification and writes the warnings, so it has to run after the scan. Help and
 * warnings share the small formatting helpers, which keeps their wording of arguments alike.
 */
#include "common/command_line.h"

#include "common/errors.h"
#include "common/line_sink.h"
#include "common/numeric.h"
#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace ee {

// The pointer refers into this specification's own list, so it holds only while the CommandSpec
// lives and its options are not changed. An unknown name gives nullptr.
const OptionSpec* CommandSpec::option(const std::string& name) const {
  for (const auto& o : options)
    if (o.name == name) return &o;
  return nullptr;
}

// An option whose value placeholder is empty is a flag. This list and flag_names() split the
// options on that one test, so each option lands in exactly one of them.
std::vector<std::string> CommandSpec::option_names() const {
  std::vector<std::string> names;
  for (const auto& o : options)
    if (!o.value.empty()) names.push_back(o.name);
  return names;
}

std::vector<std::string> CommandSpec::flag_names() const {
  std::vector<std::string> names;
  for (const auto& o : options)
    if (o.value.empty()) names.push_back(o.name);
  return names;
}

namespace {

std::string argument_form(const ArgumentSpec& a) {
  return a.optional ? "[<" + a.name + ">]" : "<" + a.name + ">";
}

std::string option_form(const OptionSpec& o) { return o.value.empty() ? o.name : o.name + " " + o.value; }

std::string arguments_text(const CommandSpec& command) {
  std::string s;
  for (const auto& a : command.arguments) s += (s.empty() ? "" : " ") + argument_form(a);
  return s;
}

// Adds the full stop itself, so a summary is written without one.
std::string sentence(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
  // char holds for non-ASCII bytes where char is signed.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s + ".";
}

// Compared with string sizes, so it counts bytes: a non-ASCII letter in UTF-8 uses up more than
// one.
constexpr std::size_t kHelpWidth = 100;
// Stands for a blank that a wrap must not break ("(default: 150)").
constexpr char kNoBreak = '\x1f';

// `text` broken at blanks into lines of at most the help width (a word longer
// than that stands alone), the first starting with `first`, the others with
// `indent` blanks.
std::string wrap(const std::string& first, const std::string& text, std::size_t indent) {
  std::string out;
  std::string line = first;
  // The first word goes straight after `first`, without a blank and without a width check, so
  // `first` has to bring its own spacing and never ends up alone on a line when there is text.
  bool first_word = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    // The 1 is the blank that would join the word. A line of 95 bytes still takes a word of 4 (95
    // + 1 + 4 = 100), but one of 5 starts a new line.
    if (!first_word && line.size() + 1 + word.size() > kHelpWidth) {
      out += line + "\n";
      line = std::string(indent, ' ') + word;
    } else {
      line += (first_word ? "" : " ") + word;
    }
    first_word = false;
    pos = end + 1;
  }
  out += line + "\n";
  std::replace(out.begin(), out.end(), kNoBreak, ' ');
  return out;
}

// Rows of "  name  text", the texts in one column, wrapped to the help width
// with later lines indented under the column.
void append_rows(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  // The column is set by the longest name, with two blanks before it and at least two after. With
  // a longest name of 10 bytes, a name of 4 is padded with 8 blanks, and every text and
  // continuation line starts after 14.
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  for (const auto& r : rows)
    out += wrap("  " + r.first + std::string(width - r.first.size() + 2, ' '), r.second, width + 4);
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
  // Levenshtein distance in a single row: after round i, row[j] is the number of edits that turn
  // the first i letters of `a` into the first j of `b`. It starts as the cost of inserting j
  // letters into nothing.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous round's row[j - 1], which the loop has already overwritten by the time
    // column j needs it for a match or substitution.
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string without_dashes(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == '-') ++i;
  return s.substr(i);
}

// The distance from a misspelt option to one of the command's: the closer of
// the whole name and of each hyphenated word of it ("--colums" is one letter
// from the "columns" of "--source-columns").
std::size_t name_distance(const std::string& typed, const std::string& option) {
  const std::string stem = without_dashes(option);
  std::size_t best = edit_distance(typed, stem);
  // A typed beginning of at least three letters counts as a perfect match, so "col" finds
  // "columns" although four insertions lie between them.
  if (stem.size() >= typed.size() && typed.size() >= 3 && stem.compare(0, typed.size(), typed) == 0) best = 0;
  std::size_t start = 0;
  while (start <= stem.size()) {
    const std::size_t dash = stem.find('-', start);
    const std::string word = stem.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
    // Words under three letters are left out, since nearly any short typo would be within reach of
    // them.
    if (word.size() >= 3) best = std::min(best, edit_distance(typed, word));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  return best;
}

// The option a misspelt name most likely meant, if any is close enough.
const OptionSpec* closest_option(const CommandSpec& command, const std::string& typed_name) {
  const std::string typed = without_dashes(typed_name);
  if (typed.empty()) return nullptr;
  // Up to three letters allow one edit, longer names two; with more, a short name would match
  // almost anything.
  const std::size_t limit = typed.size() <= 3 ? 1 : 2;
  const OptionSpec* best = nullptr;
  // Starting one above the limit lets the strict comparison below do two jobs: it refuses
  // distances over the limit, and it keeps the earliest listed option on a tie.
  std::size_t best_d = limit + 1;
  for (const auto& o : command.options) {
    const std::size_t d = name_distance(typed, o.name);
    if (d < best_d) {
      best = &o;
      best_d = d;
    }
  }
  return best;
}

bool looks_like_option(const std::string& s) {
  // A lone "-" is treated as an ordinary argument.
  if (s.size() < 2 || s[0] != '-') return false;
  // "-5" and "-0.5" are numbers, not options.
  return !(std::isdigit(static_cast<unsigned char>(s[1])) || s[1] == '.');
}

// What the run uses for an option after an argument meant for it was passed
// over: the value given elsewhere on the line, or the default.
std::string stays(const OptionSpec& o, const ScannedArgs& scanned) {
  // A flag that was given is stored with an empty value, so the test is whether an entry exists,
  // not what it contains.
  if (const auto v = scanned.get(o.name))
    return o.value.empty() ? o.name + " is on as given" : o.name + " is " + quoted_argument(*v) + " as given";
  return o.value.empty() ? o.name + " stays off" : o.name + " stays " + o.default_text;
}

std::string options_list(const CommandSpec& command) {
  if (command.options.empty()) return "it takes no options";
  std::string s = "its options are ";
  for (std::size_t i = 0; i < command.options.size(); ++i) s += (i ? ", " : "") + command.options[i].name;
  return s;
}

std::string takes(const CommandSpec& command) {
  std::string s = "it takes " + (command.arguments.empty() ? std::string("no arguments") : arguments_text(command));
  if (!command.options.empty()) s += " and options";
  return s;
}

void warn(const CommandSpec& command, const std::string& text) {
  write_diagnostic_line("Warning: " + command.program + ": " + text);
}

std::string quoted(const std::string& s) { return quoted_argument(s); }

}  // namespace

std::string quoted_argument(const std::string& text) {
  return "\"" + line_breaks_to_spaces(code_points_to_utf8(utf8_to_code_points(text))) + "\"";
}

std::string usage_line(const CommandSpec& command) {
  std::string s = "Usage: " + command.program;
  const std::string args = arguments_text(command);
  if (!args.empty()) s += " " + args;
  for (const auto& o : command.options) s += " [" + option_form(o) + "]";
  return s;
}

std::string command_help(const CommandSpec& command) {
  // The usage line wraps between its parts only, later lines under the first
  // argument.
  std::string parts;
  for (const auto& a : command.arguments) parts += (parts.empty() ? "" : " ") + argument_form(a);
  for (const auto& o : command.options) {
    std::string form = "[" + option_form(o) + "]";
    std::replace(form.begin(), form.end(), ' ', kNoBreak);
    parts += (parts.empty() ? "" : " ") + form;
  }
  const std::string lead = "Usage: " + command.program + " ";
  std::string out = wrap(lead, parts, lead.size()) + "\n" + wrap("", sentence(command.summary), 0);
  if (!command.arguments.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& a : command.arguments) rows.push_back({a.name, a.help + (a.optional ? " (optional)" : "")});
    out += "\nArguments:\n";
    append_rows(out, rows);
  }
  if (!command.options.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& o : command.options) {
      // The std::string around the literal is needed: adding a char to a bare literal would move
      // the pointer instead of appending.
      const std::string def = o.default_text.empty() ? "" : std::string(" (default:") + kNoBreak + o.default_text + ")";
      rows.push_back({option_form(o), o.help + def});
    }
    out += "\nOptions:\n";
    append_rows(out, rows);
  }
  if (!command.notes.empty()) {
    out += "\n";
    std::size_t start = 0;
    while (start < command.notes.size()) {
      const std::size_t nl = command.notes.find('\n', start);
      // Each line of the notes is wrapped as its own paragraph, and an empty one gives a blank
      // line. On the last line nl is npos, and the huge count that results is cut by substr to the
      // rest of the text.
      out += wrap("", command.notes.substr(start, nl - start), 0);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  return out;
}

std::string format_help_rows(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string out;
  append_rows(out, rows);
  return out;
}

// Only the first argument counts; a "--help" further along is scanned like any other argument.
bool asks_for_help(const Args& args) { return !args.empty() && (args[0] == "--help" || args[0] == "-h"); }

// A flag that was given returns an empty string, an option not given returns nullopt, so callers
// must test for presence rather than for emptiness.
std::optional<std::string> ScannedArgs::get(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

// The range applies to a value from the command line only; `fallback` is returned as it is, even
// outside lo to hi.
long long ScannedArgs::get_int(const std::string& name, long long fallback, long long lo, long long hi) const {
  auto v = get(name);
  return v ? parse_int_clamped(*v, lo, hi, name) : fallback;
}

double ScannedArgs::get_double(const std::string& name, double fallback) const {
  auto v = get(name);
  return v ? parse_double(*v, name) : fallback;
}

// Reads from `start` to the end without throwing over arguments it cannot place: those go to
// `skipped` in the order met. When an option is repeated, the later value replaces the earlier
// one.
ScannedArgs scan_options(const Args& args, std::size_t start, const std::vector<std::string>& option_names,
                         const std::vector<std::string>& flag_names) {
  ScannedArgs out;
  auto is_flag = [&](const std::string& s) {
    return std::find(flag_names.begin(), flag_names.end(), s) != flag_names.end();
  };
  auto is_option = [&](const std::string& s) {
    return is_flag(s) || std::find(option_names.begin(), option_names.end(), s) != option_names.end();
  };
  for (std::size_t i = start; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (is_flag(a)) {
      out.options[a] = std::string();
    } else if (is_option(a)) {
      // The next argument becomes the value whatever it looks like, even if it is another option's
      // name; this is also how negative numbers and paths with a leading dash get through.
      if (i + 1 < args.size()) {
        out.options[a] = args[i + 1];
        ++i;
      } else {
        // Only an option at the very end gets here. A value given for it earlier on the line stays
        // in force, which stays() reports.
        out.skipped.push_back({SkippedArgument::Kind::kMissingValue, a, std::nullopt});
      }
    } else if (looks_like_option(a)) {
      SkippedArgument s{SkippedArgument::Kind::kUnknownOption, a, std::nullopt};
      // "--colums 2": the 2 was meant as its value; the warning names both.
      if (a.find('=') == std::string::npos && i + 1 < args.size() && !is_option(args[i + 1]) &&
          !looks_like_option(args[i + 1])) {
        s.value = args[i + 1];
        ++i;
      }
      out.skipped.push_back(std::move(s));
    } else {
      out.skipped.push_back({SkippedArgument::Kind::kStray, a, std::nullopt});
    }
  }
  return out;
}

ScannedArgs scan_args(const Args& args, const std::vector<std::string>& positional_names,
                      const std::vector<std::string>& option_names) {
  std::vector<std::string> positionals;
  for (std::size_t i = 0; i < positional_names.size(); ++i) {
    // Names the first argument that is missing. Passing this loop also guarantees that the option
    // scan below starts within the list or at its end.
    if (i >= args.size()) throw EngineError("Missing required argument: " + positional_names[i]);
    positionals.push_back(args[i]);
  }
  ScannedArgs out = scan_options(args, positional_names.size(), option_names);
  // Filled in after the scan because scan_options returns a fresh result with no positionals.
  out.positionals = std::move(positionals);
  return out;
}

ScannedArgs scan_command_args(const Args& args, const CommandSpec& command) {
  std::vector<std::string> required;
  for (const auto& a : command.arguments)
    if (!a.optional) required.push_back(a.name);
  // args.size() is the index of the first missing one: with one argument given of three required,
  // required[1] is named. The check also keeps the copy of the positionals below within range.
  if (args.size() < required.size()) throw EngineError("Missing required argument: " + required[args.size()]);
  ScannedArgs out = scan_options(args, required.size(), command.option_names(), command.flag_names());
  out.positionals.assign(args.begin(), args.begin() + static_cast<long>(required.size()));
  return out;
}

void warn_skipped_arguments(const CommandSpec& command, const ScannedArgs& scanned) {
  // Arguments are taken by place whatever they look like, so an option put
  // first becomes a path; say so before what follows from it.
  std::vector<std::string> places;
  for (const auto& a : command.arguments)
    if (!a.optional) places.push_back(a.name);
  // Pairs values with names by position; the second bound covers a scan made with more positionals
  // than this command requires.
  for (std::size_t i = 0; i < scanned.positionals.size() && i < places.size(); ++i) {
    if (command.option(scanned.positionals[i]))
      warn(command, "<" + places[i] + "> is " + quoted(scanned.positionals[i]) +
                     ", one of its options: options go after " + arguments_text(command));
  }
  for (const auto& s : scanned.skipped) {
    switch (s.kind) {
      case SkippedArgument::Kind::kMissingValue: {
        // Null when the scan was given an option name that this specification does not list; the
        // warning then falls back to a general wording.
        const OptionSpec* o = command.option(s.text);
        warn(command, "option " + s.text + " has no value after it and is ignored; " +
                       (o ? stays(*o, scanned) : std::string("its default is used")));
        break;
      }
      case SkippedArgument::Kind::kUnknownOption: {
        // Without "=", eq is npos and the name is the whole text.
        const std::size_t eq = s.text.find('=');
        const std::string name = s.text.substr(0, eq);
        std::string text = "unknown option " + quoted(s.text) + (s.value ? " (with " + quoted(*s.value) + ")" : "") +
                           " is ignored; ";
        // "--size=5" matches no name as a whole, but its part before "=" may be a real option; the
        // advice is then to write "--size 5". Only if that fails is a similar name looked for.
        if (const OptionSpec* exact = eq != std::string::npos ? command.option(name) : nullptr) {
          text += "write " + quoted(name + " " + s.text.substr(eq + 1)) + " with a blank; " + stays(*exact, scanned);
        } else if (const OptionSpec* near = closest_option(command, name)) {
          text += "did you mean " + near->name + "? " + stays(*near, scanned);
        } else {
          text += options_list(command);
        }
        warn(command, text);
        break;
      }
      case SkippedArgument::Kind::kStray:
        warn(command, "extra argument " + quoted(s.text) + " is ignored; " + takes(command));
        break;
    }
  }
}

// Gives one warning for each argument from index `first` on, and none if the list ends before it.
void warn_extra_tokens(const CommandSpec& command, const Args& args, std::size_t first) {
  for (std::size_t i = first; i < args.size(); ++i)
    warn(command, "extra argument " + quoted(args[i]) + " is ignored; " + takes(command));
}

// `accepted` completes "is not ..." and `used` stands as its own clause after the semicolon, so
// both are passed as ready phrases without a full stop.
void warn_unaccepted_value(const CommandSpec& command, const std::string& option, const std::string& value,
                           const std::string& accepted, const std::string& used) {
  warn(command, option + " " + quoted(value) + " is not " + accepted + "; " + used);
}

}  // namespace ee
