#include "handlers.h"

#include "arg_checks.h"

#include "common/text.h"
#include "figure_generator/figure_pass.h"

#include <exception>
#include <iostream>
#include <string>

namespace ee::cli {

std::string generate_figures_engine_mode(const Args& args) {
  // The paths count as tokens too: only the first "--engine-mode" matters.
  for (std::size_t k = 0; k < args.size(); ++k) {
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
  std::cout << std::flush;
  std::cerr << "Error in generate-figures: " << line_breaks_to_spaces(why) << '\n' << std::flush;
  return 1;
}

}  // namespace ee::cli
