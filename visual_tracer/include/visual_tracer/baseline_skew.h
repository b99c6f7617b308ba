#pragma once
// Text-baseline skew detector: keeps text-sized horizontal marks, turns them
// through a sweep of small angles and takes the angle at which the rows of ink
// line up best (greatest variance of the row-sum profile); large images may
// fall back on the median tilt of straight segments. The third tier of the
// deskew cascade; errs towards no correction.
#include "visual_tracer/skew_common.h"

#include <vector>

namespace ee {

struct BaselineSkewOptions {
  double min_abs_angle = 0.4;
  double max_abs_angle = 3.5;
  double min_improvement_ratio = 0.12;  // variance gain over 0 degrees
};

// The skew angle: 0.0, or min_abs_angle <= |angle| <= max_abs_angle rounded
// to 2 decimals. Never throws, prints nothing.
double detect_safe_text_baseline_skew(const cv::Mat& img_rgb, const BaselineSkewOptions& opts = {});

namespace baseline_skew_detail {

// The two masks the detector measures, for an image of at least 35 x 35.
struct TextMasks {
  GrayImage inner_ink;  // ink mask without the 4 % frame (whole mask when small)
  GrayImage text_like;  // 255 on text-sized horizontal components of it
};
TextMasks text_masks(const cv::Mat& img);
// The same from the grey image and its 90th percentile.
TextMasks text_masks_on_gray(const GrayImage& gray, double background_level);

// The detector on a page already read (skew_detail::detector_page), for a
// caller that asks several detectors about one image. Never throws.
double detect_on_page(const skew_detail::DetectorPage& page, const BaselineSkewOptions& opts = {});

// The sweep angles: -max_abs_angle + 0.1 * k for
// k < ceil((2 * max_abs_angle + 0.05) / 0.1).
std::vector<double> sweep_angles(double max_abs_angle);

// Population variance of the row sums of `mask` (0 / 255, CV_8UC1) after
// warpAffine by getRotationMatrix2D((w / 2, h / 2), angle, 1) with
// INTER_NEAREST and a zero border, one value per angle. Works on the
// horizontal runs of the mask instead of whole images; the values are
// identical to projection_variances_by_warp.
std::vector<double> projection_variances(const GrayImage& mask, const std::vector<double>& angles);

// The same by rotating the whole mask with cv::warpAffine for every angle
// (the straightforward form, kept to prove the fast one).
std::vector<double> projection_variances_by_warp(const GrayImage& mask, const std::vector<double>& angles);

// Population variance (divides by N).
double population_variance(const std::vector<double>& values);

}  // namespace baseline_skew_detail
}  // namespace ee
