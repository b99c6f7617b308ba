// Print size of a figure image: as wide as a column (or the whole text width
// for wide figures), never taller than the largest height a page allows.
#include "figure_generator/figure_pass.h"

#include "common/numeric.h"

#include <algorithm>

namespace ee {

PrintSize print_size_mm(int width_px, int height_px, bool wide) {
  const double aspect = static_cast<double>(width_px) / std::max(1, height_px);
  double target_w = wide ? 72.0 : 58.0;
  double target_h = target_w / aspect;
  if (target_h > 65.0) {
    target_h = 65.0;
    target_w = 65.0 * aspect;
  }
  return {round_half_even(target_w, 1), round_half_even(target_h, 1)};
}

void record_print_size(Json& obj, const PrintSize& size) {
  obj["width_mm"] = size.width_mm;
  obj["height_mm"] = size.height_mm;
}

}  // namespace ee
