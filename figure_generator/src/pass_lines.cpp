// Progress and warning lines of the figure pass.
#include "figure_generator/figure_pass.h"

#include "common/text.h"

#include <iostream>

namespace ee {

void print_pass_line(const std::string& line) {
  // One line whatever a library's message holds. Standard output is in text
  // mode: "\n" is the platform's line ending.
  std::cout << line_breaks_to_spaces(line) << '\n' << std::flush;
}

}  // namespace ee
