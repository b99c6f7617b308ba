#include "visual_tracer/skew_common.h"

#include "common/numeric.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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

namespace {

using Histogram = std::array<std::uint64_t, 256>;

// The linear-interpolation percentile of ee::percentile, read off a histogram
// of n values instead of sorting them.
double histogram_percentile(const Histogram& hist, std::uint64_t n, double q) {
  if (n == 0) return 0.0;
  // The k-th smallest value (0-based) read off the cumulative histogram.
  auto order_stat = [&](std::uint64_t k) {
    std::uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += hist[v];
      if (seen > k) return static_cast<double>(v);
    }
    return 255.0;
  };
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

// Whether one edge line of the ink mask (a row, or a column read with a
// stride) holds a run of at least `len` ink pixels: solid ink touching the
// edge always does, so a page without one needs no further look.
bool edge_run(const std::uint8_t* p, int n, std::ptrdiff_t step, int len) {
  int run = 0;
  for (int i = 0; i < n; ++i, p += step) {
    run = *p ? run + 1 : 0;
    if (run >= len) return true;
  }
  return false;
}

// Sets the pieces of `solid`'s background smaller than `max_px` (holes). They
// are found on blocks of 4 x 4 pixels, a block counting as background when
// any of its pixels is: the page is one piece of millions of pixels, holes
// are specks, and the blocks keep the search to a sixteenth of the image.
void fill_small_holes(GrayImage& solid, double max_px) {
  constexpr int kBlock = 4;
  const int h = solid.rows, w = solid.cols;
  const int bh = (h + kBlock - 1) / kBlock, bw = (w + kBlock - 1) / kBlock;
  GrayImage open_blocks(bh, bw, CV_8UC1, cv::Scalar(0));
  std::vector<std::uint8_t> row_min(static_cast<std::size_t>(w));
  std::uint8_t* const m = row_min.data();
  for (int by = 0; by < bh; ++by) {
    std::fill(row_min.begin(), row_min.end(), std::uint8_t{255});
    for (int y = by * kBlock; y < std::min(h, (by + 1) * kBlock); ++y) {
      const std::uint8_t* p = solid.ptr<std::uint8_t>(y);
      for (int x = 0; x < w; ++x) m[x] = std::min(m[x], p[x]);
    }
    std::uint8_t* out = open_blocks.ptr<std::uint8_t>(by);
    for (int x = 0; x < w; ++x) {
      if (m[x] == 0) out[x / kBlock] = 255;
    }
  }
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(open_blocks, labels, stats, centroids, 4, CV_32S);
  const double max_blocks = max_px / (kBlock * kBlock);
  std::vector<bool> hole(static_cast<std::size_t>(n), false);
  bool any = false;
  for (int i = 1; i < n; ++i) {
    if (stats.at<int>(i, cv::CC_STAT_AREA) < max_blocks) {
      hole[static_cast<std::size_t>(i)] = true;
      any = true;
    }
  }
  if (!any) return;
  for (int by = 0; by < bh; ++by) {
    const int* lab = labels.ptr<int>(by);
    for (int bx = 0; bx < bw; ++bx) {
      if (!hole[static_cast<std::size_t>(lab[bx])]) continue;
      const int x = bx * kBlock, y = by * kBlock;
      solid(cv::Rect(x, y, std::min(kBlock, w - x), std::min(kBlock, h - y))).setTo(255);
    }
  }
}

}  // namespace

double gray_percentile(const GrayImage& gray, double q) {
  CV_Assert(gray.type() == CV_8UC1 && !gray.empty());
  // Four interleaved tables, so runs of equal pixels (paper) do not stall on
  // one counter.
  std::array<std::array<std::uint32_t, 256>, 4> part{};
  Histogram hist{};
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
  return histogram_percentile(hist, static_cast<std::uint64_t>(gray.total()), q);
}

double gray_percentile_outside(const GrayImage& gray, const GrayImage& mask, double q) {
  CV_Assert(gray.type() == CV_8UC1 && mask.type() == CV_8UC1 && gray.size() == mask.size());
  Histogram hist{};
  std::uint64_t n = 0;
  for (int y = 0; y < gray.rows; ++y) {
    const std::uint8_t* row = gray.ptr<std::uint8_t>(y);
    const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
    for (int x = 0; x < gray.cols; ++x) {
      if (m[x] == 0) {
        ++hist[row[x]];
        ++n;
      }
    }
  }
  return histogram_percentile(hist, n, q);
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

int stroke_ink_threshold(double level) { return std::min(205, std::max(140, static_cast<int>(level - 35.0))); }

std::optional<ScannerBorder> find_scanner_border(const GrayImage& gray, int thresh, const BorderOptions& o) {
  const int h = gray.rows, w = gray.cols;
  const int core = o.border_core_px;
  if (h < core || w < core) return std::nullopt;
  const GrayImage ink = ink_mask(gray, thresh);
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(ink.step);
  if (!edge_run(ink.ptr<std::uint8_t>(0), w, 1, core) && !edge_run(ink.ptr<std::uint8_t>(h - 1), w, 1, core) &&
      !edge_run(ink.ptr<std::uint8_t>(0), h, stride, core) &&
      !edge_run(ink.ptr<std::uint8_t>(0) + (w - 1), h, stride, core)) {
    return std::nullopt;
  }

  // Centres of the core squares that fit wholly inside the ink (nothing
  // beyond the image counts as ink, so a thin rule along the edge does not
  // pass for solid).
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(core, core));
  GrayImage cores;
  cv::erode(ink, cores, square, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(cores, labels, stats, centroids, 8, CV_32S);
  // A square touching an edge has its centre r pixels inside it.
  const int r = (core - 1) / 2;
  std::vector<std::uint8_t> at_edge(static_cast<std::size_t>(n), 0);
  bool any = false;
  for (int i = 1; i < n; ++i) {
    const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
    const int x1 = x + stats.at<int>(i, cv::CC_STAT_WIDTH) - 1, y1 = y + stats.at<int>(i, cv::CC_STAT_HEIGHT) - 1;
    if (x <= r || y <= r || x1 >= w - 1 - r || y1 >= h - 1 - r) {
      at_edge[static_cast<std::size_t>(i)] = 255;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  GrayImage solid(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y) {
    const int* lab = labels.ptr<int>(y);
    std::uint8_t* out = solid.ptr<std::uint8_t>(y);
    for (int x = 0; x < w; ++x) out[x] = at_edge[static_cast<std::size_t>(lab[x])];
  }
  // The squares themselves: the solid ink.
  cv::dilate(solid, solid, square);
  // Light specks in it (dust, a photocopy's mottled black) leave small holes,
  // which belong to the border: the page is one piece far larger than these.
  fill_small_holes(solid, static_cast<double>(gray.total()) * o.max_hole_ratio);
  const auto solid_px = static_cast<std::size_t>(cv::countNonZero(solid));
  if (2 * solid_px > gray.total()) return std::nullopt;

  // The page: the box of everything else, found from the outside in.
  auto row_solid = [&](int y) {
    const std::uint8_t* p = solid.ptr<std::uint8_t>(y);
    return std::all_of(p, p + w, [](std::uint8_t v) { return v != 0; });
  };
  auto col_solid = [&](int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      if (solid.ptr<std::uint8_t>(y)[x] == 0) return false;
    }
    return true;
  };
  int top = 0, bottom = h - 1, left = 0, right = w - 1;
  while (top < bottom && row_solid(top)) ++top;
  while (bottom > top && row_solid(bottom)) --bottom;
  while (left < right && col_solid(left, top, bottom)) ++left;
  while (right > left && col_solid(right, top, bottom)) --right;

  ScannerBorder border;
  const int fringe = 2 * o.border_fringe_px + 1;
  cv::dilate(solid, border.paint, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(fringe, fringe)));
  border.page = cv::Rect(left, top, right - left + 1, bottom - top + 1);
  border.page_px = static_cast<double>(gray.total() - solid_px);
  return border;
}

DetectorPage detector_page(const cv::Mat& img) {
  DetectorPage page;
  page.gray = detector_gray(img);
  page.level = gray_percentile(page.gray, 90.0);
  page.area = static_cast<double>(page.gray.total());
  const std::optional<ScannerBorder> border = find_scanner_border(page.gray, stroke_ink_threshold(page.level));
  if (!border) return page;
  // The page's own paper level, then the border painted in it on a copy (the
  // grey view may be the caller's image) of the page's box.
  page.level = gray_percentile_outside(page.gray, border->paint, 90.0);
  GrayImage painted = page.gray(border->page).clone();
  painted.setTo(cv::Scalar(cvRound(page.level)), border->paint(border->page));
  page.gray = painted;
  page.area = border->page_px;
  page.border = true;
  return page;
}

}  // namespace ee::skew_detail
