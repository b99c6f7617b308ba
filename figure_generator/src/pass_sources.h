#pragma once
// Reading the sources of the table and option passes: reference blocks, the
// PDF and page a crop comes from, column ranges and boxes.
#include "common/json.h"
#include "pdf_splitter/pdf_page.h"

#include <optional>
#include <string>
#include <vector>

namespace ee {

// The _vector_crop of `obj` when it is set (nullptr otherwise). A block that
// is set but not an object stops the run: `where` names it in the error.
const Json* set_reference_block(const Json& obj, const std::string& where);

// The question's _sourcePage through integer conversion; absent, null or
// unset values give 0.
long long source_page_index(const Json& question);

// The block's page: page_idx, else page_num - 1 (at least 0), else the
// question's _sourcePage.
long long block_page_index(const Json& block, const Json& question);

// A PDF to crop from and the page index chosen with it (not yet checked
// against the page count).
struct CropPdf {
  std::string path;
  long long page = 0;
};

// The first of: the block's usable pdf_path at the block's page (raised to 0
// when `raise_negative`); the question's page_image_path when it is set and
// names a PDF; the document's usable pdf_path; both of the latter at the
// question's _sourcePage. Nothing when none applies.
std::optional<CropPdf> choose_crop_pdf(const Json* block, const Json& question, const Json& doc,
                                       bool raise_negative);

// Column range of the block in points: column_x0_pt (absent: 0.0) and
// column_x1_pt (absent: the page width); the whole page without a block.
struct ColumnRange {
  double x0 = 0.0;
  double x1 = 0.0;
};
ColumnRange block_column_range(const Json* block, const PdfPage& page);

// The four numbers of a box_2d; EngineError when an item is not a number.
std::vector<double> box_numbers(const Json& box);

// The PNG bytes of a crop written to `path`, and the pixels they hold when
// the crop's own trim result is known to be exactly what was encoded.
struct WrittenCrop {
  std::vector<std::uint8_t> png;
  RgbImage pixels;  // empty when unknown
};

// Snaps `box` on the page, renders the snapped rectangle at 600 dpi with the
// margin, trims it (as every crop of a PDF region is) and writes the PNG to
// `out_path`. The document is closed afterwards.
WrittenCrop crop_pdf_region_to_file(PdfDocument& doc, int page_idx, const std::vector<double>& box,
                                    const ColumnRange& columns, bool is_unified, double padding_pt,
                                    const std::string& out_path);

// "Q{q_num}" as messages print it.
inline std::string q_label(const std::string& q_num) { return "Q" + q_num; }

}  // namespace ee
