/*
 * Turns a command line into one handler call and an exit status. dispatch finds the command in a
 * table that also says how an escaped exception is reported, and run_guarded makes the call and
 * applies that rule. A line that names no known command is answered here with an error object and
 * status 1.
 */
#include "dispatcher.h"

#include "handlers.h"

#include <exception>
#include <iostream>

namespace ee::cli {
namespace {

// How a command reports a failure that escapes its handler.
enum class FailureStyle { kFailureObject, kNull, kStderrLine };

struct Command {
  const char* word;
  int (*handler)(const Args&);
  FailureStyle failure;
};

// dispatch reaches detect-table-box by its index, 3, so that entry must stay fourth.
constexpr Command kCommands[] = {
    {"split", run_split, FailureStyle::kFailureObject},
    {"split-image", run_split_image, FailureStyle::kFailureObject},
    {"crop", run_crop, FailureStyle::kFailureObject},
    {"detect-table-box", run_detect_table_box, FailureStyle::kNull},
    {"generate-figures", run_generate_figures, FailureStyle::kStderrLine},
    {"scan-fonts", run_scan_fonts, FailureStyle::kStderrLine},
    {"deskew-image", run_deskew_image, FailureStyle::kFailureObject},
    {"autocrop", run_autocrop, FailureStyle::kFailureObject},
};

int run_guarded(const Command& cmd, const Args& args) {
  std::string message;
  try {
    return cmd.handler(args);
  } catch (const std::exception& e) {
    // Copied because the text belongs to the exception, which is gone once the catch block ends.
    message = e.what();
  } catch (...) {
    message = "unknown failure";
  }
  switch (cmd.failure) {
    case FailureStyle::kFailureObject:
      return print_failure(message);
    case FailureStyle::kNull:
      std::cout << "null\n" << std::flush;
      return 1;
    case FailureStyle::kStderrLine:
      std::cerr << "Error: " << message << '\n' << std::flush;
      return 1;
  }
  return 1;
}

void print_dispatcher_line(const std::string& error) {
  Json j = Json::object();
  j["error"] = error;
  print_result(j);
}

}  // namespace

int dispatch(const Args& argv) {
  if (argv.empty()) {
    print_dispatcher_line(
        "No command specified. Available: split, split-image, crop, detect-table-box, "
        "generate-figures, scan-fonts, deskew-image, autocrop");
    return 1;
  }
  const std::string& word = argv[0];

  // The table-box flag anywhere on the line wins over the command word.
  for (std::size_t i = 0; i < argv.size(); ++i) {
    // Tokens up to and including the flag are dropped: "split a --detect-table-box p 0" hands the
    // handler "p 0", so its positions count from the flag.
    if (argv[i] == "--detect-table-box") {
      return run_guarded(kCommands[3], Args(argv.begin() + static_cast<long>(i) + 1, argv.end()));
    }
  }
  Args rest(argv.begin() + 1, argv.end());
  for (const auto& cmd : kCommands) {
    // The match is exact, case included.
    if (word == cmd.word) return run_guarded(cmd, rest);
  }
  print_dispatcher_line("Unknown command: " + word);
  return 1;
}

}  // namespace ee::cli
