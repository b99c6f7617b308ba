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
  // The tier that decided: the first that recognised its structure, or the
  // text tier as the last resort ("Tier 1 (Box)", "Tier 2 (Lines)",
  // "Tier 3 (Text Baseline)"); empty when no detector ran.
  std::string tier;
};

// Tilts below this are never corrected.
inline constexpr double kDeskewDeadbandDeg = 0.4;

// Never throws. Accepts 1, 3 or 4 channels; an empty Mat comes back empty.
DeskewResult safe_orthogonal_diagram_deskew(const cv::Mat& img_rgb);

// Returns the input unchanged when is_scanned_noisy is false or the image is
// empty; otherwise the image result of safe_orthogonal_diagram_deskew.
cv::Mat safe_orthogonal_deskew(const cv::Mat& img_rgb, bool is_scanned_noisy = true);

// Straightens an image file; returns (path where the result is, angle).
// Never throws: a missing input gives (input path, 0.0) silently; a decoding,
// straightening or writing failure is logged on standard error and gives
// (output path, 0.0).
std::pair<std::string, double> deskew_image_file(
    const std::string& input_image_path,
    const std::optional<std::string>& output_image_path = std::nullopt);

// What deskew_image_file did, with its failures told apart so the command can
// report them instead of claiming success.
struct DeskewFileReport {
  std::string path;    // where the result is to be found
  double angle = 0.0;  // the angle corrected, 0.0 when none
  bool input_missing = false;        // nothing exists at the input path
  std::optional<std::string> error;  // decode / write failure (already logged)
};

// deskew_image_file with its outcome reported; never throws either.
DeskewFileReport deskew_image_file_report(const std::string& input_image_path,
                                          const std::optional<std::string>& output_image_path = std::nullopt);

}  // namespace ee
