#pragma once
// The drawn number line of an inequality answer option: an axis with arrow
// heads, a labelled tick at the centre, a stem up to a ray (left or right) with
// grey hatching down to the axis, and a filled or open marker on the stem.
#include "common/json.h"

#include <string>
#include <vector>

namespace ee {

// Label fonts, first that loads wins: the Windows fonts, the macOS Arial, then
// DejaVu Sans (Linux).
const std::vector<std::string>& default_number_line_fonts();

struct NumberLineOptions {
  // TrueType candidates in order; a file that is missing or does not load is
  // passed over. When none loads the drawing library's built-in font is used.
  std::vector<std::string> font_files = default_number_line_fonts();
};

// Draws the 420 x 120 number line and writes it to out_path as a PNG
// recording 300 dpi (strongest compression), creating missing directories.
// tick_value is any document value (its text form is cleaned to a short
// label; null or empty gives "0"); marker is open when it contains "open",
// "hollow", "white" or "빈" (any case); the ray runs right exactly when
// direction, lower-cased, is "right". Fonts never make it fail; a directory or
// file that cannot be written throws EngineError. Returns true.
bool render_number_line(const std::string& out_path, const Json& tick_value = "0",
                        const std::string& marker = "filled", const std::string& direction = "right",
                        const NumberLineOptions& opts = {});

// The label text the renderer prints for tick_value.
std::string number_line_label(const Json& tick_value);

}  // namespace ee
