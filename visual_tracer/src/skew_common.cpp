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
  // Four interleaved tables, so runs of equal pixels (paper) do not stall on
  // one counter.
  std::array<std::array<std::uint32_t, 256>, 4> part{};
  std::array<std::uint64_t, 256> hist{};
  for (int y = 0; y < gray.rows; ++y) {
    const std::uint8_t* row = gray.ptr<std::uint8_t>(y);
    int x = 0;
    for (; x + 4 <= gray.cols; x += 4) {
      ++part[0][row[x]];
      ++part[1][row[x + 1]];
      ++part[2][row[x + 2]];
      ++part[3][row[x + 3]];
    }
    for (; x < gray.cols; ++x) ++part[0][row[x]];
    // Flush before a 32-bit counter could overflow.
    if ((y & 1023) == 1023 || y + 1 == gray.rows) {
      for (auto& p : part) {
        for (int v = 0; v < 256; ++v) hist[v] += p[v];
        p.fill(0);
      }
    }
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
