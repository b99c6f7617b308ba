#include "visual_tracer/ink_pieces.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <utility>

namespace ee {
namespace {

bool is_ink(const std::uint8_t* p, int t) { return p[0] < t || p[1] < t || p[2] < t; }

int find_root(std::vector<int>& parent, int a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

// The box and pixel count of a piece as it grows: inclusive corners.
struct Extent {
  int x0, y0, x1, y1;
  long long area;
  void add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ++area;
  }
  void add(const Extent& e) {
    x0 = std::min(x0, e.x0), y0 = std::min(y0, e.y0), x1 = std::max(x1, e.x1), y1 = std::max(y1, e.y1);
    area += e.area;
  }
};

}  // namespace

InkPieces::InkPieces(const RgbImage& page, int t, int speck_area)
    : page_(page), t_(t), speck_(speck_area), W_(page.cols), H_(page.rows) {}

void InkPieces::cover(int x0, int y0, int x1, int y1) {
  x0 = std::clamp(x0, 0, W_), x1 = std::clamp(x1, 0, W_);
  y0 = std::clamp(y0, 0, H_), y1 = std::clamp(y1, 0, H_);
  if (x1 <= x0 || y1 <= y0) return;
  const int wx1 = win_.x + win_.width, wy1 = win_.y + win_.height;
  if (!win_.empty() && x0 >= win_.x && y0 >= win_.y && x1 <= wx1 && y1 <= wy1) return;
  const int gx = std::max(32, W_ / 16), gy = std::max(32, H_ / 16);
  if (!win_.empty()) {
    // Grown with room to spare on the sides asked for, so that the reads
    // that follow seldom make it grow again.
    x0 = x0 < win_.x ? x0 - gx : win_.x;
    y0 = y0 < win_.y ? y0 - gy : win_.y;
    x1 = x1 > wx1 ? x1 + gx : wx1;
    y1 = y1 > wy1 ? y1 + gy : wy1;
  }
  // A strip left at the page's edge would only be asked for next.
  x0 = x0 <= gx ? 0 : x0, y0 = y0 <= gy ? 0 : y0;
  x1 = x1 >= W_ - gx ? W_ : x1, y1 = y1 >= H_ - gy ? H_ : y1;
  label_window(on_blank_lines(cv::Rect(x0, y0, x1 - x0, y1 - y0)));
}

bool InkPieces::crossed_much(const cv::Rect& r) const {
  // Ink along the edges that lie inside the page, against their length.
  long long ink = 0, n = 0;
  auto count = [&](int x, int y) {
    ink += is_ink(page_.ptr<std::uint8_t>(y) + 3 * static_cast<std::ptrdiff_t>(x), t_);
    ++n;
  };
  const int x1 = r.x + r.width, y1 = r.y + r.height;
  for (int x = r.x; x < x1; ++x) {
    if (r.y > 0) count(x, r.y);
    if (y1 < H_) count(x, y1 - 1);
  }
  for (int y = r.y; y < y1; ++y) {
    if (r.x > 0) count(r.x, y);
    if (x1 < W_) count(x1 - 1, y);
  }
  return n > 0 && ink > n / 4;
}

cv::Rect InkPieces::on_blank_lines(cv::Rect r) const {
  // A little further out, where a row or column of the window is paper, no
  // piece crosses the edge and none needs following beyond it.
  const int reach = std::max(8, std::min(W_, H_) / 64);
  auto blank_row = [&](int y, int x0, int x1) {
    const std::uint8_t* p = page_.ptr<std::uint8_t>(y) + 3 * static_cast<std::ptrdiff_t>(x0);
    for (int x = x0; x < x1; ++x, p += 3)
      if (is_ink(p, t_)) return false;
    return true;
  };
  auto blank_col = [&](int x, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      if (is_ink(page_.ptr<std::uint8_t>(y) + 3 * static_cast<std::ptrdiff_t>(x), t_)) return false;
    return true;
  };
  int x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  for (int y = y0, k = 0; y > 0 && k <= reach; --y, ++k)
    if (blank_row(y, x0, x1)) {
      y0 = y;
      break;
    }
  for (int y = y1 - 1, k = 0; y < H_ - 1 && k <= reach; ++y, ++k)
    if (blank_row(y, x0, x1)) {
      y1 = y + 1;
      break;
    }
  for (int x = x0, k = 0; x > 0 && k <= reach; --x, ++k)
    if (blank_col(x, y0, y1)) {
      x0 = x;
      break;
    }
  for (int x = x1 - 1, k = 0; x < W_ - 1 && k <= reach; ++x, ++k)
    if (blank_col(x, y0, y1)) {
      x1 = x + 1;
      break;
    }
  return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

void InkPieces::label_window(const cv::Rect& asked) {
  // A window whose edges run through ink for much of their length (paper
  // darker than the ink threshold, a picture across them) would have most of
  // the page followed beyond it: the whole page is labelled then.
  const cv::Rect win = crossed_much(asked) ? cv::Rect(0, 0, W_, H_) : asked;
  win_ = win;
  const int ww = win.width, wh = win.height;
  // Ink is a pixel with a channel below t: not all three at t or above.
  cv::Mat raw;
  if (t_ <= 0) {
    raw = cv::Mat::zeros(wh, ww, CV_8U);
  } else if (t_ > 255) {
    raw = cv::Mat::ones(wh, ww, CV_8U);
  } else {
    cv::Mat paper;
    cv::inRange(page_(win), cv::Scalar::all(t_), cv::Scalar::all(255), paper);
    cv::compare(paper, 0, raw, cv::CMP_EQ);
    cv::bitwise_and(raw, cv::Scalar::all(1), raw);
  }
  cv::Mat stats, centroids;
  const int n = cv::connectedComponentsWithStats(raw, labels_, stats, centroids, 8, CV_32S);
  std::vector<Extent> ext(static_cast<std::size_t>(n));
  for (int l = 1; l < n; ++l) {
    const int x = stats.at<int>(l, cv::CC_STAT_LEFT) + win.x, y = stats.at<int>(l, cv::CC_STAT_TOP) + win.y;
    ext[l] = {x, y, x + stats.at<int>(l, cv::CC_STAT_WIDTH) - 1, y + stats.at<int>(l, cv::CC_STAT_HEIGHT) - 1,
              stats.at<int>(l, cv::CC_STAT_AREA)};
  }
  std::vector<int> parent(static_cast<std::size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  bool merged = false;

  // Pieces that reach an edge of the window inside the page go on beyond it:
  // they are followed over the page's ink outside the window, pixel by pixel,
  // and pieces that meet out there become one.
  const int wx1 = win.x + ww, wy1 = win.y + wh;
  const bool open_left = win.x > 0, open_right = wx1 < W_, open_top = win.y > 0, open_bottom = wy1 < H_;
  if (open_left || open_right || open_top || open_bottom) {
    auto inside = [&](int x, int y) { return x >= win.x && x < wx1 && y >= win.y && y < wy1; };
    auto ink_at = [&](int x, int y) { return is_ink(page_.ptr<std::uint8_t>(y) + 3 * static_cast<std::ptrdiff_t>(x), t_); };
    // Where pieces leave the window: a label on the edge and an ink pixel
    // beside it outside.
    struct Exit {
      int l, x, y;
    };
    std::vector<Exit> exits;
    auto from_border = [&](int x, int y) {
      const int l = labels_.at<int>(y - win.y, x - win.x);
      if (l == 0) return;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= W_ || ny >= H_ || inside(nx, ny)) continue;
          if (ink_at(nx, ny)) exits.push_back({l, nx, ny});
        }
    };
    for (int y = win.y; y < wy1; ++y) {
      if (open_left) from_border(win.x, y);
      if (open_right) from_border(wx1 - 1, y);
    }
    for (int x = win.x; x < wx1; ++x) {
      if (open_top) from_border(x, win.y);
      if (open_bottom) from_border(x, wy1 - 1);
    }
    if (!exits.empty()) {
      // One bit per page pixel: outside pixels already followed.
      std::vector<std::uint64_t> seen((static_cast<std::size_t>(W_) * H_ + 63) / 64, 0);
      auto test_and_set = [&](int x, int y) {
        const std::size_t i = static_cast<std::size_t>(y) * W_ + x;
        const std::uint64_t bit = std::uint64_t{1} << (i & 63);
        if (seen[i >> 6] & bit) return true;
        seen[i >> 6] |= bit;
        return false;
      };
      std::vector<std::pair<int, int>> todo;
      // Following pixel by pixel pays while little ink lies out there; when
      // much does (paper darker than the ink threshold, a large picture),
      // labelling the whole page is the cheaper way to the same pieces.
      const long long budget = std::max<long long>(65536, static_cast<long long>(ww) * wh / 4);
      long long followed = 0;
      for (const Exit& e : exits) {
        if (test_and_set(e.x, e.y)) continue;
        todo.emplace_back(e.x, e.y);
        while (!todo.empty()) {
          if (++followed > budget) {
            label_window(cv::Rect(0, 0, W_, H_));
            return;
          }
          const auto [x, y] = todo.back();
          todo.pop_back();
          ext[e.l].add(x, y);
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if (nx < 0 || ny < 0 || nx >= W_ || ny >= H_ || (dx == 0 && dy == 0)) continue;
              if (inside(nx, ny)) {
                const int q = labels_.at<int>(ny - win.y, nx - win.x);
                if (q == 0) continue;
                const int a = find_root(parent, e.l), b = find_root(parent, q);
                if (a != b) {
                  parent[std::max(a, b)] = std::min(a, b);
                  merged = true;
                }
              } else if (ink_at(nx, ny) && !test_and_set(nx, ny)) {
                todo.emplace_back(nx, ny);
              }
            }
        }
      }
    }
  }

  // One piece per set of labels that met, numbered in the order of their
  // first label.
  std::vector<int> id(static_cast<std::size_t>(n), 0);
  pieces_.assign(1, InkPiece{});
  std::vector<Extent> total;
  for (int l = 1; l < n; ++l) {
    const int r = find_root(parent, l);
    if (r == l) {
      id[l] = static_cast<int>(pieces_.size());
      pieces_.emplace_back();
      total.push_back(ext[l]);
    } else {
      id[l] = id[r];
      total[static_cast<std::size_t>(id[l] - 1)].add(ext[l]);
    }
  }
  for (std::size_t k = 0; k < total.size(); ++k) {
    const Extent& e = total[k];
    pieces_[k + 1] = {e.x0, e.y0, e.x1 - e.x0 + 1, e.y1 - e.y0 + 1, e.area};
  }
  if (merged) {
    for (int y = 0; y < wh; ++y) {
      int* lab = labels_.ptr<int>(y);
      for (int x = 0; x < ww; ++x) lab[x] = id[lab[x]];
    }
  }
  // The mask is the ink without the specks, cleared over their boxes.
  mask_ = raw;
  for (std::size_t k = 1; k < pieces_.size(); ++k) {
    const InkPiece& p = pieces_[k];
    if (p.area >= speck_) continue;
    const int l = static_cast<int>(k);
    const int ya = std::max(p.y, win.y), yb = std::min(p.y + p.h, wy1);
    const int xa = std::max(p.x, win.x), xb = std::min(p.x + p.w, wx1);
    for (int y = ya; y < yb; ++y) {
      const int* lab = labels_.ptr<int>(y - win.y);
      std::uint8_t* m = mask_.ptr<std::uint8_t>(y - win.y);
      for (int x = xa; x < xb; ++x)
        if (lab[x - win.x] == l) m[x - win.x] = 0;
    }
  }
}

}  // namespace ee
