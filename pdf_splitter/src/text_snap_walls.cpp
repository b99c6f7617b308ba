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

// Markers of the question stem when they stand below the figure. The
// examples box's marker counts as a word of its own ("<보기>", "보기에서"),
// never inside another word (the table heading "겉보기").
constexpr std::array<std::string_view, 4> kStemMarkers = {"①", "②", "구하시오", "답하시오"};
constexpr std::array<std::string_view, 2> kExamplesMarkers = {"<보기>", "보기"};

bool is_stem_marker(const std::string& t) {
  for (std::string_view n : kStemMarkers)
    if (contains(t, n)) return true;
  for (std::string_view m : kExamplesMarkers)
    if (t.rfind(m, 0) == 0) return true;
  return false;
}

template <std::size_t N>
bool contains_any(const std::string& t, const std::array<std::string_view, N>& needles) {
  for (std::string_view n : needles)
    if (contains(t, n)) return true;
  return false;
}

// A frame holding this share of a rough box that reaches past it is the
// figure's frame all the same.
constexpr double kMostly = 0.75;

// How far past the column's running text an item may reach.
constexpr double kTextMargin = 8.0;

bool is_large(const Frame& f, const PdfRect& r) { return r.width() >= 0.65 * f.col_w && r.height() >= 30.0; }

}  // namespace

namespace {

// The rules of a table standing beside the rough box on one side, within 30 pt
// above or below it: horizontal rules (at most 3 pt high, 20 pt long) and
// vertical ones (at most 3 pt wide, 12 pt tall). Two horizontal rules, or one
// of each, make a table; vertical rules alone do not.
template <class Beside, class Edge>
std::optional<double> table_edge(const Frame& f, const PageBand& band, const std::vector<PdfRect>& drawings,
                                 Beside beside, Edge edge) {
  const double band_y0 = std::max({0.0, f.gy0 - 30.0, band.y0});
  const double band_y1 = std::min({f.ph, f.gy1 + 30.0, band.y1});
  std::optional<double> h_edge, v_edge;
  int h_count = 0;
  for (const PdfRect& r : drawings) {
    if (!(beside(r) && band_y0 <= r.y1 && r.y0 <= band_y1)) continue;
    if (r.height() <= 3.0 && r.width() >= 20.0) {
      ++h_count;
      h_edge = h_edge ? edge(*h_edge, r) : edge(r);
    } else if (r.width() <= 3.0 && r.height() >= 12.0) {
      v_edge = v_edge ? edge(*v_edge, r) : edge(r);
    }
  }
  if (h_edge && v_edge) return edge(*h_edge, *v_edge);
  if (h_count >= 2) return h_edge;
  return std::nullopt;
}

// How far into the rough box a neighbour table's rules may reach: 10 pt, or
// as far as a loose box overshoots its figure (up to an eighth of its width).
double beside_reach(const Frame& f) { return std::max(10.0, 0.12 * (f.gx1 - f.gx0)); }

}  // namespace

PageBand page_band(const Frame& f, const std::vector<PdfRect>& drawings, const std::vector<Word>& words) {
  PageBand b{f.col_x0, 0.0, f.col_x1, f.ph};
  const double cx = (f.gx0 + f.gx1) / 2.0, cy = (f.gy0 + f.gy1) / 2.0;
  for (const PdfRect& r : drawings) {
    // A rule across both columns: far wider than the column, over all of it.
    if (r.height() <= 3.0 && r.width() >= 1.2 * f.col_w && r.x0 <= f.col_x0 + 0.2 * f.col_w &&
        r.x1 >= f.col_x1 - 0.2 * f.col_w) {
      if (r.y1 < cy) b.y0 = std::max(b.y0, r.y1);
      if (r.y0 > cy) b.y1 = std::min(b.y1, r.y0);
    }
    // A column divider: a page-tall thin rule.
    if (r.width() <= 3.0 && r.height() >= 0.4 * f.ph && r.y0 < cy && r.y1 > cy) {
      if (r.x1 < cx) b.x0 = std::max(b.x0, r.x1);
      if (r.x0 > cx) b.x1 = std::min(b.x1, r.x0);
    }
  }
  // The column's running text sets its margins: where most runs of words
  // along its lines (three words or more, set close together) begin and end,
  // between the rules across the page. Justified text gives such an edge;
  // nothing of an item stands far outside it, while the side tab and the
  // page number box of the page margin do. Ragged text gives none.
  {
    std::vector<const Word*> ws;
    for (const Word& w : words)
      if (w.x0 >= f.col_x0 - 5.0 && w.x1 <= f.col_x1 + 5.0 && w.y1 > w.y0 && w.y0 >= b.y0 && w.y1 <= b.y1)
        ws.push_back(&w);
    std::stable_sort(ws.begin(), ws.end(), [](const Word* a, const Word* c) { return a->y0 + a->y1 < c->y0 + c->y1; });
    std::vector<double> starts, ends;
    for (std::size_t i = 0; i < ws.size();) {
      const double cy = (ws[i]->y0 + ws[i]->y1) / 2.0;
      std::size_t j = i;
      while (j < ws.size() && (ws[j]->y0 + ws[j]->y1) / 2.0 - cy <= 2.0) ++j;
      std::vector<const Word*> line(ws.begin() + static_cast<std::ptrdiff_t>(i),
                                    ws.begin() + static_cast<std::ptrdiff_t>(j));
      std::sort(line.begin(), line.end(), [](const Word* a, const Word* c) { return a->x0 < c->x0; });
      for (std::size_t k = 0; k < line.size();) {
        std::size_t m = k + 1;
        double r = line[k]->x1;
        while (m < line.size() && line[m]->x0 - r <= 12.0) r = std::max(r, line[m++]->x1);
        if (m - k >= 3) {
          starts.push_back(line[k]->x0);
          ends.push_back(r);
        }
        k = m;
      }
      i = j;
    }
    // The outermost edge that five runs or more share, to half a point: the
    // column's margin, not an indent inside it.
    auto shared_edges = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      std::vector<double> shared;
      for (std::size_t i = 0, j = 0; i < v.size(); ++i) {
        while (v[i] - v[j] > 0.5) ++j;
        if (i - j + 1 >= 5) shared.push_back(v[i]);
      }
      return shared;
    };
    const std::vector<double> left_edges = shared_edges(starts), right_edges = shared_edges(ends);
    if (!left_edges.empty()) b.x0 = std::max(b.x0, left_edges.front() - 0.5 - kTextMargin);
    if (!right_edges.empty()) b.x1 = std::min(b.x1, right_edges.back() + kTextMargin);
  }
  return b;
}

std::optional<double> left_table_edge(const Frame& f, const PageBand& band, const std::vector<PdfRect>& drawings) {
  struct Right {
    double operator()(const PdfRect& r) const { return r.x1; }
    double operator()(double a, const PdfRect& r) const { return std::max(a, r.x1); }
    double operator()(double a, double b) const { return std::max(a, b); }
  };
  const double reach = beside_reach(f);
  return table_edge(
      f, band, drawings, [&](const PdfRect& r) { return r.x0 >= f.col_x0 - 5.0 && r.x1 <= f.gx0 + reach; }, Right{});
}

std::optional<double> right_table_edge(const Frame& f, const PageBand& band, const std::vector<PdfRect>& drawings) {
  struct Left {
    double operator()(const PdfRect& r) const { return r.x0; }
    double operator()(double a, const PdfRect& r) const { return std::min(a, r.x0); }
    double operator()(double a, double b) const { return std::min(a, b); }
  };
  const double reach = beside_reach(f);
  return table_edge(
      f, band, drawings, [&](const PdfRect& r) { return r.x0 >= f.gx1 - reach && r.x1 <= f.col_x1 + 5.0; }, Left{});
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
  const PdfRect rough(f.gx0, f.gy0, f.gx1, f.gy1);
  const double cx = (f.gx0 + f.gx1) / 2.0, cy = (f.gy0 + f.gy1) / 2.0;
  auto frames = [&](const PdfRect& r) {
    if (!(is_large(f, r) && r.x0 >= f.col_x0 - 10.0 && r.x1 <= f.col_x1 + 10.0)) return false;
    if (r.x0 <= f.gx0 + 10.0 && r.x1 >= f.gx1 - 10.0 && r.y0 <= f.gy0 + 10.0 && r.y1 >= f.gy1 - 10.0) return true;
    // A loose rough box reaches past the frame of its figure: the frame still
    // holds its centre and most of it, and holds more than it (a rough box
    // around a framed box holds most of the frame instead).
    return r.x0 < cx && cx < r.x1 && r.y0 < cy && cy < r.y1 && share_inside(rough, r) >= kMostly &&
           share_inside(r, rough) < kMostly;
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

  // Text beside the figure's known body (a picture kept whole, a table found
  // whole), level with it, is the stem running beside it: it walls the figure
  // off sideways, never above or below.
  auto beside_body = [&](const PdfRect& r) {
    return std::any_of(in.body.begin(), in.body.end(), [&](const PdfRect& b) {
      const double level = std::min(r.y1, b.y1) - std::max(r.y0, b.y0);
      return level >= 0.5 * r.height() && (r.x1 <= b.x0 || r.x0 >= b.x1);
    });
  };

  // Top wall: the lowest question text ending at (or just below) the rough top.
  {
    std::optional<double> top;
    for (const NoGoWord& w : in.nogo) {
      if (beside_body(w.r)) continue;
      if (w.r.y1 <= f.gy0 + 8.0 || (w.r.y0 < f.gy0 && w.r.y1 <= f.gy0 + 15.0))
        top = top ? std::max(*top, w.r.y1) : w.r.y1;
    }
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
      if (beside_body(r)) continue;
      const bool stem_word = w.stem || is_stem_marker(w.t);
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
    double left = in.limits.x0;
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
  walls.right = in.limits.x1;

  walls.left = std::max(walls.left, in.band.x0);
  walls.right = std::min(walls.right, in.band.x1);
  walls.top = std::max(walls.top, in.band.y0 + 0.5);
  walls.bot = std::min(walls.bot, in.band.y1 - 0.5);

  if (in.container) {
    walls.left = std::max(walls.left, in.container->x0 + 3.0);
    walls.right = std::min(walls.right, in.container->x1 - 3.0);
    walls.top = std::max(walls.top, in.container->y0 + 3.0);
    walls.bot = std::min(walls.bot, in.container->y1 - 3.0);
  }
  return walls;
}

}  // namespace ee::snap
