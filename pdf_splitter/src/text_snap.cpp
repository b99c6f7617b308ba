#include "pdf_splitter/text_snap.h"

#include "text_snap_stages.h"

#include <algorithm>

namespace ee {
namespace snap {

Frame frame_of(const PdfPage& page, const Box2d& box, double column_x0_pt, double column_x1_pt,
               bool one_column_page) {
  const double ymin = box[0], xmin = box[1], ymax = box[2], xmax = box[3];
  Frame f;
  f.pw = page.width();
  f.ph = page.height();

  f.col_x0 = std::max(0.0, column_x0_pt);
  f.col_x1 = std::min(f.pw, column_x1_pt);
  if (f.col_x1 <= f.col_x0) f.col_x1 = f.pw;
  f.col_w = std::max(1.0, f.col_x1 - f.col_x0);

  f.gx0 = f.col_x0 + xmin / 1000.0 * f.col_w;
  f.gx1 = f.col_x0 + xmax / 1000.0 * f.col_w;
  f.gy0 = ymin / 1000.0 * f.ph;
  f.gy1 = ymax / 1000.0 * f.ph;

  // A caller without a recorded column passes the whole page: the page is
  // taken as two columns and the half holding the rough box is used. A range
  // that split recorded for a page it left whole is that page's one column.
  if (!one_column_page && column_x0_pt == 0.0 && column_x1_pt >= 0.95 * f.pw) {
    if ((f.gx0 + f.gx1) / 2.0 < 0.5 * f.pw) {
      f.col_x0 = 0.0;
      f.col_x1 = 0.495 * f.pw;
    } else {
      f.col_x0 = 0.505 * f.pw;
      f.col_x1 = f.pw;
    }
    f.col_w = f.col_x1 - f.col_x0;
  }
  return f;
}

}  // namespace snap

PdfRect snap_box2d_to_text_boundaries(const PdfPage& page, const std::vector<double>& box_2d_norm,
                                      double column_x0_pt, double column_x1_pt,
                                      bool is_unified_table_figure, const TextSnapOptions& o) {
  return snap_box2d_to_text_boundaries(page, box_2d_norm, column_x0_pt, column_x1_pt,
                                       SnapItem{.is_unified_table_figure = is_unified_table_figure}, o);
}

PdfRect snap_box2d_to_text_boundaries(const PdfPage& page, const std::vector<double>& box_2d_norm,
                                      double column_x0_pt, double column_x1_pt, const SnapItem& item,
                                      const TextSnapOptions& o) {
  using namespace snap;
  const bool is_unified_table_figure = item.is_unified_table_figure;
  const Frame f =
      frame_of(page, box2d_from_values(box_2d_norm), column_x0_pt, column_x1_pt, item.one_column_page);

  PageFacts facts;
  {
    const std::vector<Drawing> drawings = page.drawings();
    facts.drawings.reserve(drawings.size());
    for (const Drawing& d : drawings) facts.drawings.push_back(d.rect);
  }
  facts.words = page.words();

  // A table to the left of the figure sets a hard left limit, unless the
  // figure and the table are one picture.
  const std::optional<double> left_table_x1 =
      is_unified_table_figure ? std::nullopt : left_table_edge(f, facts.drawings);
  const double min_hard_x0 = left_table_x1 ? *left_table_x1 + 4.0 : f.col_x0;
  const std::optional<PdfRect> container = enclosing_frame(f, facts.drawings);

  const SortedWords words = sort_column_words(f, facts.words, o);
  const Walls walls = place_walls({.f = f,
                                   .drawings = facts.drawings,
                                   .nogo = words.nogo,
                                   .min_hard_x0 = min_hard_x0,
                                   .container = container,
                                   .unified = is_unified_table_figure},
                                  o);

  const std::vector<PdfRect> parts = collect_parts(page, f, facts.drawings, walls, min_hard_x0);

  const PdfRect last_resort(std::max(walls.left, f.gx0 - o.fallback_pad_pt), std::max(walls.top, f.gy0 - o.fallback_pad_pt),
                            std::min(walls.right, f.gx1 + o.fallback_pad_pt), std::min(walls.bot, f.gy1 + o.fallback_pad_pt));

  if (parts.empty()) {
    // The scan's right edge is the column's, except inside a frame: there the
    // right wall 3 pt inside the frame holds it as the other walls do, or the
    // frame's right stroke would be taken for the figure's ink.
    const LocalizedVoidRegion region{.effective_col_x0 = f.col_x0,
                                     .effective_col_x1 = container ? walls.right : f.col_x1,
                                     .gx0 = f.gx0,
                                     .gy0 = f.gy0,
                                     .gx1 = f.gx1,
                                     .gy1 = f.gy1,
                                     .wall_left_x = walls.left,
                                     .wall_top_y = walls.top,
                                     .wall_bot_y = walls.bot};
    if (std::optional<PdfRect> ink = snap_via_localized_void(page, words.column, region, o.void_scan)) return *ink;
    return last_resort;
  }

  const PdfRect ext = absorb_labels(parts, words.labels, walls, o);
  const double fx0 = std::max(walls.left, ext.x0 - o.margin_x_pt);
  const double fy0 = std::max(walls.top, ext.y0 - o.margin_y_pt);
  const double fx1 = std::min(walls.right, ext.x1 + o.margin_x_pt);
  const double fy1 = std::min(walls.bot, ext.y1 + o.margin_y_pt);
  if (fx1 > fx0 + o.min_result_pt && fy1 > fy0 + o.min_result_pt) return PdfRect(fx0, fy0, fx1, fy1);
  return last_resort;
}

}  // namespace ee
