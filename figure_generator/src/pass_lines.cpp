// Progress and warning lines of the figure pass.
#include "figure_generator/figure_pass.h"

#include "common/line_sink.h"
#include "common/text.h"

namespace ee {

void print_pass_line(const std::string& line) {
  // One line whatever a library's message holds.
  write_output_line(line_breaks_to_spaces(line));
}

}  // namespace ee
