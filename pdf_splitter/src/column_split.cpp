// Column gutter detection.
//
// The gutter is the x near the middle of the page with the fewest ink pixels.
// Red pixels are never ink here: teachers mark scanned papers with red pens,
// and their ticks and circles often cross the gutter.
#include "pdf_splitter/column_split.h"

#include "common/errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ee {
namespace {

// Grey levels are summed from per-channel products in R, G, B order, exactly
// as 0.299 R + 0.587 G + 0.114 B in double precision; the tables only save the
// multiplications.
struct GreyTables {
  std::array<double, 256> r{}, g{}, b{};
  GreyTables() {
    for (int v = 0; v < 256; ++v) {
      r[v] = 0.299 * v;
      g[v] = 0.587 * v;
      b[v] = 0.114 * v;
    }
  }
};

const GreyTables& grey_tables() {
  static const GreyTables t;
  return t;
}

// Reads pixels of an 8-bit image with 1, 3 or 4 channels as (grey, red ink).
class PixelReader {
 public:
  explicit PixelReader(const cv::Mat& img) : img_(img), t_(grey_tables()) {
    if (img.depth() != CV_8U || (img.channels() != 1 && img.channels() != 3 && img.channels() != 4))
      throw EngineError("Column gutter detection needs an 8-bit grey or RGB image");
    cn_ = img.channels();
  }
  int channels() const { return cn_; }
  const std::uint8_t* row(int y) const { return img_.ptr<std::uint8_t>(y); }
  double grey(const std::uint8_t* px) const {
    if (cn_ == 1) return px[0];
    return t_.r[px[0]] + t_.g[px[1]] + t_.b[px[2]];
  }
  bool red_ink(const std::uint8_t* px) const {
    if (cn_ == 1) return false;
    const double r = px[0], g = px[1], b = px[2];
    return r > 120.0 && r > 1.25 * g && r > 1.25 * b;
  }

 private:
  const cv::Mat& img_;
  const GreyTables& t_;
  int cn_ = 3;
};

// Whether `n` bytes (a multiple of 8) are all 255.
bool all_white(const std::uint8_t* p, std::size_t n) {
  std::uint64_t acc = ~std::uint64_t{0};
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + i, 8);
    acc &= v;
  }
  return acc == ~std::uint64_t{0};
}

// The q-th percentile (0..1) of the grey levels of every pixel, interpolated
// linearly between the two nearest ranks, without sorting every pixel: a fine
// histogram locates the bins that hold the two ranks, and only a bin holding
// different values is gathered and partially sorted.
double grey_percentile(const PixelReader& px, int rows, int cols, double q) {
  constexpr int kSub = 64;  // bins per grey level
  constexpr int kBins = 256 * kSub + 1;
  std::vector<std::size_t> count(kBins, 0);
  std::vector<double> lo_v(kBins, std::numeric_limits<double>::infinity());
  std::vector<double> hi_v(kBins, -std::numeric_limits<double>::infinity());
  const int cn = px.channels();
  auto bin_of = [](double g) { return std::clamp(static_cast<int>(g * kSub), 0, kBins - 1); };
  auto add = [&](double g, std::size_t times) {
    const int b = bin_of(g);
    count[b] += times;
    if (g < lo_v[b]) lo_v[b] = g;
    if (g > hi_v[b]) hi_v[b] = g;
  };
  // Most of a page is paper: runs of white pixels (every byte 255) are
  // counted eight at a time and added to their bin once.
  const std::size_t row_bytes = static_cast<std::size_t>(cols) * static_cast<std::size_t>(cn);
  const std::size_t run_bytes = 8 * static_cast<std::size_t>(cn);
  std::size_t white = 0;
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* p = px.row(y);
    const std::uint8_t* const end = p + row_bytes;
    while (p < end) {
      if (static_cast<std::size_t>(end - p) >= run_bytes && all_white(p, run_bytes)) {
        white += 8;
        p += run_bytes;
        continue;
      }
      const std::uint8_t* const stop = std::min(end, p + run_bytes);
      for (; p < stop; p += cn) add(px.grey(p), 1);
    }
  }
  const std::uint8_t white_px[4] = {255, 255, 255, 255};
  const double white_grey = px.grey(white_px);
  if (white > 0) add(white_grey, white);
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  const double pos = q * static_cast<double>(n - 1);
  const auto lo_rank = static_cast<std::size_t>(std::floor(pos));
  const double frac = pos - static_cast<double>(lo_rank);

  auto value_at_rank = [&](std::size_t rank) {
    std::size_t seen = 0;
    int b = 0;
    for (; b < kBins; ++b) {
      if (rank < seen + count[b]) break;
      seen += count[b];
    }
    if (lo_v[b] == hi_v[b]) return lo_v[b];
    std::vector<double> vals;
    vals.reserve(count[b]);
    // White runs hold nothing of another bin than white's.
    const bool skip_white = bin_of(white_grey) != b;
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* p = px.row(y);
      const std::uint8_t* const end = p + row_bytes;
      while (p < end) {
        if (skip_white && static_cast<std::size_t>(end - p) >= run_bytes && all_white(p, run_bytes)) {
          p += run_bytes;
          continue;
        }
        const std::uint8_t* const stop = std::min(end, p + run_bytes);
        for (; p < stop; p += cn) {
          const double g = px.grey(p);
          if (bin_of(g) == b) vals.push_back(g);
        }
      }
    }
    const auto k = static_cast<std::ptrdiff_t>(rank - seen);
    std::nth_element(vals.begin(), vals.begin() + k, vals.end());
    return vals[static_cast<std::size_t>(k)];
  };

  const double a = value_at_rank(lo_rank);
  if (lo_rank + 1 >= n || frac == 0.0) return a;
  const double b = value_at_rank(lo_rank + 1);
  return a + (b - a) * frac;
}

}  // namespace

int detect_column_split_x(const cv::Mat& page_image_np) {
  const cv::Mat& img = page_image_np;
  const int w = img.cols, h = img.rows;
  const int search_start = static_cast<int>(w * 0.45);
  const int search_end = static_cast<int>(w * 0.55);
  const int band = search_end - search_start;
  if (img.empty() || band <= 0)
    throw EngineError("Cannot find the column gutter: the image is too narrow (" + std::to_string(w) +
                      " pixels wide)");
  PixelReader px(img);

  const double bg_val = grey_percentile(px, h, w, 0.95);
  const double ink_threshold = std::min(215.0, std::max(120.0, bg_val - 35.0));

  // Ink pixels of every band column.
  std::vector<long long> counts(static_cast<std::size_t>(band), 0);
  const int cn = px.channels();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = px.row(y) + static_cast<std::ptrdiff_t>(search_start) * cn;
    for (int j = 0; j < band; ++j, p += cn)
      if (px.grey(p) < ink_threshold && !px.red_ink(p)) ++counts[static_cast<std::size_t>(j)];
  }

  // Moving mean of k columns over the band extended by copies of its end
  // values; the window starting at extended position j gives smoothed[j].
  const int k = std::max(5, static_cast<int>(w * 0.015));
  const int pad = k / 2;
  std::vector<long long> ext;
  ext.reserve(static_cast<std::size_t>(band + 2 * pad));
  ext.insert(ext.end(), static_cast<std::size_t>(pad), counts.front());
  ext.insert(ext.end(), counts.begin(), counts.end());
  ext.insert(ext.end(), static_cast<std::size_t>(pad), counts.back());

  std::vector<double> smoothed(static_cast<std::size_t>(band));
  long long window = 0;
  for (int i = 0; i < k; ++i) window += ext[static_cast<std::size_t>(i)];
  for (int j = 0; j < band; ++j) {
    // Integer window sums are exact, so equal windows give equal means.
    smoothed[static_cast<std::size_t>(j)] = static_cast<double>(window) / k;
    if (j + 1 < band)
      window += ext[static_cast<std::size_t>(j + k)] - ext[static_cast<std::size_t>(j)];
  }

  const double max_smoothed = *std::max_element(smoothed.begin(), smoothed.end());
  const int center_idx = w / 2 - search_start;
  const double unit = std::max(1.0, w * 0.05);
  const double weight = max_smoothed * 0.35 + 1.0;
  int valley = 0;
  double best = std::numeric_limits<double>::infinity();
  for (int j = 0; j < band; ++j) {
    const double dist = std::abs(j - center_idx) / unit;
    const double cost = smoothed[static_cast<std::size_t>(j)] + dist * dist * weight;
    if (cost < best) {  // strict: the first of equal costs wins
      best = cost;
      valley = j;
    }
  }
  const int split_x = search_start + valley;
  return std::max(static_cast<int>(w * 0.485), std::min(static_cast<int>(w * 0.515), split_x));
}

}  // namespace ee
