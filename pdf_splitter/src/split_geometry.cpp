// Split geometry shared by the page splitter and the split-image command: the
// overlap around the gutter, the crop edges and the split ratio.
#include "pdf_splitter/column_split.h"

#include "common/errors.h"
#include "common/image.h"
#include "common/numeric.h"
#include "visual_tracer/deskew.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace ee {

// For width 1010 and split_x 500 the overlap is 35 (35.35 truncated), so the left crop ends at 535
// and the right one starts at 465; both columns hold the strip between.
SplitGeometry compute_split_geometry(int width, int split_x) {
  if (width <= 0) throw EngineError("Cannot split an image without columns");
  SplitGeometry g;
  g.width = width;
  g.split_x = split_x;
  g.overlap = static_cast<int>(width * 0.035);
  // Each edge is bounded on one side only; the column views clamp it again to the image they are
  // given.
  g.left_crop_x1 = std::min(width, split_x + g.overlap);
  g.right_crop_x0 = std::max(0, split_x - g.overlap);
  g.split_ratio = round_half_even(static_cast<double>(split_x) / width, 4);
  return g;
}

// The result is a header over img's own pixels, not a copy: writing to it changes img.
cv::Mat left_column_view(const cv::Mat& img, const SplitGeometry& g) {
  const int x1 = std::clamp(g.left_crop_x1, 0, img.cols);
  if (x1 <= 0 || img.rows <= 0) throw EngineError("The left column image would be empty");
  return img(cv::Rect(0, 0, x1, img.rows));
}

cv::Mat right_column_view(const cv::Mat& img, const SplitGeometry& g) {
  const int x0 = std::clamp(g.right_crop_x0, 0, img.cols);
  if (x0 >= img.cols || img.rows <= 0) throw EngineError("The right column image would be empty");
  return img(cv::Rect(x0, 0, img.cols - x0, img.rows));
}

cv::Mat limit_image_size(const cv::Mat& img, int max_side) {
  const int longer = std::max(img.cols, img.rows);
  if (longer <= max_side) return img;
  const double scale = static_cast<double>(max_side) / longer;
  // The floor of 10 keeps a very thin image from shrinking to nothing, at the cost of its
  // proportions: 3000 x 6 limited to 1000 gives 1000 x 10.
  const int new_w = std::max(10, static_cast<int>(img.cols * scale));
  const int new_h = std::max(10, static_cast<int>(img.rows * scale));
  cv::Mat out;
  try {
    cv::resize(img, out, cv::Size(new_w, new_h), 0, 0, cv::INTER_AREA);
  } catch (const cv::Exception& e) {
    throw EngineError(std::string("Cannot resize the image: ") + e.what());
  }
  return out;
}

// Straightening is best effort: an exception, an empty result or unchanged pixels all return img
// itself, sharing its data.
cv::Mat straighten_scanned_page(const cv::Mat& img) {
  try {
    cv::Mat straight = safe_orthogonal_deskew(img, true);
    if (!straight.empty() && !same_image(straight, img) && !pixel_equal(straight, img)) return straight;
  } catch (...) {
  }
  return img;
}

}  // namespace ee
