/*
 * Turns a rough box on a page image into a finished diagram file. The white-gap trace picks the
 * crop edges and a trim threshold, the crop is trimmed with that threshold, its mid greys are
 * recoloured towards a pastel, and the result is written and then checked from disk. The path
 * overloads load the page and join the same route as the image overloads. Tracer objects hold just
 * the target resolution and default colour, which these methods read but do not change.
 */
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

// The darkest value scan paper is taken for.
constexpr int kPaperFloor = 200;

// Skips every leading '#', then reads six hex digits of either case and ignores what follows them:
// "#FF8000" gives {255, 128, 0}. Fewer than six characters, or a non-hex one among the six,
// throws.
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

VisualGeometryTracer::VisualGeometryTracer(int target_dpi, std::string target_pastel_hex)
    : target_dpi_(target_dpi), target_pastel_hex_(std::move(target_pastel_hex)) {
  // The result is dropped; parsing here makes a bad default colour fail at construction instead of
  // at the first crop.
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
  // Right and bottom are one past the last kept pixel, matching cv::Range's exclusive end. The
  // crop is a view sharing the page's pixels, so later steps must not write into it.
  const RgbImage crop = page(cv::Range(c.top, c.bottom), cv::Range(c.left, c.right));
  return finish_traced_region(crop, t.params.trim_thresh, output_image_path, target_dpi_);
}

RgbImage VisualGeometryTracer::finish_traced_region(const RgbImage& region, int trim_thresh,
                                                    const std::string& output_image_path, int dpi) const {
  // Trimming comes before shading because the shading test measures mid greys as a share of the
  // image area, which surplus margin would dilute.
  const RgbImage trimmed = snug_diagram_autocrop(region, {.bg_thresh = trim_thresh, .padding_px = 10});
  const RgbImage shaded = apply_pastel_shading(trimmed);

  write_image_file(output_image_path, shaded, {.dpi = static_cast<double>(dpi), .smallest = true},
                   /*create_dirs=*/true);

  // The check takes the path, so it has to follow the write. On an integrity error the file has
  // already been written, and the caller gets the exception instead of an image.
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
  // Parsed before the empty check, so a malformed colour throws even for an empty image.
  const Rgb target = parse_hex_colour(target_hex.value_or(target_pastel_hex_));
  if (img_rgb.empty()) return img_rgb;

  const GrayImage grey = rgb_to_gray(img_rgb);
  std::array<long long, 256> hist{};
  for (int y = 0; y < grey.rows; ++y) {
    const std::uint8_t* p = grey.ptr<std::uint8_t>(y);
    for (int x = 0; x < grey.cols; ++x) ++hist[p[x]];
  }
  // The paper: the most common bright value, with the values just below it
  // that its noise spreads into. A scan's paper (240-248 and noisy) is paper,
  // not shading, and turns white; clean paper (255) leaves the tables as they
  // were.
  int paper = 235;
  for (int v = 236; v <= 255; ++v)
    if (hist[v] > hist[paper]) paper = v;
  // With no pixel at 235 or above, this stays 255. Otherwise it walks down while the next darker
  // value has at least 2% of the peak's count: a peak of 10000 pixels needs 200 at each step, and
  // 200 is the lowest value reached.
  int paper_lo = 255;
  if (hist[paper] > 0) {
    paper_lo = paper;
    while (paper_lo > kPaperFloor && static_cast<double>(hist[paper_lo - 1]) >= 0.02 * hist[paper]) --paper_lo;
  }

  // Only mid shades count: black lines and paper are not shading.
  const int top_shade = std::min(234, paper_lo - 1);
  long long shaded = 0;
  // Ties keep the darker value. The peak cannot exceed top_shade, which is below paper_lo, so
  // neither slope further down divides by zero.
  int peak = 60;
  for (int v = 60; v <= top_shade; ++v) {
    shaded += hist[v];
    if (hist[v] > hist[peak]) peak = v;
  }
  // A 1000 x 800 image needs more than 12000 mid-grey pixels to be recoloured; otherwise it is
  // returned unchanged, paper included.
  if (static_cast<double>(shaded) <= 0.015 * img_rgb.rows * img_rgb.cols) return img_rgb;

  // Two linear pieces per channel through (0, 0), (peak, T) and (paper, 255);
  // the paper and anything lighter is white.
  cv::Mat lut(1, 256, CV_8UC3);
  // The table is indexed by each channel's own value, though peak and paper_lo come from the grey
  // histogram, so just a neutral pixel at the peak is sure to land on the target colour. With peak
  // 180, T 220 and paper_lo 240, 90 becomes 110 and 210 becomes 237 (237.5 truncated).
  for (int c = 0; c < 3; ++c) {
    const double T = target[c];
    for (int v = 0; v < 256; ++v) {
      double e;
      if (v == 0) {
        e = 0.0;
      } else if (v == peak) {
        e = T;
      } else if (v >= paper_lo) {
        e = 255.0;
      } else if (v < peak) {
        e = (T - 0.0) / (peak - 0.0) * (v - 0.0) + 0.0;
      } else {
        e = (255.0 - T) / (paper_lo - static_cast<double>(peak)) * (v - peak) + T;
      }
      lut.at<cv::Vec3b>(0, v)[c] = static_cast<std::uint8_t>(std::clamp(e, 0.0, 255.0));
    }
  }
  RgbImage out;
  cv::LUT(img_rgb, lut, out);
  return out;
}

}  // namespace ee
