#pragma once
// box_2d: [ymin, xmin, ymax, xmax] on a 0..1000 scale of a reference frame.
#include <array>
#include <vector>

namespace ee {

using Box2d = std::array<double, 4>;  // ymin, xmin, ymax, xmax

// Takes exactly four numbers; throws EngineError otherwise.
Box2d box2d_from_values(const std::vector<double>& v);

}  // namespace ee
