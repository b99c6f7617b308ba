#pragma once
// The cuts of the figure pass. Each works from an item's request and its
// question's (the question number, the figure directory, the boxes of the
// item's neighbours) alone, with no document; it writes the item's output
// file and says what it holds. The lines a cut prints on its way go to the
// item's sink.
#include "common/image.h"
#include "cut/crop_check.h"
#include "cut/pdf_crop.h"
#include "figure_generator/item_requests.h"
#include "figure_generator/pass_lines.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ee {

// The image a cut wrote.
struct CutImage {
  RgbImage pixels{};         // what out_file holds; empty when unknown (decode the file)
  std::size_t png_bytes = 0; // length of the crop's PNG as first written, where it is reported
  // Where a crop lies on its page and the ink through its edges (not for
  // pictures adopted as they are).
  std::optional<CropCheck> check{};
  // What the cut had to make do with, for the item's review: a PDF page
  // asked for that the document does not have (the page cut instead), a PDF
  // crop that failed before the trace was used, a straighten-and-trim that
  // failed (the crop kept as cut).
  std::optional<PageFitted> page_fit{};
  std::string pdf_crop_failed{};
  std::string trim_failed{};
};

// A figure's own vector crop, trimmed once more (silently passed over when
// that fails: the file then stays as the crop wrote it).
CutImage cut_vector_crop(const FigureRequest& r, const QuestionRequest& q);

// The boxes a figure's or table's PDF crop keeps out: those of the question's
// other figures and tables.
std::vector<ItemBox> figure_and_table_neighbours(const QuestionRequest& q, ItemKind kind, std::size_t index);

// A picture adopted byte for byte (not re-encoded, so it keeps its own format
// under the .png name), decoded for its size.
CutImage cut_adopted_picture(const FigureRequest& r);

// The placeholder drawing: one plain outline whose shape follows the figure's
// kind, so the page still shows a figure of the right sort.
void cut_placeholder(const FigureRequest& r);

// A figure cut from its page image or PDF page: in publisher mode a vector
// crop from the PDF found when there is one, else (or when that fails) the
// white-gap trace; then straightened (where asked) and trimmed, that step
// guarded by itself. Prints the lines of the way it went.
CutImage cut_page_image(const FigureRequest& r, const QuestionRequest& q, PassLines& lines);

// A table rendered from its PDF page, straightened and trimmed (the latter
// guarded by itself).
CutImage cut_table(const TableRequest& r, const QuestionRequest& q, PassLines& lines);

// How an option's crop went.
struct OptionCut {
  std::optional<CropCheck> check;  // what the crop written measured
  std::optional<PageFitted> page_fit;  // the PDF page asked for, when it is not in the document
  std::string pdf_failed, raster_failed;  // the failures met on the way
  bool from_raster = false;  // the page image was cut, not the PDF
};

// An option's crop, from the PDF else the page image, each guarded by itself.
// True when the crop was written; `out` says how it went.
bool cut_option(const OptionRequest& r, const QuestionRequest& q, PassLines& lines, OptionCut& out);

// The page image at `path` decoded (figures and options of one page share
// one decode). Throws EngineError when it is missing or does not decode.
RgbImage decode_page_image(const std::string& path);

// The number line an option describes, drawn to its output file.
void cut_number_line(const OptionRequest& r);

}  // namespace ee
