#pragma once
// Localized void scan: the ink extent of the rendered region around a rough
// figure box, for figures that the page model reports no drawing or image for
// (pictures made of glyphs, or paths outside the snapper's walls).
#include "pdf_splitter/pdf_page.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace ee {

// The snapper's values for one figure: the effective column, the rough box in
// points and three of its walls. The column's right edge stands in for the
// right wall throughout.
struct LocalizedVoidRegion {
  double effective_col_x0 = 0, effective_col_x1 = 0;
  double gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;
  double wall_left_x = 0, wall_top_y = 0, wall_bot_y = 0;
};

struct LocalizedVoidOptions {
  double scale = 300.0 / 72.0;  // 300 DPI
  int ink_below = 245;          // grey values below this are ink
  double margin_pt = 2.0;
  // Widening of the rough box when the walls above and below are solid.
  double widen_x_pt = 10.0;
  double widen_y_pt = 8.0;
  // Walls count as solid when the top wall lies below this and the bottom wall
  // more than bottom_gap_pt above the page bottom.
  double solid_top_min_pt = 5.0;
  double solid_bottom_gap_pt = 45.0;
  double min_region_pt = 10.0;  // a region this narrow or low is not scanned
  double min_box_pt = 15.0;     // a result must be wider and higher than this
  double rough_hold_pt = 2.0;   // without solid walls, stay this close to the rough box
};

// First and last pixel column and row holding ink (indices from 0).
struct InkExtent {
  int first_col = 0, last_col = 0, first_row = 0, last_row = 0;
};

// Grey from RGB (3 channels) or RGBA (4) by the luma weights, else the first
// channel; a pixel is ink when its grey value is below `ink_below`. Absent
// when the image holds no ink.
std::optional<InkExtent> find_ink_extent(const cv::Mat& image, int ink_below = 245);

// The ink box in points, held inside the walls, or absent when the region is
// too small, holds no ink, or anything fails (rendering included).
// `col_words` are the column's words; only whether there are any matters.
std::optional<PdfRect> snap_via_localized_void(const PdfPage& page, const std::vector<Word>& col_words,
                                               const LocalizedVoidRegion& region,
                                               const LocalizedVoidOptions& opts = {});

}  // namespace ee
