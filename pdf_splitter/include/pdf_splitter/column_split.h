#pragma once
// Column gutter detection and the split geometry shared by the page splitter
// and the split-image command.
//
// Exam pages are printed in two text columns. Column images overlap a little
// around the gutter so that text and figures next to it are never cut.
#include "common/image.h"

#include <string>
#include <vector>

namespace ee {

// Finds the gutter column of a page image: the x near the middle with the
// fewest dark pixels, red ink ignored and a strong pull towards the centre.
// The answer lies within int(w * 0.485) .. int(w * 0.515).
// Accepts an RgbImage (an extra fourth channel is ignored) or a single-channel
// image, which is taken as grey with no red-ink mask. Throws EngineError when
// the search band holds no column (widths 1, 3, 5, 7, 9 and empty images).
int detect_column_split_x(const cv::Mat& page_image_np);

// Where the left and right column images of an image `width` pixels wide are
// cut for a gutter at `split_x`.
struct SplitGeometry {
  int width = 0;
  int split_x = 0;
  int overlap = 0;        // int(width * 0.035)
  int left_crop_x1 = 0;   // left image: columns 0 .. left_crop_x1 - 1
  int right_crop_x0 = 0;  // right image: columns right_crop_x0 .. width - 1
  double split_ratio = 0; // split_x / width rounded half-to-even to 4 decimals
};

SplitGeometry compute_split_geometry(int width, int split_x);

// The two column images of `img` (views sharing its pixels).
cv::Mat left_column_view(const cv::Mat& img, const SplitGeometry& g);
cv::Mat right_column_view(const cv::Mat& img, const SplitGeometry& g);

// Shrinks an image whose longer side exceeds max_side with INTER_AREA to
// max(10, int(side * max_side / longer side)) on each side; smaller images are
// returned as they are.
cv::Mat limit_image_size(const cv::Mat& img, int max_side = 2500);

// Scanned-mode straightening of a page image: the straightened page when it
// differs from `img` in at least one pixel, otherwise `img` itself.
// Straightening is an improvement that may fail; `img` is kept then.
cv::Mat straighten_scanned_page(const cv::Mat& img);

struct ImageSplitOptions {
  // The image is split only when this is exactly 2.
  long long source_columns = 2;
  // Only "scanned" changes anything: the image is straightened first.
  std::string engine_mode = "publisher";
};

struct ImageSplitResult {
  std::vector<std::string> pages;  // paths written, output dir joined as typed
  double split_ratio = 1.0;
};

// The split-image operation: reads one page image, caps its size, straightens
// it in scanned mode, and writes "page_1_left.png" + "page_1_right.png" (two
// columns) or "page_1.png" into output_dir, which is created first.
ImageSplitResult split_page_image_file(const std::string& image_path, const std::string& output_dir,
                                       const ImageSplitOptions& opts = {});

}  // namespace ee
