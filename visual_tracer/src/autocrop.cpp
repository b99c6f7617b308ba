#include "visual_tracer/autocrop.h"

#include "common/image_io.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ee {
namespace {

// One 8-connected piece of ink: its bounding box (x1, y1 exclusive) and its
// pixel count.
struct Blob {
  int x0, y0, x1, y1;
  long long area;
};

// A horizontal run of ink pixels [x0, x1) of one row, with the piece it
// belongs to.
struct Run {
  int x0, x1;
  int blob;
};

// Union-find over the pieces found so far; a merged piece keeps its stats
// at its root.
struct Blobs {
  std::vector<Blob> stats;
  std::vector<int> parent;

  int make(int y, int x0, int x1) {
    parent.push_back(int(stats.size()));
    stats.push_back({x0, y, x1, y + 1, x1 - x0});
    return parent.back();
  }
  int root(int i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  int join(int a, int b) {
    a = root(a), b = root(b);
    if (a == b) return a;
    if (b < a) std::swap(a, b);
    parent[b] = a;
    Blob& s = stats[a];
    const Blob& t = stats[b];
    s.x0 = std::min(s.x0, t.x0), s.y0 = std::min(s.y0, t.y0);
    s.x1 = std::max(s.x1, t.x1), s.y1 = std::max(s.y1, t.y1);
    s.area += t.area;
    return a;
  }
};

// The ink runs of one row: pixels with any channel below `t`. Paper is
// skipped sixteen pixels at a time, which is most of a figure crop.
void find_runs(const std::uint8_t* p, int iw, int t, std::vector<Run>& out) {
  out.clear();
  int x = 0, start = -1;
  while (x < iw) {
    const int n = std::min(16, iw - x);
    if (start < 0 && n == 16) {
      std::uint8_t m = 255;
      for (int k = 0; k < 48; ++k) m = std::min(m, p[3 * x + k]);
      if (m >= t) {
        x += 16;
        continue;
      }
    }
    for (const int end = x + n; x < end; ++x) {
      const bool inked = std::min({p[3 * x], p[3 * x + 1], p[3 * x + 2]}) < t;
      if (inked && start < 0) start = x;
      if (!inked && start >= 0) {
        out.push_back({start, x, -1});
        start = -1;
      }
    }
  }
  if (start >= 0) out.push_back({start, iw, -1});
}

// The 8-connected pieces of ink of the image, in no particular order. Runs
// of neighbouring rows belong together when they overlap or touch at a
// corner; only the runs of two rows are held at a time, so the cost follows
// the ink, not the image size, and no label image is made.
std::vector<Blob> find_blobs(const RgbImage& work, int t) {
  Blobs blobs;
  std::vector<Run> prev, cur;
  for (int y = 0; y < work.rows; ++y) {
    find_runs(work.ptr<std::uint8_t>(y), work.cols, t, cur);
    std::size_t j = 0;  // first run of the row above that may still touch
    for (Run& r : cur) {
      while (j < prev.size() && prev[j].x1 < r.x0) ++j;
      for (std::size_t k = j; k < prev.size() && prev[k].x0 <= r.x1; ++k) {
        if (r.blob < 0) {
          r.blob = blobs.root(prev[k].blob);
          Blob& s = blobs.stats[r.blob];
          s.x0 = std::min(s.x0, r.x0), s.x1 = std::max(s.x1, r.x1), s.y1 = y + 1;
          s.area += r.x1 - r.x0;
        } else {
          r.blob = blobs.join(r.blob, prev[k].blob);
        }
      }
      if (r.blob < 0) r.blob = blobs.make(y, r.x0, r.x1);
    }
    std::swap(prev, cur);
  }
  std::vector<Blob> out;
  for (int i = 0; i < int(blobs.parent.size()); ++i)
    if (blobs.parent[i] == i) out.push_back(blobs.stats[i]);
  return out;
}

// The rectangle of `work` that the trim keeps; none when the image is left
// as it is (too small, no ink, nothing but specks and rules).
std::optional<cv::Rect> kept_rect(const RgbImage& work, const AutocropOptions& opts) {
  const int ih = work.rows, iw = work.cols;
  if (ih < 15 || iw < 15) return std::nullopt;

  const int top = std::max(10, opts.padding_px + 2);
  const int bottom = std::max(16, opts.padding_px + 8);
  const int side = std::max(10, opts.padding_px + 2);

  // Ink: any channel below the threshold, in pieces joined at edges and
  // corners. One pass on one thread: a crop is a few megapixels of mostly
  // paper, far less than starting worker threads costs.
  const std::vector<Blob> pieces = find_blobs(work, opts.bg_thresh);
  if (pieces.empty()) return std::nullopt;

  const int bv = std::max(25, static_cast<int>(0.1 * ih));
  const int bh = std::max(25, static_cast<int>(0.1 * iw));
  bool any = false;
  int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
  for (const Blob& b : pieces) {
    const int x = b.x0, y = b.y0, w = b.x1 - b.x0, h = b.y1 - b.y0;
    // Specks.
    if (b.area < 4) continue;
    // Tall hairline slivers: scan edges, column rules.
    if (h >= 0.7 * ih && w <= 4) continue;
    const bool touches_top = y <= bv;
    const bool touches_bottom = y + h >= ih - bv;
    const bool touches_left = x <= bh;
    const bool touches_right = x + w >= iw - bh;
    // Thin rules of the surrounding page in the outer band.
    if ((touches_top || touches_bottom) && h <= 5 && w >= 0.25 * iw) continue;
    if ((touches_left || touches_right) && w <= 5 && h >= 0.25 * ih) continue;
    if (!any) {
      X0 = x, Y0 = y, X1 = x + w, Y1 = y + h;
      any = true;
    } else {
      X0 = std::min(X0, x);
      Y0 = std::min(Y0, y);
      X1 = std::max(X1, x + w);
      Y1 = std::max(Y1, y + h);
    }
  }
  if (!any) return std::nullopt;

  const int y0 = std::max(0, Y0 - top);
  const int y1 = std::min(ih, Y1 + bottom);
  const int x0 = std::max(0, X0 - side);
  const int x1 = std::min(iw, X1 + side);
  return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

// Trims the working image (owned by this call) and returns a copy of the kept
// rectangle, or the working image itself when nothing is trimmed.
RgbImage trim_working_image(const RgbImage& work, const AutocropOptions& opts) {
  const std::optional<cv::Rect> r = kept_rect(work, opts);
  if (!r) return work;
  return work(*r).clone();
}

}  // namespace

RgbImage snug_diagram_autocrop(const RgbImage& img, const AutocropOptions& opts) {
  // The trim only reads its working image, so the caller's image serves as
  // it; what is returned is always a copy.
  const std::optional<cv::Rect> r = kept_rect(img, opts);
  return r ? img(*r).clone() : img.clone();
}

cv::Rect snug_diagram_autocrop_rect(const RgbImage& img, const AutocropOptions& opts) {
  return kept_rect(img, opts).value_or(cv::Rect(0, 0, img.cols, img.rows));
}

RgbImage snug_diagram_autocrop_decoded(const cv::Mat& decoded, const AutocropOptions& opts) {
  return trim_working_image(to_rgb_from_decoded(decoded), opts);
}

RgbImage snug_diagram_autocrop(const std::string& path, const AutocropOptions& opts) {
  return trim_working_image(decode_image_file(path), opts);
}

}  // namespace ee
