/*
 * Runs generate-figures: settles the engine mode, warns about tokens the run will not use, then
 * hands both paths and the mode to the figure pass, which rewrites the document. The warnings
 * change nothing in the run; they only tell the user what is being passed over. Both the mode
 * lookup and the warnings search for the first "--engine-mode" themselves, so a change to one
 * search has to be made in the other too. Apart from the usage error, which is a JSON object, the
 * outcome is plain text: success on standard output, failure on standard error.
 */
#include "handlers.h"

#include "arg_checks.h"

#include "common/line_sink.h"
#include "common/text.h"
#include "figure_generator/figure_pass.h"

#include <exception>
#include <iostream>
#include <string>

namespace ee::cli {

const CommandSpec& generate_figures_spec() {
  static const CommandSpec command{
      .program = "exam_engine generate-figures",
      .summary = "cuts one image per figure, table and answer option of an exam document into the figure "
                 "folder and writes each image's path and print size back into the document",
      .arguments = {{"json_path", "the exam document, rewritten in place"},
                    {"fig_dir", "folder for the images, made when missing"}},
      .options = {{"--engine-mode", "M", "publisher",
                   "publisher: tables, and figures that name their PDF, cut from the PDF at 600 DPI, other "
                   "figures from a PDF found for them or their page image; scanned: no table images, and "
                   "figures without a usable _vector_crop traced from the page images with the scanned-page "
                   "settings (a figure with one is still cut from its PDF); any other value: as scanned, "
                   "without those settings"}},
      .notes = "Prints a progress line per image (\"  Q{number}: ...\"), then \"Successfully processed exam "
               "figures.\"; a failed pass prints \"Error in generate-figures: ...\" on standard error and leaves "
               "the document as it was.\n"};
  return command;
}

namespace {

// Every token but the two paths, the first "--engine-mode" and its value is
// ignored; each gets a warning, and so does an unexpected mode.
void warn_about_arguments(const Args& args, const std::string& mode) {
  const CommandSpec& command = generate_figures_spec();
  std::size_t mode_at = args.size();
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--engine-mode") {
      mode_at = k;
      break;
    }
  }
  // Without the flag mode_at stays at args.size(), so this test fails; it holds only when the flag
  // is the last token and has no value after it.
  if (mode_at + 1 == args.size()) {
    ScannedArgs last;
    last.skipped.push_back({SkippedArgument::Kind::kMissingValue, args[mode_at], std::nullopt});
    warn_skipped_arguments(command, last);
  }
  // Taking the first two tokens needs args.size() >= 2, which run_generate_figures checks before
  // calling here.
  ScannedArgs places;
  places.positionals.assign(args.begin(), args.begin() + 2);
  warn_skipped_arguments(command, places);
  // For "a.json figs --engine-mode scanned --engine-mode publisher", mode_at is 2, so rest holds
  // the second flag with "publisher", and the repeat is reported while "scanned" stays in force.
  Args rest;
  for (std::size_t k = 2; k < args.size(); ++k)
    if (k != mode_at && k != mode_at + 1) rest.push_back(args[k]);
  const ScannedArgs later = scan_options(rest, 0, command.option_names());
  warn_skipped_arguments(command, later);
  if (later.has("--engine-mode"))
    write_diagnostic_line("Warning: " + command.program + ": --engine-mode is given more than once; the first (" +
                          quoted_argument(mode) + ") is used");
  if (mode != "publisher" && mode != "scanned")
    warn_unaccepted_value(command, "--engine-mode", mode, "publisher or scanned",
                          "tables get no image, and figures without a usable _vector_crop are traced from the "
                          "page images without the scanned-page settings");
}

}  // namespace

std::string generate_figures_engine_mode(const Args& args) {
  // The paths count as tokens too: only the first "--engine-mode" matters.
  for (std::size_t k = 0; k < args.size(); ++k) {
    // A flag with nothing after it falls back to "publisher". With "--engine-mode x" as the whole
    // line, the mode is "x" and the same two tokens are also the paths.
    if (args[k] == "--engine-mode") return k + 1 < args.size() ? args[k + 1] : "publisher";
  }
  return "publisher";
}

int run_generate_figures(const Args& args) {
  if (args.size() < 2) {
    Json j = Json::object();
    j["error"] = "Usage: generate-figures <json_path> <fig_dir> [--engine-mode <mode>]";
    print_result(j);
    return 1;
  }
  const std::string mode = generate_figures_engine_mode(args);
  warn_about_arguments(args, mode);
  // This command reports failures on standard error in its own words, so it
  // catches everything itself rather than leaving it to the dispatcher.
  std::string why;
  try {
    require_utf8_argument(args[0], "json_path");
    require_utf8_argument(args[1], "fig_dir");
    process_exam_json(args[0], args[1], mode);
    std::cout << "Successfully processed exam figures." << '\n' << std::flush;
    return 0;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown failure";
  }
  // Progress lines still buffered go out first, so they come before the error where both streams
  // share one destination.
  std::cout << std::flush;
  std::cerr << "Error in generate-figures: " << escape_unprintable(line_breaks_to_spaces(why)) << '\n' << std::flush;
  return 1;
}

}  // namespace ee::cli
