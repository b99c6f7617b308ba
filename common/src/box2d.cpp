/*
 * Copies a number list into a fixed-size box once its length is checked.
 */
#include "common/box2d.h"

#include "common/errors.h"

#include <string>

namespace ee {

Box2d box2d_from_values(const std::vector<double>& v) {
  if (v.size() != 4)
    throw EngineError("box_2d must hold exactly four numbers, got " + std::to_string(v.size()));
  // Order is kept; range and min/max order go unchecked.
  return {v[0], v[1], v[2], v[3]};
}

}  // namespace ee
