// Straightening of a traced crop. A crop is turned only on evidence of its
// own (a frame or long rules of the figure), in the direction the page itself
// is still tilted and by no more than that tilt, and onto a canvas large
// enough that the turned corners stay.
#include "visual_tracer/raster_tracer.h"

#include "common/line_sink.h"
#include "visual_tracer/baseline_skew.h"
#include "visual_tracer/box_skew.h"
#include "visual_tracer/deskew.h"
#include "visual_tracer/line_skew.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

namespace ee {
namespace {

constexpr const char* kTierBox = "Tier 1 (Box)";
constexpr const char* kTierLines = "Tier 2 (Lines)";

// Turns by `angle` degrees (getRotationMatrix2D's sense) about the centre,
// onto a canvas that holds the whole turned image, the new corners white.
RgbImage rotate_grown(const RgbImage& img, double angle) {
  const double rad = angle * CV_PI / 180.0;
  const double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
  const int w = static_cast<int>(std::ceil(img.cols * c + img.rows * s));
  const int h = static_cast<int>(std::ceil(img.rows * c + img.cols * s));
  const cv::Point2f centre(static_cast<float>(img.cols / 2.0), static_cast<float>(img.rows / 2.0));
  cv::Mat m = cv::getRotationMatrix2D(centre, angle, 1.0);
  m.at<double>(0, 2) += (w - img.cols) / 2.0;
  m.at<double>(1, 2) += (h - img.rows) / 2.0;
  RgbImage out;
  cv::warpAffine(img, out, m, cv::Size(w, h), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar::all(255));
  return out;
}

}  // namespace

double measure_page_tilt(const RgbImage& page) {
  if (page.empty() || page.rows < 35 || page.cols < 35) return 0.0;
  try {
    // The cascade's own decision, without turning the page: the first tier
    // that recognises its structure decides.
    const SkewDetection box = detect_orthogonal_box_skew_found(page);
    double theta = 0.0;
    if (box.found) {
      theta = box.angle;
    } else {
      const SkewDetection lines = detect_directional_orthogonal_lines_skew_found(page);
      theta = lines.found ? lines.angle : detect_safe_text_baseline_skew(page);
    }
    return std::fabs(theta) < kDeskewDeadbandDeg ? 0.0 : theta;
  } catch (const std::exception&) {
    return 0.0;
  }
}

CropStraightening straighten_traced_crop(const RgbImage& crop, double page_tilt) {
  CropStraightening unchanged{crop, 0.0, {}};
  if (std::fabs(page_tilt) < kDeskewDeadbandDeg || crop.rows < 35 || crop.cols < 35) return unchanged;
  try {
    double theta = 0.0;
    std::string tier;
    const SkewDetection box = detect_orthogonal_box_skew_found(crop);
    if (box.found) {
      theta = box.angle;
      tier = kTierBox;
    } else {
      const SkewDetection lines = detect_directional_orthogonal_lines_skew_found(crop);
      if (!lines.found) return unchanged;  // text alone is no evidence for a figure
      theta = lines.angle;
      tier = kTierLines;
    }
    if (std::fabs(theta) < kDeskewDeadbandDeg || (theta > 0) != (page_tilt > 0)) return unchanged;
    theta = std::copysign(std::min(std::fabs(theta), std::fabs(page_tilt)), theta);
    CropStraightening done{rotate_grown(crop, theta), theta, tier};
    char angle_text[32];
    std::snprintf(angle_text, sizeof angle_text, "%+.2f", theta);
    write_diagnostic_line(std::string("[SafeDeskew] Straightened diagram by ") + angle_text + " deg via " + tier +
                          " (0-degree leveled)");
    return done;
  } catch (const std::exception&) {
    return unchanged;
  }
}

}  // namespace ee
