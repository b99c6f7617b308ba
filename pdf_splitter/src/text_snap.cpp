#include "pdf_splitter/text_snap.h"

#include "text_snap_stages.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace ee {
namespace snap {

namespace {

// The column as the caller gives it: the left edge at least 0, the right edge
// at most the page width, and the page's right edge when it lies before the
// left one.
void set_effective_column(Frame& f, double column_x0_pt, double column_x1_pt) {
  f.col_x0 = std::max(0.0, column_x0_pt);
  f.col_x1 = std::min(f.pw, column_x1_pt);
  if (f.col_x1 <= f.col_x0) f.col_x1 = f.pw;
  f.col_w = std::max(1.0, f.col_x1 - f.col_x0);
}

// A caller without a recorded column passes the whole page: the page is
// taken as two columns and the half holding the rough box is used. A range
// that split recorded for a page it left whole is that page's one column.
void apply_full_width_rule(Frame& f, double column_x0_pt, double column_x1_pt, bool one_column_page) {
  if (one_column_page || column_x0_pt != 0.0 || column_x1_pt < 0.95 * f.pw) return;
  if ((f.gx0 + f.gx1) / 2.0 < 0.5 * f.pw) {
    f.col_x0 = 0.0;
    f.col_x1 = 0.495 * f.pw;
  } else {
    f.col_x0 = 0.505 * f.pw;
    f.col_x1 = f.pw;
  }
  f.col_w = f.col_x1 - f.col_x0;
}

}  // namespace

Frame frame_of(const PdfPage& page, const Box2d& box, double column_x0_pt, double column_x1_pt,
               bool one_column_page) {
  const double ymin = box[0], xmin = box[1], ymax = box[2], xmax = box[3];
  Frame f;
  f.pw = page.width();
  f.ph = page.height();
  set_effective_column(f, column_x0_pt, column_x1_pt);
  f.gx0 = f.col_x0 + xmin / 1000.0 * f.col_w;
  f.gx1 = f.col_x0 + xmax / 1000.0 * f.col_w;
  f.gy0 = ymin / 1000.0 * f.ph;
  f.gy1 = ymax / 1000.0 * f.ph;
  apply_full_width_rule(f, column_x0_pt, column_x1_pt, one_column_page);
  return f;
}

Frame frame_of(const PdfPage& page, const PdfRect& rough_pt, double column_x0_pt, double column_x1_pt,
               bool one_column_page) {
  Frame f;
  f.pw = page.width();
  f.ph = page.height();
  set_effective_column(f, column_x0_pt, column_x1_pt);
  f.gx0 = rough_pt.x0;
  f.gy0 = rough_pt.y0;
  f.gx1 = rough_pt.x1;
  f.gy1 = rough_pt.y1;
  apply_full_width_rule(f, column_x0_pt, column_x1_pt, one_column_page);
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
  return snap::snap_in_frame(
      page, snap::frame_of(page, box2d_from_values(box_2d_norm), column_x0_pt, column_x1_pt, item.one_column_page),
      item, o);
}

PdfRect rough_box_in_points(const PdfPage& page, const Box2d& box, double column_x0_pt, double column_x1_pt) {
  // The frame before the full-width rule, which moves the column, never the box.
  const snap::Frame f = snap::frame_of(page, box, column_x0_pt, column_x1_pt, /*one_column_page=*/true);
  return PdfRect(f.gx0, f.gy0, f.gx1, f.gy1);
}

PdfRect snap_rect_to_text_boundaries(const PdfPage& page, const PdfRect& rough_pt, double column_x0_pt,
                                     double column_x1_pt, const SnapItem& item, const TextSnapOptions& o) {
  return snap::snap_in_frame(page, snap::frame_of(page, rough_pt, column_x0_pt, column_x1_pt, item.one_column_page),
                             item, o);
}

namespace snap {

PdfRect snap_in_frame(const PdfPage& page, const Frame& f, const SnapItem& item, const TextSnapOptions& o) {
  bool is_unified_table_figure = item.is_unified_table_figure;

  PageFacts facts;
  {
    const std::vector<Drawing> drawings = page.drawings();
    facts.drawings.reserve(drawings.size());
    for (const Drawing& d : drawings) facts.drawings.push_back(d.rect);
  }
  facts.words = page.words();
  try {
    for (const ImagePlacement& im : page.image_placements()) facts.pictures.push_back(im.bbox);
  } catch (const std::exception&) {
    // Image placements are a help, not a need: a page whose images cannot be
    // listed is snapped from its drawings alone.
  }

  if (item.is_option || (item.detect_option && !is_unified_table_figure))
    if (const std::optional<PdfRect> option = snap_option(f, facts, item, o)) return *option;

  const PdfRect rough(f.gx0, f.gy0, f.gx1, f.gy1);
  // What the question's other items hold is theirs.
  std::vector<PdfRect> theirs;
  auto owned_elsewhere = [&](PdfRect r) {
    if (r.width() <= 0.1) r = PdfRect(r.x0 - 0.5, r.y0, r.x0 + 0.5, r.y1);
    if (r.height() <= 0.1) r = PdfRect(r.x0, r.y0 - 0.5, r.x1, r.y0 + 0.5);
    // The item whose box holds more of it; of two that hold as much, the one
    // whose centre is nearer.
    const double cx = (r.x0 + r.x1) / 2.0, cy = (r.y0 + r.y1) / 2.0;
    auto distance = [&](const PdfRect& b) { return std::hypot((b.x0 + b.x1) / 2.0 - cx, (b.y0 + b.y1) / 2.0 - cy); };
    const double ours = share_inside(r, rough);
    return std::any_of(item.other_items.begin(), item.other_items.end(), [&](const PdfRect& other) {
      const double there = share_inside(r, other);
      return there >= 0.5 && (there > ours || (there == ours && distance(other) < distance(rough)));
    });
  };
  // Tables are told apart on every drawing, so that another item's grid is
  // known as such.
  const std::vector<PdfRect> all_drawings = facts.drawings;
  if (!item.other_items.empty()) {
    for (std::vector<PdfRect>* list : {&facts.drawings, &facts.pictures}) {
      std::vector<PdfRect> mine;
      for (const PdfRect& r : *list) (owned_elsewhere(r) ? theirs : mine).push_back(r);
      *list = std::move(mine);
    }
  }
  SortedWords words = sort_column_words(f, facts.words, o);
  const std::vector<PdfRect> underlines = take_underlines(f, words.nogo, facts.drawings);
  theirs.insert(theirs.end(), underlines.begin(), underlines.end());
  if (!item.other_items.empty())
    std::erase_if(words.labels, [&](const LabelWord& w) { return owned_elsewhere(w.r); });
  // A picture with lines of question text set over it is the ground of a
  // notice or a passage, not a figure: it is never kept whole.
  std::erase_if(facts.pictures, [&](const PdfRect& p) { return holds_text(p, words.nogo); });
  std::vector<PdfRect> body;  // pictures mostly inside the rough box: the figure itself
  for (const PdfRect& p : facts.pictures)
    if (share_inside(p, rough) >= o.whole_picture_share) body.push_back(p);

  // An item of unknown kind is a table when the rough box is taken for one.
  std::optional<PdfRect> table;
  std::vector<PdfRect> other_grids;  // neighbouring tables of a table found whole
  if (!is_unified_table_figure && item.detect_table) {
    // Only a ruled grid tells a table: a picture may show anything.
    table = find_table(f, all_drawings, words.column, {}, &other_grids, owned_elsewhere);
    if (table && share_inside(rough, *table) >= 0.6 && share_inside(*table, rough) >= 0.5) {
      is_unified_table_figure = true;
    } else {
      table.reset();
      other_grids.clear();
    }
  }

  // Tables beside the figure set hard limits, unless the figure and the table
  // are one picture.
  const PageBand band = page_band(f, facts.drawings, facts.words);
  HardLimits limits{f.col_x0, f.col_x1};
  if (!is_unified_table_figure) {
    if (const std::optional<double> x1 = left_table_edge(f, band, facts.drawings)) limits.x0 = *x1 + 4.0;
    if (const std::optional<double> x0 = right_table_edge(f, band, facts.drawings))
      limits.x1 = std::min(f.col_x1, *x0 - 4.0);
  }
  std::optional<PdfRect> container = enclosing_frame(f, facts.drawings);

  // A table (or a figure with its table, as one picture) is taken whole: its
  // grid, its body rows and its unit lines, and its cell words are no
  // question text.
  if (is_unified_table_figure) {
    if (!table) table = find_table(f, all_drawings, words.column, body, &other_grids, owned_elsewhere);
    if (table) {
      const PdfRect cells(table->x0 - 1.0, table->y0 - 1.0, table->x1 + 1.0, table->y1 + 1.0);
      std::erase_if(words.nogo, [&](const NoGoWord& w) { return cells.contains(w.r); });
      // The table's own border is no frame around it.
      if (container && cells.contains(PdfRect(container->x0 + 3.0, container->y0 + 3.0, container->x1 - 3.0,
                                              container->y1 - 3.0)))
        container.reset();
      body.push_back(*table);
    }
  }

  const Walls walls = place_walls({.f = f,
                                   .drawings = facts.drawings,
                                   .nogo = words.nogo,
                                   .band = band,
                                   .limits = limits,
                                   .container = container,
                                   .unified = is_unified_table_figure,
                                   .body = body},
                                  o);

  Collected collected = collect_parts(f, facts.drawings, facts.pictures, walls, limits, table,
                                      table ? other_grids : std::vector<PdfRect>{}, o);
  if (table) {
    collected.parts.push_back(*table);
    collected.whole_pictures.push_back(*table);
  }
  const std::vector<PdfRect>& parts = collected.parts;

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

  // A table found whole carries its own labels; beside it only what the rough
  // box takes in joins it (the fraction beside a table is the stem's).
  std::optional<PdfRect> table_labels;
  if (table) table_labels = PdfRect(f.gx0, f.gy0, f.gx1, f.gy1);
  const PictureHold hold = hold_pictures(walls, collected.whole_pictures, words.labels, words.column, o);
  const Walls& held = hold.walls;
  collected.parts.insert(collected.parts.end(), hold.labels.begin(), hold.labels.end());
  const PdfRect ext = absorb_labels(parts, words.labels, held, table_labels, o);
  PdfRect box(std::max(held.left, ext.x0 - o.margin_x_pt), std::max(held.top, ext.y0 - o.margin_y_pt),
              std::min(held.right, ext.x1 + o.margin_x_pt), std::min(held.bot, ext.y1 + o.margin_y_pt));
  facts.drawings.insert(facts.drawings.end(), theirs.begin(), theirs.end());
  box = keep_margins_clear(box, ext, facts.drawings, facts.pictures, parts);
  if (item.crop_margin_pt > 0.0) {
    std::vector<PdfRect> things = facts.drawings;
    things.insert(things.end(), facts.pictures.begin(), facts.pictures.end());
    for (const Word& w : words.column) things.push_back(w.rect());
    box = keep_crop_margin_clear(box, ext, things, item.crop_margin_pt);
  }
  const double fx0 = box.x0, fy0 = box.y0, fx1 = box.x1, fy1 = box.y1;
  if (fx1 > fx0 + o.min_result_pt && fy1 > fy0 + o.min_result_pt) return PdfRect(fx0, fy0, fx1, fy1);
  return last_resort;
}

}  // namespace snap
}  // namespace ee
