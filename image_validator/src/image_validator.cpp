/*
 * Decides whether a raster image is usable as a figure and measures it. A path is decoded and an
 * in-memory matrix is converted to 8-bit RGB, then both go through the same checks in a fixed
 * order: size, aspect ratio, ink share, contrast. The first check that fails throws
 * ImageIntegrityError, so later ones can rely on the earlier ones having passed. An image that
 * passes them all gets a report with rounded figures.
 */
#include "image_validator/image_validator.h"

#include "common/files.h"
#include "common/image_io.h"
#include "common/numeric.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace ee {
namespace {

// printf-style fixed decimals, rounding the exact binary value.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

RgbImage as_rgb8(const cv::Mat& image) {
  // An empty matrix skips the conversions, which would fail on it, and is left for the size check
  // to refuse as 0x0.
  if (image.empty()) return image;
  cv::Mat m = image;
  if (m.depth() != CV_8U) {
    cv::Mat scaled;
    // Dividing by 257 maps 65535 to 255. Other depths keep their values, rounded and clamped to
    // 0..255. The result goes into a new matrix, so the caller's pixels stay untouched.
    const double scale = m.depth() == CV_16U || m.depth() == CV_16S ? 1.0 / 257.0 : 1.0;
    m.convertTo(scaled, CV_8U, scale);
    m = scaled;
  }
  if (m.channels() == 3) return m;
  cv::Mat rgb;
  if (m.channels() == 1) {
    cv::cvtColor(m, rgb, cv::COLOR_GRAY2RGB);
  } else if (m.channels() == 4) {
    // Alpha is dropped and not blended, so a fully transparent pixel still counts with its stored
    // colour.
    cv::cvtColor(m, rgb, cv::COLOR_RGBA2RGB);
  } else {
    throw EngineError("Unsupported image with " + std::to_string(m.channels()) + " channels");
  }
  return rgb;
}

// Counts distinct colours with one bit for each of the 2^24 possible values, a 2 MiB table however
// large the image. Colour 65 lands in word 1, bit 1. It runs only to word the blank-image message.
long long count_unique_colors(const RgbImage& img) {
  std::vector<std::uint64_t> seen((std::size_t(1) << 24) / 64, 0);
  long long n = 0;
  for (int y = 0; y < img.rows; ++y) {
    const std::uint8_t* p = img.ptr<std::uint8_t>(y);
    for (int x = 0; x < img.cols; ++x, p += 3) {
      const std::uint32_t c = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
      const std::uint64_t bit = std::uint64_t(1) << (c & 63);
      if (!(seen[c >> 6] & bit)) {
        seen[c >> 6] |= bit;
        ++n;
      }
    }
  }
  return n;
}

// Expects 8-bit pixels with three channels, since the loops step three bytes at a time.
IntegrityReport validate_rgb(const RgbImage& img, const std::string& label, const IntegrityOptions& o) {
  const int w = img.cols, h = img.rows;
  if (w < o.min_width || h < o.min_height) {
    throw ImageIntegrityError("[FAIL: TOO_SMALL] Size is " + std::to_string(w) + "x" + std::to_string(h) +
                              " px (Minimum: " + std::to_string(o.min_width) + "x" +
                              std::to_string(o.min_height) + ")");
  }

  // The divisors are held at 1 or more because a caller may set the minimum sizes to 0. A 500x20
  // image gives exactly 25 and passes the test below; 501x20 does not.
  const double aspect =
      std::max(static_cast<double>(w) / std::max(1, h), static_cast<double>(h) / std::max(1, w));
  if (aspect > 25.0) {
    throw ImageIntegrityError("[FAIL: EXTREME_DISTORTION] Aspect ratio 1:" + fixed(aspect, 1) + " (" +
                              std::to_string(w) + "x" + std::to_string(h) + " px)");
  }

  // One pass gathers the ink count and the histogram of all channel values.
  std::array<long long, 256> hist{};
  long long ink = 0;
  const int t = o.bg_thresh;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = img.ptr<std::uint8_t>(y);
    for (int x = 0; x < w; ++x, p += 3) {
      ++hist[p[0]];
      ++hist[p[1]];
      ++hist[p[2]];
      ink += (p[0] < t || p[1] < t || p[2] < t);
    }
  }
  const long long total = static_cast<long long>(w) * h;
  const double ink_ratio = static_cast<double>(ink) / static_cast<double>(std::max(1LL, total));
  // With the default share, a 100x100 image needs 30 ink pixels. The separate zero test still
  // refuses an image without ink when min_ink_ratio is 0, and it also stops one with no pixels
  // before the division by n.
  if (ink == 0 || ink_ratio < o.min_ink_ratio) {
    throw ImageIntegrityError("[FAIL: PURE_WHITE_OR_BLANK_IMAGE] Ink ratio: " + fixed(ink_ratio * 100, 3) +
                              "% (Min required: " + fixed(o.min_ink_ratio * 100, 1) +
                              "%), Ink pixels: " + std::to_string(ink) + "/" + std::to_string(total) +
                              ", Unique colors: " + std::to_string(count_unique_colors(img)) + " (" + label +
                              ")");
  }

  // Population standard deviation of every channel value, in two passes over
  // the histogram (exact sums, no cancellation).
  const double n = static_cast<double>(total) * 3.0;
  double sum = 0.0;
  for (int v = 0; v < 256; ++v) sum += static_cast<double>(hist[v]) * v;
  const double mean = sum / n;
  double sq = 0.0;
  // The spread is taken over all channel values together, so colour counts as contrast: solid pure
  // red gives about 120.2, while an even mix of greys 100 and 104 gives 2 and is refused.
  for (int v = 0; v < 256; ++v) sq += static_cast<double>(hist[v]) * (v - mean) * (v - mean);
  const double std_dev = std::sqrt(sq / n);
  if (std_dev < 3.0) throw ImageIntegrityError("[FAIL: LOW_CONTRAST] Std dev: " + fixed(std_dev, 2));

  // The checks above used the unrounded values; rounding happens only for the report. status keeps
  // its default, as a failure never gets this far.
  IntegrityReport r;
  r.width = w;
  r.height = h;
  r.ink_pixels = ink;
  r.total_pixels = total;
  r.ink_ratio_pct = round_half_even(ink_ratio * 100, 3);
  r.std_dev = round_half_even(std_dev, 2);
  r.aspect_ratio = round_half_even(aspect, 2);
  return r;
}

}  // namespace

IntegrityReport validate_image_physical_integrity(const std::string& image_path, const IntegrityOptions& opts) {
  // Tested before decoding so that a missing file gets its own tag instead of a decoder error.
  if (!path_exists(image_path)) throw ImageIntegrityError("[FAIL: FILE_NOT_FOUND] " + image_path);
  return validate_rgb(decode_image_file(image_path), image_path, opts);
}

IntegrityReport validate_image_physical_integrity(const cv::Mat& image, const IntegrityOptions& opts) {
  return validate_rgb(as_rgb8(image), kInMemoryImageLabel, opts);
}

}  // namespace ee
