/*
 * Writes each message with its line breaks turned into spaces, so one message stays one output
 * line.
 */
#include "figure_generator/pass_lines.h"

#include "common/line_sink.h"
#include "common/text.h"

namespace ee {

void PassLines::line(const std::string& text) { write_output_line(line_breaks_to_spaces(text)); }

}  // namespace ee
