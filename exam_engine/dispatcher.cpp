/*
 * Turns a command line into one handler call and an exit status. A single table ties each command
 * word to its handler, its spec and the way its failures are printed. dispatch picks the row, and
 * run_guarded either prints that command's help or calls the handler and turns an escaped
 * exception into the output its callers expect. Lines that name no known command get a JSON object
 * holding just an error.
 */
#include "dispatcher.h"

#include "handlers.h"
#include "version.h"

#include "pdf_splitter/image_loaders.h"

#include "common/text.h"

#include <exception>
#include <iostream>

namespace ee::cli {
namespace {

// How a command reports a failure that escapes its handler.
enum class FailureStyle { kFailureObject, kNull, kStderrLine };

// Holds only pointers and an enum, so the table can be constexpr. The spec is a function rather
// than a reference because specs are built at run time, on their first call.
struct Command {
  const char* word;
  int (*handler)(const Args&);
  FailureStyle failure;
  const CommandSpec& (*command_spec)();
};

// The one list of commands: routing, the no-command line and the help text
// all read it.
constexpr Command kCommands[] = {
    {"split", run_split, FailureStyle::kFailureObject, split_spec},
    {"split-image", run_split_image, FailureStyle::kFailureObject, split_image_spec},
    {"crop", run_crop, FailureStyle::kFailureObject, crop_spec},
    {"detect-table-box", run_detect_table_box, FailureStyle::kNull, detect_table_box_spec},
    {"generate-figures", run_generate_figures, FailureStyle::kStderrLine, generate_figures_spec},
    {"scan-fonts", run_scan_fonts, FailureStyle::kStderrLine, scan_fonts_spec},
    {"deskew-image", run_deskew_image, FailureStyle::kFailureObject, deskew_image_spec},
    {"autocrop", run_autocrop, FailureStyle::kFailureObject, autocrop_spec},
};
// Picked by position: split is 0, split-image 1, crop 2, detect-table-box 3. A row inserted or
// moved above it means changing this index.
constexpr const Command& kTableBox = kCommands[3];

// Matches the whole word, case included, and gives nullptr for an unknown one. The pointer refers
// to the static table, so callers may keep it.
const Command* find_command(const std::string& word) {
  for (const auto& cmd : kCommands)
    if (word == cmd.word) return &cmd;
  return nullptr;
}

int run_guarded(const Command& cmd, const Args& args) {
  // Tested before the handler runs, so a help request does none of the command's work.
  if (asks_for_help(args)) {
    std::cout << command_help(cmd.command_spec()) << std::flush;
    return 0;
  }
  std::string message;
  try {
    return cmd.handler(args);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown failure";
  }
  // The message is used by two of the styles; kNull drops it, since its callers read a bare null.
  switch (cmd.failure) {
    case FailureStyle::kFailureObject:
      return print_failure(message);
    case FailureStyle::kNull:
      std::cout << "null\n" << std::flush;
      return 1;
    case FailureStyle::kStderrLine:
      std::cerr << "Error: " << escape_unprintable(line_breaks_to_spaces(message)) << '\n' << std::flush;
      return 1;
  }
  // Not reached while each FailureStyle has its own case; it gives the function a return value on
  // that path too.
  return 1;
}

void print_dispatcher_line(const std::string& error) {
  Json j = Json::object();
  j["error"] = error;
  print_result(j);
}

std::string command_words() {
  std::string words;
  for (const auto& cmd : kCommands) words += (words.empty() ? "" : ", ") + std::string(cmd.word);
  return words;
}

void print_engine_help() {
  std::string text = version_line() + "\n" +
                     "The PDF and image engine of the exam-paper host application: one command per run.\n\n"
                     "Usage: exam_engine <command> [arguments]\n"
                     "       exam_engine <command> --help   what one command takes, with its defaults\n"
                     "       exam_engine --version\n\n"
                     "Commands:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& cmd : kCommands) rows.push_back({cmd.word, cmd.command_spec().summary});
  text += format_help_rows(rows);
  text += "\nEach command prints its result (one line of JSON) as the last line of standard output and exits\n"
          "with status 0 on success, 1 on failure. Warnings about ignored arguments go to standard error.\n";
  std::cout << text << std::flush;
}

bool is_help_word(const std::string& w) { return w == "--help" || w == "-h" || w == "help"; }

}  // namespace

int dispatch(const Args& argv) {
  // Comes before any routing so that the loaders are in place whichever handler runs.
  install_mupdf_image_loaders();
  if (argv.empty()) {
    print_dispatcher_line("No command specified. Available: " + command_words());
    return 1;
  }
  const std::string& word = argv[0];

  // The table-box flag anywhere on the line wins over the command word.
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--detect-table-box") {
      // Tokens before the flag are dropped, even a valid command word: "crop a.pdf
      // --detect-table-box b.pdf 0" runs the table-box command with b.pdf and 0.
      return run_guarded(kTableBox, Args(argv.begin() + static_cast<long>(i) + 1, argv.end()));
    }
  }
  if (is_help_word(word)) {
    // "help split" is "split --help".
    if (argv.size() > 1) {
      // The lone "--help" makes run_guarded print the command's help, so words after the command
      // name are not looked at.
      if (const Command* cmd = find_command(argv[1])) return run_guarded(*cmd, {"--help"});
      print_dispatcher_line("Unknown command: " + argv[1]);
      return 1;
    }
    print_engine_help();
    return 0;
  }
  if (word == "--version") {
    std::cout << version_line() << '\n' << std::flush;
    return 0;
  }
  Args rest(argv.begin() + 1, argv.end());
  if (const Command* cmd = find_command(word)) return run_guarded(*cmd, rest);
  print_dispatcher_line("Unknown command: " + word);
  return 1;
}

}  // namespace ee::cli
