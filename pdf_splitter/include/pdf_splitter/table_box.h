#pragma once
// Side-by-side table detector: finds, from the vector drawings of a digital
// page, a table standing beside a figure in the same band of its column, left
// of the figure first, then right of it.
//
// Boxes are column-relative box_2d: [ymin, xmin, ymax, xmax] on 0..1000, y down
// the whole page height, x across the column range.
#include "pdf_splitter/pdf_page.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ee {

using TableBox2d = std::array<int, 4>;  // ymin, xmin, ymax, xmax, each 0..1000

// Tuning of the detector; the defaults are the engine's.
struct TableBoxOptions {
  // Rules are at most this thick (a horizontal rule's height, a vertical one's width).
  double rule_thickness_pt = 2.5;
  // Horizontal rules and boxes are at least this wide.
  double min_rule_len_pt = 20.0;
  // Vertical rules are this tall; taller ones are column dividers, not cells.
  double min_vrule_h_pt = 12.0;
  double max_vrule_h_pt = 150.0;
  // Boxes (cells, shaded header rows) are this tall.
  double min_box_h_pt = 15.0;
  double max_box_h_pt = 150.0;
  // A rect belongs to the figure's band when it comes this close above or below.
  double band_reach_pt = 35.0;
  // A rule may reach this far into the figure's box and still stand beside it.
  double figure_overlap_pt = 15.0;
  // ... and this far past the column edge.
  double column_slack_pt = 2.0;
  // Margin around the table's rules in the result.
  double pad_pt = 2.0;
};

// The table beside the figure on an open page, or absent. Failures reading
// the page's drawings, and a figure box that is not four numbers, throw.
std::optional<TableBox2d> detect_table_box_on_page(const PdfPage& page, double col_x0,
                                                   double col_x1,
                                                   const std::vector<double>& fig_box_2d,
                                                   const TableBoxOptions& opts = {});

// Opens pdf_path for the duration of the call and looks at page page_idx
// (counted from 0; a negative or too large index gives absent). Never fails:
// every failure gives absent.
std::optional<TableBox2d> detect_side_by_side_table_box(const std::string& pdf_path,
                                                        int page_idx, double col_x0,
                                                        double col_x1,
                                                        const std::vector<double>& fig_box_2d,
                                                        const TableBoxOptions& opts = {}) noexcept;

}  // namespace ee
