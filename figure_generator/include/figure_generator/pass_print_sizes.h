#pragma once
// Print sizes of the figure pass's images, every rule in one place: figures
// at a column's width (or the whole text width when wide) and never taller
// than a page allows, tables at the widest column, options at a fixed width,
// and the fixed sizes of drawn number lines and placeholders.
#include "common/json.h"

namespace ee {

struct PrintSize {
  double width_mm = 0.0;
  double height_mm = 0.0;
};

// Figures: 72.0 mm wide when `wide`, else 58.0 mm, at most 65.0 mm high,
// both rounded to one decimal.
PrintSize print_size_mm(int width_px, int height_px, bool wide);
// A figure counts as wide when it is flagged so (unified with a table, a
// table itself) or its aspect is at least 1.5.
bool is_wide_figure(bool flagged_wide, int width_px, int height_px);
// Tables span the widest column, 72.0 mm, at any height.
PrintSize table_print_size_mm(int width_px, int height_px);
// Option crops are 34.0 mm wide and at most five times as high (170.0 mm).
PrintSize option_print_size_mm(int width_px, int height_px);
// Drawn number lines: 34.0 x 9.5 mm.
PrintSize number_line_print_size_mm();
// Placeholder drawings: 52.0 x 36.0 mm.
PrintSize placeholder_print_size_mm();

// Sets width_mm and height_mm (fractions) on the object.
void record_print_size(Json& obj, const PrintSize& size);

}  // namespace ee
