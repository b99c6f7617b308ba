// Snapper stage: the walls that keep question text, neighbour tables and frame
// strokes out of the figure's box.
#include "text_snap_stages.h"

#include "common/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <string_view>

namespace ee::snap {
namespace {

// Markers of the question stem when they stand below the figure.
constexpr std::array<std::string_view, 6> kStemMarkers = {"①", "②", "<보기>", "보기", "구하시오", "답하시오"};

template <std::size_t N>
bool contains_any(const std::string& t, const std::array<std::string_view, N>& needles) {
  for (std::string_view n : needles)
    if (contains(t, n)) return true;
  return false;
}

bool is_large(const Frame& f, const PdfRect& r) { return r.width() >= 0.65 * f.col_w && r.height() >= 30.0; }

}  // namespace

std::optional<double> left_table_edge(const Frame& f, const std::vector<PdfRect>& drawings) {
  const double band_y0 = std::max(0.0, f.gy0 - 30.0);
  const double band_y1 = std::min(f.ph, f.gy1 + 30.0);
  std::optional<double> h_max, v_max;
  int h_count = 0;
  for (const PdfRect& r : drawings) {
    if (!(r.x0 >= f.col_x0 - 5.0 && r.x1 <= f.gx0 + 10.0 && band_y0 <= r.y1 && r.y0 <= band_y1)) continue;
    if (r.height() <= 3.0 && r.width() >= 20.0) {
      ++h_count;
      h_max = h_max ? std::max(*h_max, r.x1) : r.x1;
    } else if (r.width() <= 3.0 && r.height() >= 12.0) {
      v_max = v_max ? std::max(*v_max, r.x1) : r.x1;
    }
  }
  if (h_max && v_max) return std::max(*h_max, *v_max);
  if (h_count >= 2) return h_max;
  return std::nullopt;
}

std::vector<LineBox> closed_line_boxes(const std::vector<PdfRect>& drawings) {
  // A line is at most this thick; its ends may stop this short of a corner
  // (rounded corners, strokes that do not quite meet).
  constexpr double kThin = 3.0;
  constexpr double kCorner = 6.0;
  // Sides shorter than a frame may be are ticks and cell rules.
  constexpr double kMinSide = 30.0;
  // A top or bottom edge may be broken (a title set into it), but it covers
  // at least this share of the box's width.
  constexpr double kMinCover = 0.5;
  constexpr double kMaxGap = 0.35;

  std::vector<std::size_t> sides, edges;
  for (std::size_t i = 0; i < drawings.size(); ++i) {
    const PdfRect& r = drawings[i];
    if (r.x1 - r.x0 <= kThin && r.y1 - r.y0 >= kMinSide) sides.push_back(i);
    if (r.y1 - r.y0 <= kThin && r.x1 - r.x0 > kThin) edges.push_back(i);
  }

  // The lines at height y that join x0 and x1, as their bounding box.
  auto edge_at = [&](double y, double x0, double x1) -> std::optional<PdfRect> {
    std::vector<std::pair<double, double>> runs;
    std::optional<PdfRect> hull;
    for (std::size_t i : edges) {
      const PdfRect& e = drawings[i];
      if (std::abs((e.y0 + e.y1) / 2.0 - y) > kCorner) continue;
      if (e.x0 < x0 - kCorner || e.x1 > x1 + kCorner) continue;
      runs.emplace_back(std::max(e.x0, x0), std::min(e.x1, x1));
      hull = hull ? PdfRect(std::min(hull->x0, e.x0), std::min(hull->y0, e.y0), std::max(hull->x1, e.x1),
                            std::max(hull->y1, e.y1))
                  : e;
    }
    if (runs.empty()) return std::nullopt;
    std::sort(runs.begin(), runs.end());
    if (runs.front().first > x0 + kCorner) return std::nullopt;
    double covered = 0, end = x0, widest_gap = 0;
    for (const auto& [a, b] : runs) {
      widest_gap = std::max(widest_gap, a - end);
      const double from = std::max(a, end);
      if (b > from) covered += b - from;
      end = std::max(end, b);
    }
    if (end < x1 - kCorner || covered < kMinCover * (x1 - x0) || widest_gap > kMaxGap * (x1 - x0))
      return std::nullopt;
    return hull;
  };

  std::vector<LineBox> boxes;
  for (std::size_t a = 0; a < sides.size(); ++a) {
    for (std::size_t b = a + 1; b < sides.size(); ++b) {
      const PdfRect& p = drawings[sides[a]];
      const PdfRect& q = drawings[sides[b]];
      const PdfRect& l = p.x0 <= q.x0 ? p : q;
      const PdfRect& r = p.x0 <= q.x0 ? q : p;
      if (r.x0 - l.x1 <= kThin) continue;  // the same side, or two strokes of it
      if (std::abs(l.y0 - r.y0) > kCorner || std::abs(l.y1 - r.y1) > kCorner) continue;
      const double top = std::min(l.y0, r.y0), bot = std::max(l.y1, r.y1);
      // A side of the same height between them: two boxes side by side (a
      // table beside a graph), not one frame.
      const bool parted = std::any_of(sides.begin(), sides.end(), [&](std::size_t i) {
        const PdfRect& m = drawings[i];
        return m.x0 > l.x1 + kThin && m.x1 < r.x0 - kThin && std::abs(m.y0 - top) <= kCorner &&
               std::abs(m.y1 - bot) <= kCorner;
      });
      if (parted) continue;
      const double x0 = (l.x0 + l.x1) / 2.0, x1 = (r.x0 + r.x1) / 2.0;
      const std::optional<PdfRect> top_edge = edge_at(top, x0, x1);
      const std::optional<PdfRect> bot_edge = edge_at(bot, x0, x1);
      if (!top_edge || !bot_edge) continue;
      const PdfRect box(std::min({l.x0, top_edge->x0, bot_edge->x0}), std::min(top, top_edge->y0),
                        std::max({r.x1, top_edge->x1, bot_edge->x1}), std::max(bot, bot_edge->y1));
      const bool seen = std::any_of(boxes.begin(), boxes.end(), [&](const LineBox& k) {
        return std::abs(k.r.x0 - box.x0) < 0.5 && std::abs(k.r.y0 - box.y0) < 0.5 && std::abs(k.r.x1 - box.x1) < 0.5 &&
               std::abs(k.r.y1 - box.y1) < 0.5;
      });
      if (!seen) boxes.push_back({box, std::min(sides[a], sides[b])});
    }
  }
  return boxes;
}

std::optional<PdfRect> enclosing_frame(const Frame& f, const std::vector<PdfRect>& drawings) {
  auto frames = [&](const PdfRect& r) {
    return is_large(f, r) && r.x0 >= f.col_x0 - 10.0 && r.x1 <= f.col_x1 + 10.0 && r.x0 <= f.gx0 + 10.0 &&
           r.x1 >= f.gx1 - 10.0 && r.y0 <= f.gy0 + 10.0 && r.y1 >= f.gy1 - 10.0;
  };
  // Drawn rectangles and boxes of four lines alike, the first painted first.
  std::optional<std::size_t> best;
  std::optional<PdfRect> found;
  for (std::size_t i = 0; i < drawings.size(); ++i) {
    if (frames(drawings[i])) {
      best = i;
      found = drawings[i];
      break;
    }
  }
  for (const LineBox& b : closed_line_boxes(drawings)) {
    if (best && b.first_index >= *best) continue;
    if (frames(b.r)) {
      best = b.first_index;
      found = b.r;
    }
  }
  return found;
}

Walls place_walls(const WallInputs& in, const TextSnapOptions& o) {
  const Frame& f = in.f;
  Walls walls;

  // Top wall: the lowest question text ending at (or just below) the rough top.
  {
    std::optional<double> top;
    for (const NoGoWord& w : in.nogo)
      if (w.r.y1 <= f.gy0 + 8.0 || (w.r.y0 < f.gy0 && w.r.y1 <= f.gy0 + 15.0))
        top = top ? std::max(*top, w.r.y1) : w.r.y1;
    walls.top = top ? *top + 0.5 : 0.0;
  }

  // Bottom wall: the highest question text below the figure.
  {
    std::vector<PdfRect> small_drawings;  // for the flow-chart question-mark test
    for (const PdfRect& r : in.drawings)
      if (!is_large(f, r) && r.x0 >= f.col_x0 - 5.0 && r.x1 <= f.col_x1 + 5.0) small_drawings.push_back(r);
    double bot = f.ph - o.bottom_reserve_pt;
    for (const NoGoWord& w : in.nogo) {
      const PdfRect& r = w.r;
      if (r.x1 <= f.gx0 + 8.0 && r.y0 < f.gy1 - 5.0) continue;  // wholly left of the figure
      const bool stem_word = w.stem || contains_any(w.t, kStemMarkers);
      bool candidate = false;
      if (stem_word) {
        candidate = r.y0 >= f.gy0 + 15.0;
      } else if (contains(w.t, "?")) {
        if (r.y0 >= f.gy0 + 15.0) {
          // A question mark inside a flow chart has the chart's boxes below it.
          const double span_x0 = std::max(r.x0 - 30.0, f.col_x0);
          const double span_x1 = std::min(r.x1 + 30.0, f.col_x1);
          int below = 0;
          for (const PdfRect& d : small_drawings)
            if (d.y0 >= r.y1 - 1.0 && d.y1 <= f.gy1 + 10.0 && span_x0 <= d.x1 && d.x0 <= span_x1) ++below;
          const bool chart_node = below >= 2 && r.width() < 0.35 * f.col_w;
          candidate = !chart_node;
        }
      } else {
        candidate = r.y0 >= f.gy1 - 8.0;
      }
      if (candidate) bot = std::min(bot, r.y0);
    }
    walls.bot = bot - 1.5;
  }

  // Left wall: the hard limit, pushed right by prose standing left of the figure.
  {
    double left = in.min_hard_x0;
    bool word_added = false;
    if (!in.unified) {
      for (const NoGoWord& w : in.nogo) {
        const PdfRect& r = w.r;
        const double overlap = std::max(0.0, std::min(r.y1, walls.bot) - std::max(r.y0, walls.top));
        if (overlap < 4.0) continue;
        if (utf8_length(w.t) <= 1 && r.x0 >= f.gx0 - 25.0) continue;
        if (r.x1 <= f.gx0 + 2.0 && r.x0 < f.gx0) {
          left = std::max(left, r.x1);
          word_added = true;
        }
      }
    }
    walls.left = word_added ? left + 2.0 : left;
  }
  walls.right = f.col_x1;

  if (in.container) {
    walls.left = std::max(walls.left, in.container->x0 + 3.0);
    walls.right = std::min(walls.right, in.container->x1 - 3.0);
    walls.top = std::max(walls.top, in.container->y0 + 3.0);
    walls.bot = std::min(walls.bot, in.container->y1 - 3.0);
  }
  return walls;
}

}  // namespace ee::snap
