#pragma once
// Print sizes of table and option images (figures follow print_size_mm).
#include "figure_generator/figure_pass.h"

namespace ee {

// Tables span the widest column, 72.0 mm, at any height.
PrintSize table_print_size_mm(int width_px, int height_px);
// Option crops are 34.0 mm wide and at most five times as high (170.0 mm).
PrintSize option_print_size_mm(int width_px, int height_px);
// Drawn number lines: 34.0 x 9.5 mm.
PrintSize number_line_print_size_mm();

}  // namespace ee
