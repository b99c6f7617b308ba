#include "pdf_splitter/table_box.h"

#include "common/box2d.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace ee {
namespace {

// The drawings of one side of the figure, sorted into the three kinds of
// table parts, each in painting order.
struct SideParts {
  std::vector<PdfRect> hrules, vrules, boxes;

  // Three rules stacked; or a grid of two by two; or a cell box (a shaded
  // header, say) with at least one rule.
  bool is_table() const {
    return hrules.size() >= 3 || (hrules.size() >= 2 && vrules.size() >= 2) ||
           (!boxes.empty() && !hrules.empty());
  }
};

template <class InSide>
SideParts collect_side(const std::vector<Drawing>& drawings, double band_y0, double band_y1,
                       const TableBoxOptions& o, InSide in_side) {
  SideParts s;
  for (const Drawing& d : drawings) {
    const PdfRect& r = d.rect;
    if (!(band_y0 <= r.y1 && r.y0 <= band_y1) || !in_side(r)) continue;
    const double w = r.width(), h = r.height();
    if (h <= o.rule_thickness_pt && w >= o.min_rule_len_pt) s.hrules.push_back(r);
    if (w <= o.rule_thickness_pt && h >= o.min_vrule_h_pt && h <= o.max_vrule_h_pt)
      s.vrules.push_back(r);
    if (w >= o.min_rule_len_pt && h >= o.min_box_h_pt && h <= o.max_box_h_pt) s.boxes.push_back(r);
  }
  return s;
}

// 0..1000 integer of a coordinate ratio, halves to even; absent when the value
// is not a number (a degenerate column or page).
std::optional<int> to_norm(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  const double r = std::nearbyint(v);  // default rounding: to nearest, ties to even
  return static_cast<int>(std::clamp(r, 0.0, 1000.0));
}

}  // namespace

std::optional<TableBox2d> detect_table_box_on_page(const PdfPage& page, double col_x0,
                                                   double col_x1,
                                                   const std::vector<double>& fig_box_2d,
                                                   const TableBoxOptions& o) {
  const Box2d fig = box2d_from_values(fig_box_2d);
  const double pw = page.width(), ph = page.height();
  if (col_x1 <= col_x0) col_x1 = pw;
  const double col_w = std::max(1.0, col_x1 - col_x0);

  const double gx0 = col_x0 + fig[1] / 1000.0 * col_w;
  const double gx1 = col_x0 + fig[3] / 1000.0 * col_w;
  const double gy0 = fig[0] / 1000.0 * ph;
  const double gy1 = fig[2] / 1000.0 * ph;
  const double band_y0 = std::max(0.0, gy0 - o.band_reach_pt);
  const double band_y1 = std::min(ph, gy1 + o.band_reach_pt);

  // One read of the drawings serves both sides.
  const std::vector<Drawing> drawings = page.drawings();
  SideParts parts = collect_side(drawings, band_y0, band_y1, o, [&](const PdfRect& r) {
    return r.x0 >= col_x0 - o.column_slack_pt && r.x1 <= gx0 + o.figure_overlap_pt;
  });
  if (!parts.is_table()) {
    parts = collect_side(drawings, band_y0, band_y1, o, [&](const PdfRect& r) {
      return r.x0 >= gx1 - o.figure_overlap_pt && r.x1 <= col_x1 + o.column_slack_pt;
    });
    if (!parts.is_table()) return std::nullopt;
  }

  // The table's height comes from its horizontal rules alone: vertical rules
  // and boxes often run on into the figure's own drawing.
  double hy0 = parts.hrules.front().y0, hy1 = parts.hrules.front().y1;
  for (const PdfRect& r : parts.hrules) {
    hy0 = std::min(hy0, r.y0);
    hy1 = std::max(hy1, r.y1);
  }
  // Sideways every part of the table counts.
  double ax0 = parts.hrules.front().x0, ax1 = parts.hrules.front().x1;
  for (const auto* set : {&parts.hrules, &parts.vrules, &parts.boxes}) {
    for (const PdfRect& r : *set) {
      ax0 = std::min(ax0, r.x0);
      ax1 = std::max(ax1, r.x1);
    }
  }
  const double ty0 = std::max(0.0, hy0 - o.pad_pt);
  const double ty1 = std::min(ph, hy1 + o.pad_pt);
  const double tx0 = std::max(col_x0, ax0 - o.pad_pt);
  const double tx1 = std::min(col_x1, ax1 + o.pad_pt);

  const auto a = to_norm(ty0 / ph * 1000.0);
  const auto b = to_norm((tx0 - col_x0) / col_w * 1000.0);
  const auto c = to_norm(ty1 / ph * 1000.0);
  const auto d = to_norm((tx1 - col_x0) / col_w * 1000.0);
  if (!a || !b || !c || !d) return std::nullopt;
  return TableBox2d{*a, *b, *c, *d};
}

std::optional<TableBox2d> detect_side_by_side_table_box(const std::string& pdf_path,
                                                        int page_idx, double col_x0,
                                                        double col_x1,
                                                        const std::vector<double>& fig_box_2d,
                                                        const TableBoxOptions& opts) noexcept {
  try {
    PdfDocument doc = PdfDocument::open(pdf_path);
    // Counted from 0 only: unlike page lookup elsewhere, a negative index
    // does not reach back from the last page.
    if (page_idx < 0 || page_idx >= doc.page_count()) return std::nullopt;
    auto result = detect_table_box_on_page(doc.page(page_idx), col_x0, col_x1, fig_box_2d, opts);
    doc.close();
    return result;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace ee
