#pragma once
// Short figure labels from what a vision model wrote, and the science test
// that picks the raster trace for a figure.
#include <string>
#include <string_view>

namespace ee {

// Reduces a label ("x \geq -3/2", "(가) 60°", "\frac{1}{2}", "3.00", ...) to
// the short mathematical label printed on a figure: a number, a number with
// its unit, a fraction, a letter, a letter plus or minus a number, or a LaTeX
// symbol. Text it cannot reduce comes back as it stands after the clean-up.
std::string clean_figure_label(std::string_view raw_text);

// True when the figure belongs to a science question: its type begins with
// "science_" or names a gas-apparatus sequence, or one of the science keywords
// occurs (as a substring) in the lower-cased stem, type and description.
bool is_science_domain(std::string_view stem_text = "", std::string_view fig_type = "",
                       std::string_view description = "");

}  // namespace ee
