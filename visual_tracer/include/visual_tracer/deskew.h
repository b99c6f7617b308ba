#pragma once
// Deskew cascade: straightens a scan or a crop by the smallest safe rotation,
// asking the box, line-pair and text-baseline detectors in that order.
#include "common/image.h"

#include <optional>
#include <string>
#include <utility>

namespace ee {

struct DeskewResult {
  cv::Mat image;       // the input itself (same data) when unchanged
  double angle = 0.0;  // corrected skew angle in degrees, 0.0 when unchanged
};

// Never throws. Accepts 1, 3 or 4 channels; an empty Mat comes back empty.
DeskewResult safe_orthogonal_diagram_deskew(const cv::Mat& img_rgb);

// Returns the input unchanged when is_scanned_noisy is false or the image is
// empty; otherwise the image result of safe_orthogonal_diagram_deskew.
cv::Mat safe_orthogonal_deskew(const cv::Mat& img_rgb, bool is_scanned_noisy = true);

// Straightens an image file; returns (path where the result is, angle).
std::pair<std::string, double> deskew_image_file(
    const std::string& input_image_path,
    const std::optional<std::string>& output_image_path = std::nullopt);

}  // namespace ee
