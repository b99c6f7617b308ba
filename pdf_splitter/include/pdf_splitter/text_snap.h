#pragma once
// Text-boundary box snapper: turns a rough column-relative box_2d into a tight
// rectangle in points, walled off from question text, labels absorbed.
//
// Column-relative box_2d: [ymin, xmin, ymax, xmax] on 0..1000; y runs down the
// whole page height, x across the column range.
#include "common/box2d.h"
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/void_scan.h"

#include <vector>

namespace ee {

// Tuning of the snapper; the defaults are the engine's.
struct TextSnapOptions {
  // A word counts as near the figure within these reaches of the rough box.
  double near_x_pt = 35.0;
  double near_y_pt = 25.0;
  // Question numbers stand within this distance of the column's left edge.
  double question_indent_pt = 35.0;
  // Words reported taller than this (and not figure labels) are treated as
  // clamped_word_h_pt tall around their centre.
  double tall_word_pt = 25.0;
  double clamped_word_h_pt = 13.0;
  // Labels are absorbed when they come this close to the current box.
  double label_reach_x_pt = 22.0;
  double label_reach_y_pt = 20.0;
  // Drawings and pictures are collected when they come this close above or
  // below the rough box.
  double reach_y_pt = 35.0;
  // A picture is collected when this share of it lies inside the rough box,
  // and kept whole, walls or not, from this share on.
  double picture_share = 0.25;
  double whole_picture_share = 0.5;
  // A label this close to a picture kept whole stands against it; a panel
  // tag ("(가)") level with it this close.
  double against_picture_pt = 10.0;
  double panel_tag_reach_pt = 30.0;
  // Margins of the final box.
  double margin_x_pt = 2.5;
  double margin_y_pt = 2.0;
  // The rough box widened by this is the last-resort result.
  double fallback_pad_pt = 5.0;
  // A result must be wider and higher than this.
  double min_result_pt = 15.0;
  // The bottom wall never lies lower than this above the page bottom (plus 1.5).
  double bottom_reserve_pt = 40.0;
  LocalizedVoidOptions void_scan{};
};

// What the caller knows of the item besides its rough box.
struct SnapItem {
  // The figure and a table beside it are one picture, or the item is itself a
  // table: no neighbour-table limit, no left wall from words.
  bool is_unified_table_figure = false;
  // The column range is split's record of a page it did not cut into columns
  // (is_column_split false): the range is the page's one column and is used as
  // given, even when it spans the whole page.
  bool one_column_page = false;
  // The caller does not know whether the item is a table (the crop command):
  // a table the rough box is taken for, its ruled grid holding most of the box
  // and the box most of the grid, is snapped as a table.
  bool detect_table = false;
  // The item is an answer option: it is what stands right of its own choice
  // mark, up to the next mark on its line, within its row of options. With
  // `detect_option` (the crop command) a rough box is taken for an option when
  // its middle lies on one and neither box is far larger than the other.
  bool is_option = false;
  bool detect_option = false;
  // The margin the crop adds left, right and below the result: an option's
  // box is drawn back so that its crop, margin and all, holds nothing of its
  // neighbours.
  double crop_margin_pt = 0.0;
  // The rough boxes, in points on this page, of the other items of the same
  // question (its table beside the figure, the figure beside its table). A
  // drawing, picture or label lying mostly inside one of them, more than in
  // this item's rough box, is that item's and never this one's.
  std::vector<PdfRect> other_items{};
};

// box_2d_norm must hold exactly four numbers (ymin, xmin, ymax, xmax on the
// column-relative 0..1000 scale); otherwise EngineError. Failures to read the
// page's drawings or words reach the caller; image placements that cannot be
// listed count as none. The result is returned as computed: with walls that
// leave no room it may be empty or inverted.
PdfRect snap_box2d_to_text_boundaries(const PdfPage& page, const std::vector<double>& box_2d_norm,
                                      double column_x0_pt, double column_x1_pt, const SnapItem& item,
                                      const TextSnapOptions& opts = {});
// The same for a rough box already in points (x0, y0, x1, y1).
PdfRect snap_rect_to_text_boundaries(const PdfPage& page, const PdfRect& rough_pt, double column_x0_pt,
                                     double column_x1_pt, const SnapItem& item, const TextSnapOptions& opts = {});
// A column-relative box_2d in points, as the snapper reads its rough box: x
// across the column range (left edge at least 0, right edge at most the page
// width, the page's right edge when it lies before the left one), y down the
// page. Box2d is ymin, xmin, ymax, xmax.
PdfRect rough_box_in_points(const PdfPage& page, const Box2d& box, double column_x0_pt, double column_x1_pt);

// The same for an item known only by its unified flag.
PdfRect snap_box2d_to_text_boundaries(const PdfPage& page, const std::vector<double>& box_2d_norm,
                                      double column_x0_pt, double column_x1_pt,
                                      bool is_unified_table_figure = false,
                                      const TextSnapOptions& opts = {});

}  // namespace ee
