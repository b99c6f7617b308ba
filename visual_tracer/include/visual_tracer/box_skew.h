#pragma once
// Box skew detector: the tilt of large, clean rectangular frames (the border of
// a diagram, a table or an answer box). The first and most reliable tier of
// the deskew cascade.
#include "visual_tracer/skew_common.h"

#include <opencv2/core.hpp>

#include <vector>

namespace ee {

struct BoxSkewOptions {
  int min_side_px = 35;                // smaller images are never measured
  double min_box_ratio = 0.03;         // contour area / page area of any frame
  double lone_box_ratio = 0.08;        // a single frame must cover this much
  double min_solidity = 0.92;          // contour area / convex hull area
  double approx_epsilon_ratio = 0.02;  // approxPolyDP epsilon / perimeter
  double min_side_len_px = 5.0;
  double min_corner_deg = 85.0;
  double max_corner_deg = 95.0;
  double max_parallel_err_deg = 1.5;   // the better pair of opposite sides
  double max_parallel_err2_deg = 2.5;  // the worse pair
  double max_side_mismatch = 0.05;     // |L0 - L2| / max(L0, L2), same for L1, L3
  double max_tilt_deg = 8.0;
  double min_abs_angle = 0.4;          // correction band
  double max_abs_angle = 3.5;
};

// One contour that passed every frame test.
struct CandidateBox {
  double ratio = 0.0;  // contour area / page area (the image less a scanner border)
  double angle = 0.0;  // normalised minAreaRect tilt, -8..8
  cv::Rect bbox;       // boundingRect of the contour
};

// Maps a cv::minAreaRect angle into -45..45: below -45 gets +90, above 45 gets
// -90, anything else (the ends included) is returned unchanged.
double normalize_rect_angle(double raw_angle);

// The skew angle with the found flag (a frame passed every test, even when its
// tilt lies outside the correction band). Never throws, prints nothing.
SkewDetection detect_orthogonal_box_skew_found(const cv::Mat& img_np, const BoxSkewOptions& opts = {});

// The skew angle alone.
double detect_orthogonal_box_skew(const cv::Mat& img_np, const BoxSkewOptions& opts = {});

namespace box_skew_detail {
// The detector on a page already read (skew_detail::detector_page), for a
// caller that asks several detectors about one image. Never throws.
SkewDetection detect_on_page(const skew_detail::DetectorPage& page, const BoxSkewOptions& opts = {});

// Duplicate removal: records sorted by ratio (largest first, stable); a record
// whose bbox overlaps an already retained one by more than half of the smaller
// bbox area is dropped. Merges the outer and hole boundary of one stroke.
std::vector<CandidateBox> deduplicate_candidate_boxes(std::vector<CandidateBox> boxes);
}  // namespace box_skew_detail

}  // namespace ee
