// Progress and warning lines of the figure pass.
#include "figure_generator/figure_pass.h"

#include <iostream>

namespace ee {

void print_pass_line(const std::string& line) {
  // One line whatever a library's message holds (OpenCV's span several).
  std::string one = line;
  for (char& ch : one)
    if (ch == '\n' || ch == '\r') ch = ' ';
  // Standard output is in text mode: "\n" is the platform's line ending.
  std::cout << one << '\n' << std::flush;
}

}  // namespace ee
