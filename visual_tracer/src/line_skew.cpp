#include "visual_tracer/line_skew.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace ee {
namespace {

constexpr double kRadToDeg = 180.0 / std::numbers::pi;

struct Tilt {
  double deg;
  double extent;  // bounding-box width (horizontal) or height (vertical)
};

// The long stroke components of one stroke mask, before any line is fitted.
struct StrokeComponents {
  cv::Mat labels, stats;
  std::vector<int> ids;  // labels that pass the pixel-count and extent floors
};

StrokeComponents stroke_components(const GrayImage& strokes, bool vertical, const LineSkewOptions& o) {
  StrokeComponents sc;
  cv::Mat centroids;
  const int n = cv::connectedComponentsWithStats(strokes, sc.labels, sc.stats, centroids, 8);
  for (int i = 1; i < n; ++i) {
    const int area = sc.stats.at<int>(i, cv::CC_STAT_AREA);
    const int extent = sc.stats.at<int>(i, vertical ? cv::CC_STAT_HEIGHT : cv::CC_STAT_WIDTH);
    if (area < o.min_component_px || extent < o.min_run_px) continue;
    if (static_cast<double>(area) > o.max_stroke_thickness_px * extent) continue;
    sc.ids.push_back(i);
  }
  return sc;
}

// Fits a robust line to every long stroke component.
std::vector<Tilt> stroke_tilts(const StrokeComponents& sc, bool vertical, const LineSkewOptions& o) {
  std::vector<Tilt> tilts;
  std::vector<cv::Point2f> pts;
  for (const int i : sc.ids) {
    const int x0 = sc.stats.at<int>(i, cv::CC_STAT_LEFT);
    const int y0 = sc.stats.at<int>(i, cv::CC_STAT_TOP);
    const int bw = sc.stats.at<int>(i, cv::CC_STAT_WIDTH);
    const int bh = sc.stats.at<int>(i, cv::CC_STAT_HEIGHT);
    const double extent = vertical ? bh : bw;
    pts.clear();
    for (int y = y0; y < y0 + bh; ++y) {
      const int* row = sc.labels.ptr<int>(y);
      for (int x = x0; x < x0 + bw; ++x) {
        if (row[x] == i) pts.emplace_back(static_cast<float>(x), static_cast<float>(y));
      }
    }
    cv::Vec4f line;
    cv::fitLine(pts, line, cv::DIST_HUBER, 0, 0.01, 0.01);
    double vx = line[0];
    double vy = line[1];
    if (vertical) {
      if (vy < 0) {  // read the stroke pointing down
        vx = -vx;
        vy = -vy;
      }
      const double deg = std::atan2(vy, vx) * kRadToDeg;
      if (std::fabs(deg - 90.0) <= o.max_tilt_deg) tilts.push_back({deg, extent});
    } else {
      if (vx < 0) {  // read the stroke pointing right
        vx = -vx;
        vy = -vy;
      }
      const double deg = std::atan2(vy, vx) * kRadToDeg;
      if (std::fabs(deg) <= o.max_tilt_deg) tilts.push_back({deg, extent});
    }
  }
  return tilts;
}

SkewDetection detect_gray(const GrayImage& gray, double level, const LineSkewOptions& o) {
  if (gray.rows < o.min_side_px || gray.cols < o.min_side_px) return {};

  const int thresh = skew_detail::stroke_ink_threshold(level);
  const GrayImage ink = skew_detail::ink_mask(gray, thresh);

  // Only ink on a straight run of min_run_px in that direction survives.
  GrayImage horiz, vert;
  cv::morphologyEx(ink, horiz, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(o.min_run_px, 1)));
  cv::morphologyEx(ink, vert, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, o.min_run_px)));

  // The robust fits are the cost (hundreds of word-sized strokes on a text
  // page), and without a stroke in both directions there is no pair: fit the
  // direction with fewer strokes first and stop when it yields no tilt. Each
  // fit depends on its own points only, so skipping one changes no other.
  const StrokeComponents h_comp = stroke_components(horiz, false, o);
  const StrokeComponents v_comp = stroke_components(vert, true, o);
  if (h_comp.ids.empty() || v_comp.ids.empty()) return {};
  std::vector<Tilt> h_tilts, v_tilts;
  if (v_comp.ids.size() <= h_comp.ids.size()) {
    v_tilts = stroke_tilts(v_comp, true, o);
    if (v_tilts.empty()) return {};
    h_tilts = stroke_tilts(h_comp, false, o);
  } else {
    h_tilts = stroke_tilts(h_comp, false, o);
    if (h_tilts.empty()) return {};
    v_tilts = stroke_tilts(v_comp, true, o);
  }
  if (h_tilts.empty() || v_tilts.empty()) return {};

  // A vertical stroke turned clockwise by t reads 90 + t, so tv - 90 is its tilt.
  std::vector<LinePair> pairs;
  for (const Tilt& th : h_tilts) {
    for (const Tilt& tv : v_tilts) {
      const double v = tv.deg - 90.0;
      if (std::fabs(th.deg - v) <= o.max_pair_diff_deg) pairs.push_back({(th.deg + v) / 2.0, th.extent * tv.extent});
    }
  }
  if (pairs.empty()) return {};

  const double m = line_skew_detail::weighted_median_angle(std::move(pairs));
  return {skew_detail::band_angle(m, o.min_abs_angle, o.max_abs_angle), true};
}

SkewDetection detect(const cv::Mat& img, const LineSkewOptions& o) {
  if (img.empty()) return {};
  if (img.rows < o.min_side_px || img.cols < o.min_side_px) return {};
  const skew_detail::DetectorPage page = skew_detail::detector_page(img);
  return detect_gray(page.gray, page.level, o);
}

}  // namespace

namespace line_skew_detail {

SkewDetection detect_on_page(const skew_detail::DetectorPage& page, const LineSkewOptions& opts) {
  try {
    if (page.gray.empty()) return {};
    return detect_gray(page.gray, page.level, opts);
  } catch (...) {
    return {};
  }
}

double weighted_median_angle(std::vector<LinePair> pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const LinePair& a, const LinePair& b) { return a.pair_ang < b.pair_ang; });
  double total = 0.0;
  for (const auto& p : pairs) total += p.weight;
  const double half = total / 2.0;
  double running = 0.0;
  for (const auto& p : pairs) {
    running += p.weight;
    if (running >= half) return p.pair_ang;
  }
  return pairs.back().pair_ang;
}

}  // namespace line_skew_detail

SkewDetection detect_directional_orthogonal_lines_skew_found(const cv::Mat& img_np, const LineSkewOptions& opts) {
  try {
    return detect(img_np, opts);
  } catch (...) {
    return {};
  }
}

double detect_directional_orthogonal_lines_skew(const cv::Mat& img_np, const LineSkewOptions& opts) {
  return detect_directional_orthogonal_lines_skew_found(img_np, opts).angle;
}

}  // namespace ee
