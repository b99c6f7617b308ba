#pragma once
// Text-boundary box snapper: turns a rough column-relative box_2d into a tight
// rectangle in points, walled off from question text, labels absorbed.
#include "common/box2d.h"
#include "pdf_splitter/pdf_page.h"

#include <vector>

namespace ee {

// box_2d_norm must hold exactly four numbers (ymin, xmin, ymax, xmax on the
// column-relative 0..1000 scale); otherwise EngineError.
PdfRect snap_box2d_to_text_boundaries(const PdfPage& page, const std::vector<double>& box_2d_norm,
                                      double column_x0_pt, double column_x1_pt,
                                      bool is_unified_table_figure = false);

}  // namespace ee
