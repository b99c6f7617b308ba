#include "visual_tracer/baseline_skew.h"

#include "common/numeric.h"

#include <opencv2/core/saturate.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ee {
namespace baseline_skew_detail {
namespace {

constexpr int kAbBits = 10;  // cv::warpAffine's fixed-point precision
constexpr int kAbScale = 1 << kAbBits;

// One horizontal run of set pixels: row y, columns x0..x1 inclusive.
struct Run {
  int y, x0, x1;
};

std::vector<Run> mask_runs(const GrayImage& mask) {
  std::vector<Run> runs;
  for (int y = 0; y < mask.rows; ++y) {
    const std::uint8_t* row = mask.ptr<std::uint8_t>(y);
    int x = 0;
    while (x < mask.cols) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < mask.cols && row[x] != 0) ++x;
      runs.push_back({y, start, x - 1});
    }
  }
  return runs;
}

// The destination -> source map of cv::warpAffine with INTER_NEAREST, in its
// own fixed-point arithmetic: destination pixel (x, y) reads source column
// (x0[y] + adelta[x]) >> 10 and source row (y0[y] + bdelta[x]) >> 10.
struct NearestMap {
  double fwd[6];  // the forward (source -> destination) matrix
  double inv0 = 0.0, inv3 = 0.0;  // column steps of the inverse map
  std::vector<int> adelta, bdelta, x0, y0;
};

NearestMap nearest_map(const cv::Mat& rot, int w, int h) {
  NearestMap m;
  for (int i = 0; i < 6; ++i) m.fwd[i] = rot.at<double>(i / 3, i % 3);
  // Inversion exactly as cv::warpAffine does it without WARP_INVERSE_MAP.
  double M[6];
  std::copy(m.fwd, m.fwd + 6, M);
  double D = M[0] * M[4] - M[1] * M[3];
  D = D != 0 ? 1. / D : 0;
  const double A11 = M[4] * D, A22 = M[0] * D;
  M[0] = A11;
  M[1] *= -D;
  M[3] *= -D;
  M[4] = A22;
  const double b1 = -M[0] * M[2] - M[1] * M[5];
  const double b2 = -M[3] * M[2] - M[4] * M[5];
  M[2] = b1;
  M[5] = b2;

  m.inv0 = M[0];
  m.inv3 = M[3];
  m.adelta.resize(static_cast<std::size_t>(w));
  m.bdelta.resize(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) {
    m.adelta[static_cast<std::size_t>(x)] = cv::saturate_cast<int>(M[0] * x * kAbScale);
    m.bdelta[static_cast<std::size_t>(x)] = cv::saturate_cast<int>(M[3] * x * kAbScale);
  }
  const int round_delta = kAbScale / 2;
  m.x0.resize(static_cast<std::size_t>(h));
  m.y0.resize(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    m.x0[static_cast<std::size_t>(y)] = cv::saturate_cast<int>((M[1] * y + M[2]) * kAbScale) + round_delta;
    m.y0[static_cast<std::size_t>(y)] = cv::saturate_cast<int>((M[4] * y + M[5]) * kAbScale) + round_delta;
  }
  return m;
}

int monotone_direction(const std::vector<int>& v) {  // 1 up, -1 down, 0 neither
  bool up = true, down = true;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] < v[i - 1]) up = false;
    if (v[i] > v[i - 1]) down = false;
  }
  return up ? 1 : (down ? -1 : 0);
}

// A monotone fixed-point column table of the map (adelta or bdelta) with its
// direction and its step per column (the table is the rounded step * x).
struct MonotoneTable {
  const std::vector<int>* v;
  int dir;       // 1 rising (or constant), -1 falling
  double slope;  // step per column, the table's rounding aside
};

// First index in [b, e) at which the monotone predicate turns true, found by
// walking from a guess that is off by at most a step or two.
template <class Pred>
int first_true(int b, int e, double guess, Pred pred) {
  int g;
  if (!(guess > b)) {
    g = b;
  } else if (!(guess < e)) {
    g = e;
  } else {
    g = static_cast<int>(std::ceil(guess));
  }
  while (g > b && pred(g - 1)) --g;
  while (g < e && !pred(g)) ++g;
  return g;
}

// Half-open index range of positions in [b, e) whose table value lies in
// [lo, hi).
std::pair<int, int> value_range(const MonotoneTable& t, int b, int e, long long lo, long long hi) {
  const std::vector<int>& v = *t.v;
  if (t.slope == 0.0) {  // constant table: all or nothing
    const bool in = b < e && lo <= v[static_cast<std::size_t>(b)] && v[static_cast<std::size_t>(b)] < hi;
    return in ? std::pair<int, int>{b, e} : std::pair<int, int>{e, e};
  }
  auto at = [&v](int x) { return static_cast<long long>(v[static_cast<std::size_t>(x)]); };
  if (t.dir > 0) {
    const int first = first_true(b, e, (static_cast<double>(lo) - 0.5) / t.slope, [&](int x) { return at(x) >= lo; });
    const int last = first_true(first, e, (static_cast<double>(hi) - 0.5) / t.slope, [&](int x) { return at(x) >= hi; });
    return {first, last};
  }
  const int first = first_true(b, e, (static_cast<double>(hi) - 0.5) / t.slope, [&](int x) { return at(x) < hi; });
  const int last = first_true(first, e, (static_cast<double>(lo) - 0.5) / t.slope, [&](int x) { return at(x) < lo; });
  return {first, last};
}

// Row sums of the rotated mask by counting, for every source run, the
// destination pixels of each nearby row whose nearest source pixel lies in
// that run. Every destination pixel reads exactly one source pixel, so the
// counts add up to the rotated image's row sums. Returns false when the map
// is not monotone along rows (angles far beyond the sweep).
bool run_row_sums(const std::vector<Run>& runs, const NearestMap& m, int w, int h, std::vector<double>& sums) {
  // A constant array (angle 0) counts as rising.
  const int adir = monotone_direction(m.adelta);
  const int bdir = monotone_direction(m.bdelta);
  if (adir <= 0 || bdir == 0) return false;
  // A table whose ends agree is constant (the sweep's 0 degrees carries a
  // sine of about 1e-16): handle it as such rather than guess from its slope.
  auto table = [](const std::vector<int>& v, int dir, double step) {
    return MonotoneTable{&v, dir, v.front() == v.back() ? 0.0 : step * kAbScale};
  };
  const MonotoneTable cols = table(m.adelta, adir, m.inv0);
  const MonotoneTable rows = table(m.bdelta, bdir, m.inv3);
  std::vector<long long> counts(static_cast<std::size_t>(h), 0);
  // A destination pixel reads the source pixel nearest to its preimage, so
  // it lies within 0.71 pixel (plus the 1/1024 fixed-point slack) of the
  // forward image of that source pixel's centre.
  constexpr int kRowMargin = 1;
  constexpr int kColMargin = 2;
  for (const Run& r : runs) {
    const double fx0 = m.fwd[0] * r.x0 + m.fwd[1] * r.y + m.fwd[2];
    const double fx1 = m.fwd[0] * r.x1 + m.fwd[1] * r.y + m.fwd[2];
    const double fy0 = m.fwd[3] * r.x0 + m.fwd[4] * r.y + m.fwd[5];
    const double fy1 = m.fwd[3] * r.x1 + m.fwd[4] * r.y + m.fwd[5];
    const int ya = std::max(0, static_cast<int>(std::floor(std::min(fy0, fy1))) - kRowMargin);
    const int yb = std::min(h - 1, static_cast<int>(std::ceil(std::max(fy0, fy1))) + kRowMargin);
    const int xa = std::max(0, static_cast<int>(std::floor(std::min(fx0, fx1))) - kColMargin);
    const int xb = std::min(w, static_cast<int>(std::ceil(std::max(fx0, fx1))) + kColMargin + 1);
    if (xa >= xb) continue;
    const long long col_lo = static_cast<long long>(r.x0) * kAbScale;
    const long long col_hi = static_cast<long long>(r.x1 + 1) * kAbScale;
    const long long row_lo = static_cast<long long>(r.y) * kAbScale;
    const long long row_hi = static_cast<long long>(r.y + 1) * kAbScale;
    for (int y = ya; y <= yb; ++y) {
      const long long A = m.x0[static_cast<std::size_t>(y)];
      const long long B = m.y0[static_cast<std::size_t>(y)];
      const auto [c0, c1] = value_range(cols, xa, xb, col_lo - A, col_hi - A);
      if (c0 >= c1) continue;
      const auto [r0, r1] = value_range(rows, c0, c1, row_lo - B, row_hi - B);
      if (r1 > r0) counts[static_cast<std::size_t>(y)] += r1 - r0;
    }
  }
  sums.resize(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) sums[static_cast<std::size_t>(y)] = 255.0 * static_cast<double>(counts[static_cast<std::size_t>(y)]);
  return true;
}

cv::Mat sweep_matrix(const GrayImage& mask, double angle) {
  const cv::Point2f centre(static_cast<float>(mask.cols / 2.0), static_cast<float>(mask.rows / 2.0));
  return cv::getRotationMatrix2D(centre, angle, 1.0);
}

double warp_variance(const GrayImage& mask, double angle) {
  cv::Mat rotated, sums;
  cv::warpAffine(mask, rotated, sweep_matrix(mask, angle), mask.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                 cv::Scalar(0));
  cv::reduce(rotated, sums, 1, cv::REDUCE_SUM, CV_64F);
  return population_variance(std::vector<double>(sums.begin<double>(), sums.end<double>()));
}

}  // namespace

TextMasks text_masks(const cv::Mat& img) {
  const skew_detail::DetectorPage page = skew_detail::detector_page(img);
  return text_masks_on_gray(page.gray, page.level);
}

TextMasks text_masks_on_gray(const GrayImage& gray, double level) {
  const int ih = gray.rows;
  const int iw = gray.cols;
  const int thresh = std::max(140, std::min(230, static_cast<int>(level - 25.0)));
  const GrayImage ink = skew_detail::ink_mask(gray, thresh);

  // Leave out a 4 % frame so an outer border of the crop plays no part. The
  // region is copied so the filters below see no pixels beyond it.
  const int my = std::max(2, static_cast<int>(ih * 0.04));
  const int mx = std::max(2, static_cast<int>(iw * 0.04));
  GrayImage inner = (ih > 60 && iw > 60) ? ink(cv::Rect(mx, my, iw - 2 * mx, ih - 2 * my)).clone() : ink;
  const int in_h = inner.rows;
  const int in_w = inner.cols;

  const int kw = std::max(8, static_cast<int>(in_w * 0.028));
  GrayImage opened;
  cv::morphologyEx(inner, opened, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kw, 1)));

  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(opened, labels, stats, centroids, 8);
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(n), 0);
  for (int i = 1; i < n; ++i) {
    const int bh = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    const int bw = stats.at<int>(i, cv::CC_STAT_WIDTH);
    if (bh >= 3 && bh <= 28 && bw >= 8) keep[static_cast<std::size_t>(i)] = 255;
  }
  GrayImage text(in_h, in_w, CV_8UC1);
  for (int y = 0; y < in_h; ++y) {
    const int* lab = labels.ptr<int>(y);
    std::uint8_t* out = text.ptr<std::uint8_t>(y);
    for (int x = 0; x < in_w; ++x) out[x] = keep[static_cast<std::size_t>(lab[x])];
  }
  return TextMasks{inner, text};
}


std::vector<double> sweep_angles(double max_abs_angle) {
  const double n = std::ceil((2.0 * max_abs_angle + 0.05) / 0.1);
  std::vector<double> angles;
  for (int k = 0; k < static_cast<int>(n); ++k) angles.push_back(-max_abs_angle + 0.1 * k);
  return angles;
}

double population_variance(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  double sum = 0.0;
  for (double v : values) sum += v;
  const double mean = sum / static_cast<double>(values.size());
  double sq = 0.0;
  for (double v : values) sq += (v - mean) * (v - mean);
  return sq / static_cast<double>(values.size());
}

std::vector<double> projection_variances_by_warp(const GrayImage& mask, const std::vector<double>& angles) {
  std::vector<double> out;
  out.reserve(angles.size());
  for (double a : angles) out.push_back(warp_variance(mask, a));
  return out;
}

std::vector<double> projection_variances(const GrayImage& mask, const std::vector<double>& angles) {
  CV_Assert(mask.type() == CV_8UC1);
  if (mask.empty()) return std::vector<double>(angles.size(), 0.0);
  // cv::warpAffine keeps source coordinates in shorts; beyond that range the
  // fixed-point map above no longer describes it.
  if (mask.cols >= 32000 || mask.rows >= 32000) return projection_variances_by_warp(mask, angles);
  const std::vector<Run> runs = mask_runs(mask);
  std::vector<double> out;
  out.reserve(angles.size());
  std::vector<double> sums;
  for (double a : angles) {
    const NearestMap m = nearest_map(sweep_matrix(mask, a), mask.cols, mask.rows);
    if (run_row_sums(runs, m, mask.cols, mask.rows, sums)) {
      out.push_back(population_variance(sums));
    } else {
      out.push_back(warp_variance(mask, a));
    }
  }
  return out;
}

}  // namespace baseline_skew_detail

namespace {

constexpr double kRadToDeg = 180.0 / std::numbers::pi;

double detect_gray(const GrayImage& gray, double level, const BaselineSkewOptions& o) {
  using namespace baseline_skew_detail;
  if (gray.rows < 35 || gray.cols < 35) return 0.0;

  const TextMasks masks = text_masks_on_gray(gray, level);
  const GrayImage& inner = masks.inner_ink;
  const GrayImage& text = masks.text_like;
  const int in_h = inner.rows;
  const int in_w = inner.cols;
  const int text_px = cv::countNonZero(text);

  const bool small = in_w < 800 || in_h < 500;
  if (text_px < (small ? 80 : 35)) return 0.0;

  const std::vector<double> angles = sweep_angles(o.max_abs_angle);
  int zero = -1;
  for (std::size_t k = 0; k < angles.size(); ++k) {
    if (std::fabs(angles[k]) < 1e-08) {
      zero = static_cast<int>(k);
      break;
    }
  }
  if (zero < 0) return 0.0;
  const std::vector<double> vars = projection_variances(text, angles);
  const double v0 = vars[static_cast<std::size_t>(zero)];
  const auto best = static_cast<std::size_t>(std::max_element(vars.begin(), vars.end()) - vars.begin());
  const double vmax = vars[best];
  const double cand = round_half_even(angles[best], 2);
  const double gain = (vmax - v0) / (v0 + 1e-05);
  const double required = small ? std::max(o.min_improvement_ratio, 0.15) : o.min_improvement_ratio;
  const bool interior = best != 0 && best + 1 != vars.size();
  const double projection = (interior && gain >= required && std::fabs(cand) >= o.min_abs_angle) ? cand : 0.0;

  const auto in_band = [&](double a) { return o.min_abs_angle <= std::fabs(a) && std::fabs(a) <= o.max_abs_angle; };
  if (in_band(projection)) return projection;
  if (small) return 0.0;

  // Straight segments of the inner ink: their median tilts are the fallback.
  std::vector<cv::Vec4i> lines;
  cv::HoughLinesP(inner, lines, 1, CV_PI / 180, 25, 20, 8);
  std::vector<double> h_tilts, v_tilts;
  for (const auto& l : lines) {
    const double deg = std::atan2(static_cast<double>(l[3] - l[1]), static_cast<double>(l[2] - l[0])) * kRadToDeg;
    if (std::fabs(deg) <= 8.0) {
      h_tilts.push_back(deg);
    } else if (std::fabs(std::fabs(deg) - 90.0) <= 8.0) {
      v_tilts.push_back(deg > 0 ? deg - 90.0 : deg + 90.0);
    }
  }
  const double h_med = h_tilts.size() >= 5 ? median(h_tilts) : 0.0;
  const double v_med = v_tilts.size() >= 5 ? median(v_tilts) : 0.0;
  if (in_band(v_med)) return round_half_even(v_med, 2);
  if (in_band(h_med)) return round_half_even(h_med, 2);
  return 0.0;
}

double detect(const cv::Mat& img, const BaselineSkewOptions& o) {
  if (img.empty()) return 0.0;
  if (img.rows < 35 || img.cols < 35) return 0.0;
  const skew_detail::DetectorPage page = skew_detail::detector_page(img);
  return detect_gray(page.gray, page.level, o);
}

}  // namespace

double baseline_skew_detail::detect_on_page(const skew_detail::DetectorPage& page, const BaselineSkewOptions& opts) {
  try {
    if (page.gray.empty()) return 0.0;
    return detect_gray(page.gray, page.level, opts);
  } catch (...) {
    return 0.0;
  }
}

double detect_safe_text_baseline_skew(const cv::Mat& img_rgb, const BaselineSkewOptions& opts) {
  try {
    return detect(img_rgb, opts);
  } catch (...) {
    return 0.0;
  }
}

}  // namespace ee
