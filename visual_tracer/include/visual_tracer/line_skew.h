#pragma once
// Line-pair skew detector: long horizontal and vertical strokes (graph axes,
// table rules, apparatus edges) vote for a tilt only where a horizontal and a
// vertical stroke agree on it, so a lone slanted line never produces an angle.
// The second tier of the deskew cascade.
#include "visual_tracer/skew_common.h"

#include <vector>

namespace ee {

struct LineSkewOptions {
  int min_side_px = 40;         // smaller images are never measured
  int min_run_px = 40;          // opening length and minimum stroke extent
  int min_component_px = 25;    // pixels of one stroke component
  // A component thicker than this on average (pixels over extent) is a solid
  // area (a black bar, a filled shape), not a stroke: it is not fitted, which
  // also bounds each fit by this many pixels per pixel of extent.
  double max_stroke_thickness_px = 24.0;
  double max_tilt_deg = 8.0;    // window around horizontal / vertical
  double max_pair_diff_deg = 1.0;
  double min_abs_angle = 0.4;   // correction band
  double max_abs_angle = 3.5;
};

// One agreeing (horizontal, vertical) stroke pair.
struct LinePair {
  double pair_ang = 0.0;  // mean of the two tilts
  double weight = 0.0;    // horizontal width x vertical height
};

// Angle with the found flag; found exactly when at least one agreeing pair
// exists, whatever its angle. Never throws, prints nothing.
SkewDetection detect_directional_orthogonal_lines_skew_found(const cv::Mat& img_np,
                                                             const LineSkewOptions& opts = {});

// The skew angle alone.
double detect_directional_orthogonal_lines_skew(const cv::Mat& img_np, const LineSkewOptions& opts = {});

namespace line_skew_detail {
// The detector on a page already read (skew_detail::detector_page), for a
// caller that asks several detectors about one image. Never throws.
SkewDetection detect_on_page(const skew_detail::DetectorPage& page, const LineSkewOptions& opts = {});

// Weighted median: pairs sorted by pair_ang (stable); the pair_ang of the
// first pair at which the running weight reaches half the total. The list
// must not be empty.
double weighted_median_angle(std::vector<LinePair> pairs);
}  // namespace line_skew_detail

}  // namespace ee
