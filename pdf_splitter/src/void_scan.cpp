/*
 * Finds the ink inside a rough figure box by rendering that part of the page and looking for dark
 * pixels. The region is first cut to the walls and the column, then rendered, and the pixel extent
 * of its ink is turned back into page points with a margin. An absent result means no usable box,
 * and the caller then falls back to its own.
 */
#include "pdf_splitter/void_scan.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <exception>

namespace ee {

// Ink is a pixel strictly darker than ink_below, and the returned indexes include the last ink
// column and row. An empty image, one not 8 bits deep or one without ink gives no extent.
std::optional<InkExtent> find_ink_extent(const cv::Mat& image, int ink_below) {
  if (image.empty() || image.depth() != CV_8U) return std::nullopt;
  cv::Mat grey;
  if (image.channels() == 3) {
    cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
  } else if (image.channels() == 4) {
    cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
  } else if (image.channels() == 1) {
    // Shares the pixels with the input instead of copying them, which is fine as the scan only
    // reads.
    grey = image;
  } else {
    cv::extractChannel(image, grey, 0);
  }

  // One pass: the rows with ink are known as soon as they are seen; columns
  // are marked in a flag row.
  std::vector<unsigned char> col_has_ink(static_cast<std::size_t>(grey.cols), 0);
  int first_row = -1, last_row = -1;
  for (int y = 0; y < grey.rows; ++y) {
    const unsigned char* row = grey.ptr<unsigned char>(y);
    bool any = false;
    for (int x = 0; x < grey.cols; ++x) {
      if (row[x] < ink_below) {
        col_has_ink[static_cast<std::size_t>(x)] = 1;
        any = true;
      }
    }
    if (any) {
      if (first_row < 0) first_row = y;
      last_row = y;
    }
  }
  // Past this point some row has ink, so the column loop below is sure to set both its ends.
  if (first_row < 0) return std::nullopt;
  int first_col = -1, last_col = -1;
  for (int x = 0; x < grey.cols; ++x) {
    if (col_has_ink[static_cast<std::size_t>(x)]) {
      if (first_col < 0) first_col = x;
      last_col = x;
    }
  }
  return InkExtent{first_col, last_col, first_row, last_row};
}

std::optional<PdfRect> snap_via_localized_void(const PdfPage& page, const std::vector<Word>& col_words,
                                               const LocalizedVoidRegion& g,
                                               const LocalizedVoidOptions& o) {
  try {
    const double ph = page.height();
    // Text both above and below the figure: ink a little outside the rough
    // box may be taken, the walls keep the question text out.
    const bool solid_walls =
        !col_words.empty() && g.wall_top_y > o.solid_top_min_pt && g.wall_bot_y < ph - o.solid_bottom_gap_pt;
    const double wx = solid_walls ? o.widen_x_pt : 0.0;
    const double wy = solid_walls ? o.widen_y_pt : 0.0;

    const double rx0 = std::max(g.wall_left_x, std::max(g.effective_col_x0, g.gx0 - wx));
    const double rx1 = std::min(g.effective_col_x1, g.gx1 + wx);
    const double ry0 = std::max(g.wall_top_y, std::max(0.0, g.gy0 - wy));
    const double ry1 = std::min(ph, std::min(g.wall_bot_y, g.gy1 + wy));
    // Also catches walls that have crossed, before anything is rendered.
    if (rx1 <= rx0 + o.min_region_pt || ry1 <= ry0 + o.min_region_pt) return std::nullopt;

    const PdfPixmap pix = page.render_region(PdfRect(rx0, ry0, rx1, ry1), o.scale);
    const std::optional<InkExtent> ink = find_ink_extent(pix.image, o.ink_below);
    if (!ink) return std::nullopt;

    const double s = o.scale;
    // Pixels count from the region's corner: with rx0 = 100, scale 2, first_col 30 and a margin of
    // 3, x0 is 100 + 15 - 3 = 112. The walls are applied again because the margin can reach past
    // them.
    double x0 = std::max(g.wall_left_x, rx0 + ink->first_col / s - o.margin_pt);
    double x1 = std::min(g.effective_col_x1, rx0 + ink->last_col / s + o.margin_pt);
    double y0 = std::max(g.wall_top_y, ry0 + ink->first_row / s - o.margin_pt);
    double y1 = std::min(g.wall_bot_y, ry0 + ink->last_row / s + o.margin_pt);
    // Without solid walls the margin may pass the rough box by rough_hold_pt at most.
    if (!solid_walls) {
      x0 = std::max(x0, g.gx0 - o.rough_hold_pt);
      y0 = std::max(y0, g.gy0 - o.rough_hold_pt);
      x1 = std::min(x1, g.gx1 + o.rough_hold_pt);
      y1 = std::min(y1, g.gy1 + o.rough_hold_pt);
    }
    if (x1 > x0 + o.min_box_pt && y1 > y0 + o.min_box_pt) return PdfRect(x0, y0, x1, y1);
    return std::nullopt;
  } catch (const std::exception&) {
    // The scan is an improvement only: any failure leaves the caller's
    // last-resort box in charge.
    return std::nullopt;
  }
}

}  // namespace ee
