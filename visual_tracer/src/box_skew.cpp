/*
 * Estimates a page's tilt from the rectangles drawn on it. Ink is traced into outlines, outlines
 * shaped like near-rectangular frames become candidates, overlapping candidates are thinned to the
 * largest, and the remaining tilts are reduced to one angle. A raw image and an already prepared
 * DetectorPage take separate entries that meet in detect_gray. Both entries turn exceptions into
 * an empty result, so a failure looks the same as finding no frame.
 */
#include "visual_tracer/box_skew.h"

#include "common/numeric.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ee {
namespace {

constexpr double kRadToDeg = 180.0 / std::numbers::pi;

// Rounding can push the quotient just past 1, where acos gives NaN. NaN compares false, so the
// parallel-side test would let it through without the clamp.
double clipped_acos_deg(double q) { return std::acos(std::clamp(q, -1.0, 1.0)) * kRadToDeg; }

// Runs the geometric frame tests on one contour; returns false at the first
// test it fails.
bool frame_candidate(const std::vector<cv::Point>& contour, double image_area, const BoxSkewOptions& o,
                     CandidateBox& out) {
  const double area = cv::contourArea(contour);
  const double ratio = area / image_area;
  if (ratio < o.min_box_ratio) return false;

  std::vector<cv::Point> hull;
  cv::convexHull(contour, hull);
  const double hull_area = cv::contourArea(hull);
  if (hull_area <= 0.0) return false;
  // Rejects notched outlines: a 100x100 square missing a 50x50 corner has area 7500 against a hull
  // of 8750, a solidity of about 0.86.
  if (area / hull_area < o.min_solidity) return false;

  const double perimeter = cv::arcLength(contour, true);
  std::vector<cv::Point> poly;
  // The tolerance grows with the perimeter, so a large frame may wobble by more pixels than a
  // small one and still reduce to four corners.
  cv::approxPolyDP(contour, poly, o.approx_epsilon_ratio * perimeter, true);
  if (poly.size() != 4) return false;

  double ex[4], ey[4], len[4];
  for (int i = 0; i < 4; ++i) {
    const cv::Point& a = poly[static_cast<std::size_t>(i)];
    const cv::Point& b = poly[static_cast<std::size_t>((i + 1) % 4)];
    ex[i] = static_cast<double>(b.x) - a.x;
    ey[i] = static_cast<double>(b.y) - a.y;
    len[i] = std::hypot(ex[i], ey[i]);
    if (len[i] < o.min_side_len_px) return false;
  }

  // Corner i lies between the reversed incoming side and the outgoing side.
  for (int i = 0; i < 4; ++i) {
    const int p = (i + 3) % 4;
    const double dot = -ex[p] * ex[i] - ey[p] * ey[i];
    const double deg = clipped_acos_deg(dot / (len[p] * len[i] + 1e-09));
    if (!(o.min_corner_deg <= deg && deg <= o.max_corner_deg)) return false;
  }

  // Opposite sides run in opposite directions around the outline; the absolute value makes that
  // count as 0 degrees apart, not 180.
  const double err0 = clipped_acos_deg(std::fabs(ex[0] * ex[2] + ey[0] * ey[2]) / (len[0] * len[2] + 1e-09));
  const double err1 = clipped_acos_deg(std::fabs(ex[1] * ex[3] + ey[1] * ey[3]) / (len[1] * len[3] + 1e-09));
  // The better pair is held to one limit and the worse pair to the other, whichever sides they
  // are.
  if (std::min(err0, err1) > o.max_parallel_err_deg || std::max(err0, err1) > o.max_parallel_err2_deg) return false;

  if (std::fabs(len[0] - len[2]) / std::max(len[0], len[2]) > o.max_side_mismatch ||
      std::fabs(len[1] - len[3]) / std::max(len[1], len[3]) > o.max_side_mismatch) {
    return false;
  }

  // OpenCV 4.6 reports the direction of one side as atan2(dy, dx) in image
  // coordinates (y down) within (0, 90], so clockwise tilts on screen come out
  // positive after folding into -45..45; no negation is needed.
  const double angle = normalize_rect_angle(static_cast<double>(cv::minAreaRect(contour).angle));
  if (std::fabs(angle) > o.max_tilt_deg) return false;

  out = CandidateBox{ratio, angle, cv::boundingRect(contour)};
  return true;
}

// Frames are measured against `page_area`, the pixels of the page itself.
SkewDetection detect_gray(const GrayImage& gray, double level, double page_area, const BoxSkewOptions& o) {
  const int h = gray.rows;
  const int w = gray.cols;
  // Tested again after detect's own check because leaving out a border can shrink the page, and
  // detect_on_page enters here directly.
  if (h < o.min_side_px || w < o.min_side_px) return {};

  const int thresh = skew_detail::stroke_ink_threshold(level);
  GrayImage mask = skew_detail::ink_mask(gray, thresh);
  // Closing bridges small breaks in a stroke; a frame with a gap would otherwise be traced as a
  // thin bent strip of little area.
  cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));

  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  // Holes are traced as well as outer edges, so one stroked frame can yield two candidates, which
  // the deduplication below reduces to one.
  cv::findContours(mask, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);

  std::vector<CandidateBox> boxes;
  for (const auto& contour : contours) {
    CandidateBox box;
    if (frame_candidate(contour, page_area, o, box)) boxes.push_back(box);
  }
  boxes = box_skew_detail::deduplicate_candidate_boxes(std::move(boxes));

  double a = 0.0;
  if (boxes.empty()) return {};
  if (boxes.size() == 1) {
    // A single frame has no others to confirm its tilt, so it must meet its own size limit to
    // count as found.
    if (boxes[0].ratio < o.lone_box_ratio) return {};
    a = boxes[0].angle;
  } else {
    std::vector<double> angles;
    angles.reserve(boxes.size());
    for (const auto& b : boxes) angles.push_back(b.angle);
    a = median(std::move(angles));
  }
  return {skew_detail::band_angle(a, o.min_abs_angle, o.max_abs_angle), true};
}

SkewDetection detect(const cv::Mat& img, const BoxSkewOptions& o) {
  if (img.empty()) return {};
  if (img.rows < o.min_side_px || img.cols < o.min_side_px) return {};
  const skew_detail::DetectorPage page = skew_detail::detector_page(img);
  return detect_gray(page.gray, page.level, page.area, o);
}

}  // namespace

// Folds by one quarter turn, which leaves a rectangle's orientation unchanged: 88 becomes -2 and
// -90 becomes 0, while exactly 45 stays.
double normalize_rect_angle(double raw_angle) {
  if (raw_angle < -45.0) return raw_angle + 90.0;
  if (raw_angle > 45.0) return raw_angle - 90.0;
  return raw_angle;
}

namespace box_skew_detail {

SkewDetection detect_on_page(const skew_detail::DetectorPage& page, const BoxSkewOptions& opts) {
  try {
    if (page.gray.empty()) return {};
    return detect_gray(page.gray, page.level, page.area, opts);
  } catch (...) {
    return {};
  }
}

std::vector<CandidateBox> deduplicate_candidate_boxes(std::vector<CandidateBox> boxes) {
  // Largest first, so the outer outline of a frame is kept and its inner one dropped; ties stay in
  // contour order.
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const CandidateBox& a, const CandidateBox& b) { return a.ratio > b.ratio; });
  std::vector<CandidateBox> kept;
  for (const auto& box : boxes) {
    bool duplicate = false;
    for (const auto& k : kept) {
      const long long iw = std::max(0LL, std::min<long long>(box.bbox.x + box.bbox.width, k.bbox.x + k.bbox.width) -
                                             std::max<long long>(box.bbox.x, k.bbox.x));
      const long long ih = std::max(0LL, std::min<long long>(box.bbox.y + box.bbox.height, k.bbox.y + k.bbox.height) -
                                             std::max<long long>(box.bbox.y, k.bbox.y));
      // Overlap is measured against the smaller box, so a 90x90 box inside a 100x100 one scores
      // 8100/8100 = 1 and is dropped. Frames nested in a larger kept frame therefore don't vote
      // separately.
      const double smaller = std::min(static_cast<double>(box.bbox.width) * box.bbox.height,
                                      static_cast<double>(k.bbox.width) * k.bbox.height);
      if (smaller > 0.0 && static_cast<double>(iw * ih) / smaller > 0.5) {
        duplicate = true;
        break;
      }
    }
    if (!duplicate) kept.push_back(box);
  }
  return kept;
}

}  // namespace box_skew_detail

SkewDetection detect_orthogonal_box_skew_found(const cv::Mat& img_np, const BoxSkewOptions& opts) {
  try {
    return detect(img_np, opts);
  } catch (...) {
    // Any image-operation failure means no usable frame.
    return {};
  }
}

double detect_orthogonal_box_skew(const cv::Mat& img_np, const BoxSkewOptions& opts) {
  return detect_orthogonal_box_skew_found(img_np, opts).angle;
}

}  // namespace ee
