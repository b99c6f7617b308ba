// A question's own request: its number as messages and file names use it, and
// the boxes of all its items, so the cut of one item can know its neighbours.
#include "figure_generator/exam_document.h"
#include "figure_generator/item_requests.h"
#include "read/sources.h"

#include <string>

namespace ee {
namespace {

void add_boxes(std::vector<ItemBox>& out, ItemKind kind, const Json* list) {
  if (!list || !list->is_array()) return;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    if (!item.is_object()) continue;
    const Json* box = member(item, "box_2d");
    // An option's box may stand on its figure, as the option pass reads it.
    if (kind == ItemKind::kOption && !is_set(box)) {
      const Json* fig = member(item, "figure");
      box = (fig && fig->is_object()) ? member(*fig, "box_2d") : nullptr;
    }
    if (const std::optional<Box2d> b = box_if_four_numbers(box)) out.push_back({kind, i, *b});
  }
}

}  // namespace

std::vector<ItemBox> QuestionRequest::neighbours_of(ItemKind kind, std::size_t index) const {
  std::vector<ItemBox> out;
  for (const ItemBox& b : items)
    if (b.kind != kind || b.index != index) out.push_back(b);
  return out;
}

std::string question_number(const Json& question, std::size_t q_idx) {
  const Json* number = member(question, "number");
  return number ? text_form(*number) : std::to_string(q_idx + 1);
}

QuestionRequest read_question_request(const Json& question, std::size_t q_idx, const std::string& fig_dir,
                                      const std::string& engine_mode) {
  QuestionRequest q;
  q.q_idx = q_idx;
  q.q_num = question_number(question, q_idx);
  q.fig_dir = fig_dir;
  q.engine_mode = engine_mode;
  add_boxes(q.items, ItemKind::kFigure, member(question, "figures"));
  add_boxes(q.items, ItemKind::kTable, member(question, "tables"));
  add_boxes(q.items, ItemKind::kOption, member(question, "options"));
  return q;
}

}  // namespace ee
