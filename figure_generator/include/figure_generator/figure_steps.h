#pragma once
// The steps of the figure pass, each in its own file, declared apart from the
// seam header so that they can be driven one by one.
#include "common/json.h"
#include "figure_generator/figure_pass.h"

#include <cstddef>
#include <string>

namespace ee {

// Figure merge (figure_merge.cpp). `figures` is a list of objects. Figures
// whose four-item boxes share at least half of the smaller height become one:
// the first of the group keeps its keys and gets the union box, compared
// progressively (a later figure is compared with the grown box). Each union
// value is the value it came from, integer or fraction as read (the current
// box's on a tie). Throws EngineError for a compared box holding a value that
// is not a number, or a chosen _vector_crop that is set but not an object.
Json merge_figures(const Json& figures);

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

// The source cascade (figure_cascade.cpp).
enum class FigureSource {
  kVectorCrop,       // branch 1: _vector_crop with a usable pdf_path, and a box
  kExistingPicture,  // branch 2: image_path or path passes the adoption test
  kRestoredPicture,  // branch 3: restored_image_path usable
  kPageImage,        // branch 4: cut from the page image or PDF page
  kPlaceholder,      // branch 5: nothing to cut from
};
// The branch a figure goes to. Throws EngineError for a _vector_crop that is
// set but not an object.
FigureSource choose_figure_source(const FigureContext& ctx);
// The path branch 2 adopts (image_path, else path), or "" when neither passes
// the adoption test (usable, not a PDF, not the page the figure was cut from).
std::string adoptable_picture(const FigureContext& ctx);
// Takes the figure through the first applicable branch. Branch 1 and the
// placeholder are guarded (a failure prints its warning); a failure of
// branches 2 and 3 propagates and stops the run.
void run_figure_cascade(FigureContext& ctx);
// Branch 1 alone: the 600 DPI vector crop, guarded.
void run_vector_crop_branch(FigureContext& ctx);

}  // namespace ee
