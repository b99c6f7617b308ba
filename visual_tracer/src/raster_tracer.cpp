#include "visual_tracer/raster_tracer.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"
#include "common/line_sink.h"
#include "image_validator/image_validator.h"
#include "visual_tracer/autocrop.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ee {
namespace {

using Rgb = std::array<int, 3>;

// int() of a product on the page: truncation toward zero. Values are clamped
// far outside any image first so that the conversion is always defined.
long long trunc_to_ll(double v) {
  if (!std::isfinite(v)) throw EngineError("box_2d values must be finite numbers");
  return static_cast<long long>(std::clamp(v, -4.0e9, 4.0e9));
}

int clamp_int(long long v, int lo, int hi) { return static_cast<int>(std::clamp<long long>(v, lo, hi)); }

// int(k * n) for a small share of an image side.
int share(double k, long long n) { return static_cast<int>(k * static_cast<double>(n)); }

bool is_ink(const std::uint8_t* p, int t) { return p[0] < t || p[1] < t || p[2] < t; }

// Ink pixels per column within rows r0..r1-1 (both clamped to the image).
std::vector<int> column_counts(const RgbImage& page, int r0, int r1, int t) {
  std::vector<int> counts(page.cols, 0);
  for (int y = r0; y < r1; ++y) {
    const std::uint8_t* p = page.ptr<std::uint8_t>(y);
    for (int x = 0; x < page.cols; ++x, p += 3) counts[x] += is_ink(p, t);
  }
  return counts;
}

// Ink pixels per row within columns c0..c1-1 (both clamped to the image).
std::vector<int> row_counts(const RgbImage& page, int c0, int c1, int t) {
  std::vector<int> counts(page.rows, 0);
  for (int y = 0; y < page.rows; ++y) {
    const std::uint8_t* p = page.ptr<std::uint8_t>(y) + 3 * static_cast<std::ptrdiff_t>(c0);
    int n = 0;
    for (int x = c0; x < c1; ++x, p += 3) n += is_ink(p, t);
    counts[y] = n;
  }
  return counts;
}

// Walks from `start` towards `stop` (exclusive) one index at a time; an index
// whose count is at most `max_ink` is white. When `needed` white indices in a
// row are found, returns the middle of that gap (the index that completes it,
// moved back by half the gap); otherwise `start`. Indices outside 0..size-1
// are never read.
long long walk_to_gap(const std::vector<int>& counts, long long start, long long stop, int step, int needed,
                      int max_ink) {
  const long long size = static_cast<long long>(counts.size());
  int run = 0;
  for (long long i = start; step < 0 ? i > stop : i < stop; i += step) {
    if (i < 0 || i >= size) continue;
    if (counts[static_cast<std::size_t>(i)] <= max_ink) {
      if (++run >= needed) return i - step * (needed / 2);
    } else {
      run = 0;
    }
  }
  return start;
}

// 85th percentile (linear interpolation) of the grey values in a region.
double grey_percentile_85(const RgbImage& region) {
  GrayImage g = rgb_to_gray(region);
  std::array<long long, 256> hist{};
  for (int y = 0; y < g.rows; ++y) {
    const std::uint8_t* p = g.ptr<std::uint8_t>(y);
    for (int x = 0; x < g.cols; ++x) ++hist[p[x]];
  }
  const long long n = static_cast<long long>(g.rows) * g.cols;
  const double pos = 0.85 * static_cast<double>(n - 1);
  const long long lo = static_cast<long long>(std::floor(pos));
  const double frac = pos - static_cast<double>(lo);
  // The values at sorted ranks lo and lo + 1.
  auto value_at = [&](long long rank) {
    long long seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += hist[v];
      if (seen > rank) return v;
    }
    return 255;
  };
  const int a = value_at(lo);
  const int b = lo + 1 < n ? value_at(lo + 1) : a;
  return a + frac * (b - a);
}

Rgb parse_hex_colour(const std::string& hex) {
  std::size_t i = hex.find_first_not_of('#');
  if (i == std::string::npos || hex.size() - i < 6) throw EngineError("Bad colour (expected #RRGGBB): " + hex);
  auto nibble = [&](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw EngineError("Bad colour (expected #RRGGBB): " + hex);
  };
  Rgb rgb{};
  for (int k = 0; k < 3; ++k) rgb[k] = nibble(hex[i + 2 * k]) * 16 + nibble(hex[i + 2 * k + 1]);
  return rgb;
}

// The last component of a path.
std::string file_name_of(const std::string& path) { return utf8_path(fs_path(path).filename()); }

}  // namespace

WhiteGapTrace trace_white_gap_box(const RgbImage& page, const Box2d& box_2d, bool is_scanned_noisy) {
  const int W = page.cols, H = page.rows;
  // Product first, then the division, then truncation.
  const long long y0 = trunc_to_ll(box_2d[0] * H / 1000.0);
  const long long x0 = trunc_to_ll(box_2d[1] * W / 1000.0);
  const long long y1 = trunc_to_ll(box_2d[2] * H / 1000.0);
  const long long x1 = trunc_to_ll(box_2d[3] * W / 1000.0);
  if (x0 >= W || y0 >= H) {
    throw EngineError("box_2d starts outside the page image (seed column " + std::to_string(x0) + " of " +
                      std::to_string(W) + ", seed row " + std::to_string(y0) + " of " + std::to_string(H) + ")");
  }

  WhiteGapTrace t;
  constexpr int kFar = 2000000000;
  t.seeds = {clamp_int(x0, -kFar, kFar), clamp_int(y0, -kFar, kFar), clamp_int(x1, -kFar, kFar),
             clamp_int(y1, -kFar, kFar)};
  WhiteGapParams& p = t.params;
  if (is_scanned_noisy) {
    const int r0 = clamp_int(y0 - 20, 0, H), r1 = clamp_int(y1 + 20, 0, H);
    const int c0 = clamp_int(x0 - 20, 0, W), c1 = clamp_int(x1 + 20, 0, W);
    const double p85 =
        (r1 > r0 && c1 > c0) ? grey_percentile_85(page(cv::Range(r0, r1), cv::Range(c0, c1))) : 200.0;
    p.bg_thresh = std::max(160, static_cast<int>(p85 - 25));
    p.gap_needed_x = std::max(14, share(0.012, W));
    p.gap_needed_y = 4;
    p.max_ink_col = std::max<long long>(2, share(0.008, y1 - y0));
    p.trim_thresh = p.bg_thresh;
  }

  // Side walks over the column profile of the box's rows (widened by 3 %).
  const std::vector<int> cols = column_counts(page, clamp_int(y0 - share(0.03, H), 0, H),
                                              clamp_int(y1 + share(0.03, H), 0, H), p.bg_thresh);
  long long left = walk_to_gap(cols, x0, std::max<long long>(0, x0 - share(0.12, W)), -1, p.gap_needed_x,
                               p.max_ink_col);
  long long right = walk_to_gap(cols, x1, std::min<long long>(W, x1 + share(0.15, W)), +1, p.gap_needed_x,
                                p.max_ink_col);

  // Top and bottom walks over the row profile of the found columns.
  if (is_scanned_noisy) p.max_ink_row = std::max<long long>(3, share(0.02, right - left));
  const int band_c0 = clamp_int(left - 5, 0, W);
  const int band_c1 = std::max(band_c0, clamp_int(right + 5, 0, W));
  const std::vector<int> rows = row_counts(page, band_c0, band_c1, p.bg_thresh);
  long long top = walk_to_gap(rows, y0, std::max<long long>(0, y0 - share(0.05, H)), -1, p.gap_needed_y,
                              p.max_ink_row);
  long long bottom = walk_to_gap(rows, y1, std::min<long long>(H, y1 + share(0.05, H)), +1, p.gap_needed_y,
                                 p.max_ink_row);

  // Side margin only: captions and pistons are found by the vertical walks.
  const int pad_x = std::max(18, share(0.015, W));
  left = std::max<long long>(0, left - pad_x);
  right = std::min<long long>(W, right + pad_x);

  if (right - left < 10 || bottom - top < 10) {
    top = std::max<long long>(0, y0 - share(0.02, H));
    bottom = std::min<long long>(H, y1 + share(0.02, H));
    left = std::max<long long>(0, x0 - share(0.02, W));
    right = std::min<long long>(W, x1 + share(0.02, W));
  }

  // A seed above the page leaves top negative: the crop starts at row 0.
  t.crop = {clamp_int(left, 0, W), clamp_int(top, 0, H), clamp_int(right, 0, W), clamp_int(bottom, 0, H)};
  if (t.crop.right <= t.crop.left || t.crop.bottom <= t.crop.top) {
    throw EngineError("box_2d leaves no pixel of the page image");
  }
  return t;
}

VisualGeometryTracer::VisualGeometryTracer(int target_dpi, std::string target_pastel_hex)
    : target_dpi_(target_dpi), target_pastel_hex_(std::move(target_pastel_hex)) {
  parse_hex_colour(target_pastel_hex_);
}

RgbImage VisualGeometryTracer::read_page_image(const std::string& path) {
  if (!path_exists(path)) throw EngineError("Page image not found: " + path);
  return decode_image_file(path);
}

RgbImage VisualGeometryTracer::crop_precision_science_diagram(const RgbImage& page, const Box2d& box_2d,
                                                              const std::string& output_image_path,
                                                              bool is_scanned_noisy) const {
  const WhiteGapTrace t = trace_white_gap_box(page, box_2d, is_scanned_noisy);

  const PixelBox& c = t.crop;
  const RgbImage crop = page(cv::Range(c.top, c.bottom), cv::Range(c.left, c.right));
  const RgbImage trimmed = snug_diagram_autocrop(crop, {.bg_thresh = t.params.trim_thresh, .padding_px = 10});
  const RgbImage shaded = apply_pastel_shading(trimmed);

  write_image_file(output_image_path, shaded, {.dpi = static_cast<double>(target_dpi_), .smallest = true},
                   /*create_dirs=*/true);

  try {
    const IntegrityReport r = validate_image_physical_integrity(output_image_path);
    write_output_line("[DiagramIntegrityGuard] PASSED: " + file_name_of(output_image_path) +
                      " (Ink: " + format_double(r.ink_ratio_pct) + "%, " + std::to_string(r.width) + "x" +
                      std::to_string(r.height) + "px)");
  } catch (const ImageIntegrityError& e) {
    write_diagnostic_line(std::string("[DiagramIntegrityGuard] \xF0\x9F\x9A\xA8 CRITICAL INTEGRITY FAILURE: ") +
                          e.what());
    throw;
  }
  return shaded;
}

RgbImage VisualGeometryTracer::crop_pure_diagram(const RgbImage& page, const Box2d& box_2d,
                                                 const std::string& output_image_path, bool is_scanned_noisy) const {
  return crop_precision_science_diagram(page, box_2d, output_image_path, is_scanned_noisy);
}

std::string VisualGeometryTracer::crop_precision_science_diagram(const std::string& page_image_path,
                                                                 const Box2d& box_2d,
                                                                 const std::string& output_image_path,
                                                                 bool is_scanned_noisy) const {
  crop_precision_science_diagram(read_page_image(page_image_path), box_2d, output_image_path, is_scanned_noisy);
  return output_image_path;
}

std::string VisualGeometryTracer::crop_pure_diagram(const std::string& page_image_path, const Box2d& box_2d,
                                                    const std::string& output_image_path,
                                                    bool is_scanned_noisy) const {
  return crop_precision_science_diagram(page_image_path, box_2d, output_image_path, is_scanned_noisy);
}

RgbImage VisualGeometryTracer::apply_pastel_shading(const RgbImage& img_rgb,
                                                    const std::optional<std::string>& target_hex) const {
  const Rgb target = parse_hex_colour(target_hex.value_or(target_pastel_hex_));
  if (img_rgb.empty()) return img_rgb;

  const GrayImage grey = rgb_to_gray(img_rgb);
  std::array<long long, 256> hist{};
  for (int y = 0; y < grey.rows; ++y) {
    const std::uint8_t* p = grey.ptr<std::uint8_t>(y);
    for (int x = 0; x < grey.cols; ++x) ++hist[p[x]];
  }
  // Only mid shades count: black lines and white paper are not shading.
  long long shaded = 0;
  int peak = 60;
  for (int v = 60; v <= 234; ++v) {
    shaded += hist[v];
    if (hist[v] > hist[peak]) peak = v;
  }
  if (static_cast<double>(shaded) <= 0.015 * img_rgb.rows * img_rgb.cols) return img_rgb;

  // Two linear pieces per channel through (0, 0), (peak, T) and (255, 255).
  cv::Mat lut(1, 256, CV_8UC3);
  for (int c = 0; c < 3; ++c) {
    const double T = target[c];
    for (int v = 0; v < 256; ++v) {
      double e;
      if (v == 0) {
        e = 0.0;
      } else if (v == peak) {
        e = T;
      } else if (v == 255) {
        e = 255.0;
      } else if (v < peak) {
        e = (T - 0.0) / (peak - 0.0) * (v - 0.0) + 0.0;
      } else {
        e = (255.0 - T) / (255.0 - peak) * (v - peak) + T;
      }
      lut.at<cv::Vec3b>(0, v)[c] = static_cast<std::uint8_t>(std::clamp(e, 0.0, 255.0));
    }
  }
  RgbImage out;
  cv::LUT(img_rgb, lut, out);
  return out;
}

}  // namespace ee
