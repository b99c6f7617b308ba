#pragma once
// Snug autocrop: trims a raster diagram to the union of its ink and adds
// breathing margins (wider at the bottom).
#include "common/image.h"

#include <string>

namespace ee {

struct AutocropOptions {
  int bg_thresh = 248;  // a pixel is background when every channel >= this
  int padding_px = 8;   // margins: max(10, p + 2) top/sides, max(16, p + 8) bottom
};

// From an RgbImage (copied; the result never shares pixels with the input).
RgbImage snug_diagram_autocrop(const RgbImage& img, const AutocropOptions& opts = {});
// The rectangle of `img` that snug_diagram_autocrop keeps (the whole image
// when it trims nothing), for a caller that only needs to encode that part.
cv::Rect snug_diagram_autocrop_rect(const RgbImage& img, const AutocropOptions& opts = {});
// From an image decoded by OpenCV in any pixel format (BGR/BGRA/gray).
RgbImage snug_diagram_autocrop_decoded(const cv::Mat& decoded, const AutocropOptions& opts = {});
// From a file path; a file that cannot be read or decoded throws EngineError.
RgbImage snug_diagram_autocrop(const std::string& path, const AutocropOptions& opts = {});

}  // namespace ee
