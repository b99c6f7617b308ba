/*
 * Turns pixel sizes into print sizes in millimetres, mostly by fixing the width and letting the
 * height follow from the aspect, and writes them into an item's JSON.
 */
#include "figure_generator/pass_print_sizes.h"

#include "common/numeric.h"

#include <algorithm>

namespace ee {
namespace {

// The floor of 1 avoids dividing by a height of zero.
double aspect_of(int width_px, int height_px) { return static_cast<double>(width_px) / std::max(1, height_px); }

}  // namespace

PrintSize print_size_mm(int width_px, int height_px, bool wide) {
  const double aspect = aspect_of(width_px, height_px);
  double target_w = wide ? 72.0 : 58.0;
  double target_h = target_w / aspect;
  // A tall figure is limited by height instead: 400 x 800 px, not wide, would be 58 x 116 mm and
  // becomes 32.5 x 65.
  if (target_h > 65.0) {
    target_h = 65.0;
    target_w = 65.0 * aspect;
  }
  return {round_half_even(target_w, 1), round_half_even(target_h, 1)};
}

bool is_wide_figure(bool flagged_wide, int width_px, int height_px) {
  return flagged_wide || aspect_of(width_px, height_px) >= 1.5;
}

PrintSize table_print_size_mm(int width_px, int height_px) {
  return {72.0, round_half_even(72.0 / aspect_of(width_px, height_px), 1)};
}

PrintSize option_print_size_mm(int width_px, int height_px) {
  // The aspect floor of 0.2 limits the height to 170 mm, so 100 x 1000 px gives 170 and not 340.
  return {34.0, round_half_even(34.0 / std::max(0.2, aspect_of(width_px, height_px)), 1)};
}

PrintSize number_line_print_size_mm() { return {34.0, 9.5}; }

PrintSize placeholder_print_size_mm() { return {52.0, 36.0}; }

void record_print_size(Json& obj, const PrintSize& size) {
  obj["width_mm"] = size.width_mm;
  obj["height_mm"] = size.height_mm;
}

}  // namespace ee
