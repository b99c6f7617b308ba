#include "visual_tracer/deskew.h"

#include "common/line_sink.h"
#include "common/files.h"
#include "common/image_io.h"
#include "visual_tracer/baseline_skew.h"
#include "visual_tracer/box_skew.h"
#include "visual_tracer/line_skew.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

namespace ee {
namespace {

constexpr const char* kTierBox = "Tier 1 (Box)";
constexpr const char* kTierLines = "Tier 2 (Lines)";
constexpr const char* kTierText = "Tier 3 (Text Baseline)";

// Library messages (OpenCV's above all) may span lines; the log keeps one.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Through the diagnostics writer, so a page straightened on a worker thread
// logs in page order.
void log_line(const std::string& line) { write_diagnostic_line(line); }

// Encodes first, then replaces the file in one step: a straightened image is
// often written over its own input, which a failed write must not destroy.
void write_output(const std::string& path, const cv::Mat& img) {
  write_image_file(path, img, {.smallest = true}, /*create_dirs=*/true);
}

cv::Mat rotate_keep_size(const cv::Mat& img, double angle) {
  const cv::Point2f centre(static_cast<float>(img.cols / 2.0), static_cast<float>(img.rows / 2.0));
  const cv::Mat m = cv::getRotationMatrix2D(centre, angle, 1.0);
  // White for every channel count: 255, (255, 255, 255) or (255, 255, 255, 255).
  const cv::Scalar white = cv::Scalar::all(255);
  cv::Mat out;
  cv::warpAffine(img, out, m, img.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, white);
  return out;
}

}  // namespace

DeskewResult safe_orthogonal_diagram_deskew(const cv::Mat& img_rgb) {
  DeskewResult unchanged{img_rgb, 0.0, {}};
  if (img_rgb.empty()) return unchanged;
  if (img_rgb.rows < 35 || img_rgb.cols < 35) return unchanged;

  // The first tier that recognises its structure decides alone, even when its
  // answer is "no rotation".
  // Every tier starts from the same grey page (a scanner's border painted
  // out) and its paper level: worked out once here. An image the grey
  // conversion refuses goes to the detectors as it is, each of which then
  // finds nothing.
  skew_detail::DetectorPage page;
  bool prepared = false;
  try {
    page = skew_detail::detector_page(img_rgb);
    prepared = true;
  } catch (...) {
  }
  double theta = 0.0;
  const SkewDetection box = prepared ? box_skew_detail::detect_on_page(page)
                                     : detect_orthogonal_box_skew_found(img_rgb);
  unchanged.tier = kTierBox;
  if (box.found) {
    theta = box.angle;
  } else {
    const SkewDetection lines = prepared ? line_skew_detail::detect_on_page(page)
                                         : detect_directional_orthogonal_lines_skew_found(img_rgb);
    unchanged.tier = kTierLines;
    if (lines.found) {
      theta = lines.angle;
    } else {
      unchanged.tier = kTierText;
      theta = prepared ? baseline_skew_detail::detect_on_page(page) : detect_safe_text_baseline_skew(img_rgb);
    }
  }
  if (std::fabs(theta) < kDeskewDeadbandDeg) return unchanged;

  cv::Mat rotated;
  try {
    rotated = rotate_keep_size(img_rgb, theta);
  } catch (const std::exception& e) {
    log_line("[SafeDeskew] Warning: rotation failed, returning original: " + one_line(e.what()));
    return unchanged;
  } catch (...) {
    log_line("[SafeDeskew] Warning: rotation failed, returning original: unknown failure");
    return unchanged;
  }
  char angle_text[32];
  std::snprintf(angle_text, sizeof angle_text, "%+.2f", theta);
  log_line(std::string("[SafeDeskew] Straightened diagram by ") + angle_text + " deg via " + unchanged.tier +
           " (0-degree leveled)");
  return DeskewResult{rotated, theta, unchanged.tier};
}

cv::Mat safe_orthogonal_deskew(const cv::Mat& img_rgb, bool is_scanned_noisy) {
  if (!is_scanned_noisy || img_rgb.empty()) return img_rgb;
  return safe_orthogonal_diagram_deskew(img_rgb).image;
}

DeskewFileReport deskew_image_file_report(const std::string& input_image_path,
                                          const std::optional<std::string>& output_image_path) {
  const std::string out_path = output_image_path.value_or(input_image_path);
  std::string error;
  try {
    if (!path_exists(input_image_path)) return DeskewFileReport{input_image_path, 0.0, true, std::nullopt};

    const RgbImage img = decode_image_file(input_image_path);
    const DeskewResult r = safe_orthogonal_diagram_deskew(img);
    if (!same_image(r.image, img) && !pixel_equal(r.image, img)) {
      write_output(out_path, r.image);
      return DeskewFileReport{out_path, r.angle, false, std::nullopt};
    }
    // Nothing to straighten: an input is never rewritten over itself, but a
    // differing output path still receives the image.
    if (out_path != input_image_path) {
      write_output(out_path, img);
    }
    return DeskewFileReport{out_path, 0.0, false, std::nullopt};
  } catch (const std::exception& e) {
    error = one_line(e.what());
  } catch (...) {
    error = "unknown failure";
  }
  if (error.empty()) error = "unknown failure";
  log_line("[SafeDeskew] Error in deskew_image_file for " + input_image_path + ": " + error);
  return DeskewFileReport{out_path, 0.0, false, error};
}

std::pair<std::string, double> deskew_image_file(const std::string& input_image_path,
                                                 const std::optional<std::string>& output_image_path) {
  DeskewFileReport r = deskew_image_file_report(input_image_path, output_image_path);
  return {std::move(r.path), r.angle};
}

}  // namespace ee
