// Snapper stage: the walls that keep question text, neighbour tables and frame
// strokes out of the figure's box.
#include "text_snap_stages.h"

#include "common/text.h"

#include <algorithm>
#include <array>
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

std::optional<PdfRect> enclosing_frame(const Frame& f, const std::vector<PdfRect>& drawings) {
  for (const PdfRect& r : drawings) {
    if (!(is_large(f, r) && r.x0 >= f.col_x0 - 10.0 && r.x1 <= f.col_x1 + 10.0)) continue;
    if (r.x0 <= f.gx0 + 10.0 && r.x1 >= f.gx1 - 10.0 && r.y0 <= f.gy0 + 10.0 && r.y1 >= f.gy1 - 10.0) return r;
  }
  return std::nullopt;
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
