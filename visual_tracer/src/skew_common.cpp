#include "visual_tracer/skew_common.h"

#include "common/numeric.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdint>

namespace ee::skew_detail {

GrayImage detector_gray(const cv::Mat& img) {
  if (img.channels() == 1) return img;
  GrayImage gray;
  if (img.channels() == 4) {
    cv::cvtColor(img, gray, cv::COLOR_RGBA2GRAY);
  } else {
    cv::cvtColor(img, gray, cv::COLOR_RGB2GRAY);
  }
  return gray;
}

double gray_percentile(const GrayImage& gray, double q) {
  CV_Assert(gray.type() == CV_8UC1 && !gray.empty());
  std::array<std::uint64_t, 256> hist{};
  for (int y = 0; y < gray.rows; ++y) {
    const std::uint8_t* row = gray.ptr<std::uint8_t>(y);
    for (int x = 0; x < gray.cols; ++x) ++hist[row[x]];
  }
  const std::uint64_t n = static_cast<std::uint64_t>(gray.total());
  // The k-th smallest value (0-based) read off the cumulative histogram.
  auto order_stat = [&](std::uint64_t k) {
    std::uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += hist[v];
      if (seen > k) return static_cast<double>(v);
    }
    return 255.0;
  };
  // The two neighbouring ranks of ee::percentile, read off the histogram
  // instead of sorting millions of pixels.
  const double rank = q / 100.0 * static_cast<double>(n - 1);
  const auto lo = static_cast<std::uint64_t>(std::floor(rank));
  const std::uint64_t hi = lo + 1 < n ? lo + 1 : lo;
  const double frac = rank - static_cast<double>(lo);
  const double a = order_stat(lo);
  const double b = order_stat(hi);
  if (a == b || frac == 0.0) return a;
  // Same interpolation as ee::percentile (a + (b - a) * frac).
  return a + (b - a) * frac;
}

GrayImage ink_mask(const GrayImage& gray, int thresh) {
  GrayImage mask;
  cv::threshold(gray, mask, thresh, 255, cv::THRESH_BINARY_INV);
  return mask;
}

double band_angle(double a, double lo, double hi) {
  const double m = std::fabs(a);
  if (lo <= m && m <= hi) return round_half_even(a, 2);
  return 0.0;
}

}  // namespace ee::skew_detail
