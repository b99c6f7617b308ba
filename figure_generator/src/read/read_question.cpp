// A question's own request: its number as messages and file names use it, and
// the boxes of all its items, so the cut of one item can know its neighbours.
#include "figure_generator/exam_document.h"
#include "figure_generator/item_requests.h"
#include "read/page_rules.h"
#include "read/sources.h"

#include <exception>

#include <string>

namespace ee {
namespace {

// The block an item's place is read from: its own, else its option figure's,
// else the question's, else the question's first figure's.
const Json* place_block(const Json& item, const Json& question) {
  auto block_of = [](const Json* obj) -> const Json* {
    const Json* b = (obj && obj->is_object()) ? member(*obj, "_vector_crop") : nullptr;
    return (is_set(b) && b->is_object()) ? b : nullptr;
  };
  if (const Json* b = block_of(&item)) return b;
  if (const Json* b = block_of(member(item, "figure"))) return b;
  if (const Json* b = block_of(&question)) return b;
  const Json* figures = member(question, "figures");
  if (figures && figures->is_array() && !figures->empty()) return block_of(&(*figures)[0]);
  return nullptr;
}

std::optional<ItemPlace> read_place(const Json& item, const Json& question) {
  const Json* block = place_block(item, question);
  if (!block || !is_usable_path(member(*block, "pdf_path"))) return std::nullopt;
  try {
    ItemPlace p;
    p.pdf_path = text_form((*block)["pdf_path"]);
    p.page = item_block_page(*block, question);
    const auto [x0, x1] = read_column_range(block);
    p.column_x0 = x0.get();
    p.column_x1 = x1.get();
    return p;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void add_boxes(std::vector<ItemBox>& out, ItemKind kind, const Json* list, const Json& question) {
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
    if (const std::optional<Box2d> b = box_if_four_numbers(box)) out.push_back({kind, i, *b, read_place(item, question)});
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
  add_boxes(q.items, ItemKind::kFigure, member(question, "figures"), question);
  add_boxes(q.items, ItemKind::kTable, member(question, "tables"), question);
  add_boxes(q.items, ItemKind::kOption, member(question, "options"), question);
  return q;
}

}  // namespace ee
