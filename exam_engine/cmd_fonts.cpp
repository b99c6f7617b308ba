#include "handlers.h"

#include "common/json.h"
#include "common/text.h"
#include "font_scanner/installed_fonts.h"

#include <exception>
#include <iostream>
#include <string>

namespace ee::cli {

const CommandSpec& scan_fonts_spec() {
  static const CommandSpec command{
      .program = "exam_engine scan-fonts",
      .summary = "lists the font family names installed on this machine, Korean fonts first",
      .notes = "Prints a JSON array of names, written as they are (not escaped).\n"};
  return command;
}

// scan-fonts takes no arguments; any given are ignored (with a warning).
int run_scan_fonts(const Args& args) {
  warn_extra_tokens(scan_fonts_spec(), args, 0);
  std::string line;
  try {
    Json names = Json::array();
    for (const std::string& name : get_clean_installed_fonts()) names.push_back(name);
    // Font names are shown to the user, so Korean is written as itself.
    line = to_result_line(names, /*ascii_only=*/false);
  } catch (const std::exception& e) {
    std::cerr << "Error in scan-fonts: " << escape_unprintable(line_breaks_to_spaces(e.what())) << '\n' << std::flush;
    return 1;
  } catch (...) {
    std::cerr << "Error in scan-fonts: unknown failure\n" << std::flush;
    return 1;
  }
  // Standard output is in text mode, so "\n" becomes the platform line ending.
  std::cout << line << '\n' << std::flush;
  return 0;
}

}  // namespace ee::cli
