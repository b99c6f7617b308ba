// Figure merge and figure reference renumbering: the panels of one diagram
// standing side by side (or a diagram the reader cut in two) become one figure.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_steps.h"

#include "common/errors.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace ee {
namespace {

// A box that takes part in merging: set and exactly four items long.
bool is_mergeable_box(const Json& fig) {
  const Json* box = member(fig, "box_2d");
  return is_set(box) && box->is_array() && box->size() == 4;
}

std::array<double, 4> box_numbers(const Json& box) {
  std::array<double, 4> v{};
  for (std::size_t k = 0; k < 4; ++k) v[k] = number_value(box[k], "box_2d value");
  return v;
}

// The smaller (or larger) of two values as read: the current box's value on a
// tie, so an integer stays an integer and a fraction a fraction.
const Json& pick(const Json& cur, double vc, const Json& cand, double vd, bool want_min) {
  if (want_min) return vd < vc ? cand : cur;
  return vd > vc ? cand : cur;
}

}  // namespace

Json merge_figures(const Json& figures, std::vector<std::vector<std::size_t>>* groups) {
  Json result = Json::array();
  const std::size_t n = figures.size();
  std::vector<bool> absorbed(n, false);
  if (groups) groups->clear();
  for (std::size_t fi = 0; fi < n; ++fi) {
    if (absorbed[fi]) continue;
    Json fig_cur = figures[fi];
    std::vector<std::size_t> group{fi};
    if (is_mergeable_box(fig_cur)) {
      for (std::size_t fj = fi + 1; fj < n; ++fj) {
        if (absorbed[fj] || !is_mergeable_box(figures[fj])) continue;
        const Json& cand = figures[fj];
        const Json& box_a = fig_cur["box_2d"];
        const Json& box_b = cand["box_2d"];
        const auto a = box_numbers(box_a);
        const auto b = box_numbers(box_b);
        const double ha = std::max(1.0, a[2] - a[0]);
        const double hb = std::max(1.0, b[2] - b[0]);
        const double overlap = std::max(0.0, std::min(a[2], b[2]) - std::max(a[0], b[0]));
        if (overlap / std::min(ha, hb) < 0.5) continue;

        Json uni = Json::array({pick(box_a[0], a[0], box_b[0], b[0], true),
                                pick(box_a[1], a[1], box_b[1], b[1], true),
                                pick(box_a[2], a[2], box_b[2], b[2], false),
                                pick(box_a[3], a[3], box_b[3], b[3], false)});
        const Json* vc_cur = member(fig_cur, "_vector_crop");
        const Json* vc_cand = member(cand, "_vector_crop");
        if (is_set(vc_cur) || is_set(vc_cand)) {
          Json block = is_set(vc_cur) ? *vc_cur : *vc_cand;
          if (!block.is_object()) throw EngineError("_vector_crop of a figure is not an object");
          block["box_2d"] = uni;
          fig_cur["_vector_crop"] = std::move(block);
        }
        fig_cur["box_2d"] = std::move(uni);
        absorbed[fj] = true;
        group.push_back(fj);
      }
    }
    result.push_back(std::move(fig_cur));
    if (groups) groups->push_back(std::move(group));
  }
  return result;
}

Json renumber_figure_refs(const Json& stem_parts, std::size_t figure_count) {
  Json out = Json::array();
  std::size_t counter = 0;
  for (const Json& item : stem_parts) {
    const Json* type = member(item, "type");
    if (type && type->is_string() && type->get_ref<const std::string&>() == "figure_ref") {
      if (counter >= figure_count) continue;
      Json ref = item;
      ref["index"] = static_cast<std::int64_t>(counter++);
      out.push_back(std::move(ref));
    } else {
      out.push_back(item);
    }
  }
  return out;
}

}  // namespace ee
