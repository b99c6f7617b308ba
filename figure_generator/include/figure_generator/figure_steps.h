#pragma once
// The steps of the figure pass, each in its own file, declared apart from the
// seam header so that they can be driven one by one.
#include "common/json.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ee {

// Figure merge (figure_merge.cpp). `figures` is a list of objects. Figures
// whose four-item boxes share at least half of the smaller height become one:
// the first of the group keeps its keys and gets the union box, compared
// progressively (a later figure is compared with the grown box). Each union
// value is the value it came from, integer or fraction as read (the current
// box's on a tie). Throws EngineError for a compared box holding a value that
// is not a number, or a chosen _vector_crop that is set but not an object.
// `groups`, when given, receives for each merged figure the positions of the
// figures read that became it (the figure itself first).
Json merge_figures(const Json& figures, std::vector<std::vector<std::size_t>>* groups = nullptr);

// Figure references of stem_parts renumbered 0, 1, ... in order of appearance;
// references beyond figure_count are dropped, other items kept.
Json renumber_figure_refs(const Json& stem_parts, std::size_t figure_count);

// Figure naming (figure_naming.cpp): the text
// "{q_idx}_{i}_{fig_type}_{desc}_{box}_{stem40}" whose MD5 names the output;
// box_2d is nullptr when the figure has none.
std::string figure_name_text(std::size_t q_idx, std::size_t i, const std::string& fig_type,
                             const std::string& desc, const Json* box_2d,
                             const std::string& stem_str);
// Lower-case hexadecimal MD5 digest of the bytes.
std::string md5_hex(const std::string& bytes);
// "fig_q{q_idx}_{i}_{first 6 hex digits of md5(name_text)}.png".
std::string figure_file_name(std::size_t q_idx, std::size_t i, const std::string& name_text);

}  // namespace ee
