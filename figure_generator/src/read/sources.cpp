/*
 * Works out from the exam's JSON where a table or option is cut: which PDF and page, which column
 * and which box. The two reference block searches go from the item outwards, and the block they
 * return is what choose_item_pdf, read_column_range and read_one_column_page then read. A block
 * that is not an object throws at once, while a bad box or column edge travels as a failed Checked
 * value. Nothing is stored here, and the returned pointers lead into the caller's JSON, which must
 * outlive them.
 */
#include "read/sources.h"

#include "figure_generator/exam_document.h"
#include "read/page_rules.h"

#include "common/errors.h"

#include <algorithm>
#include <vector>

namespace ee {

// Throwing keeps the searches below from passing over a malformed block and quietly taking one
// further out.
const Json* set_reference_block(const Json& obj, const std::string& where) {
  const Json* block = member(obj, "_vector_crop");
  if (!is_set(block)) return nullptr;
  if (!block->is_object()) throw EngineError("_vector_crop of " + where + " is not an object");
  return block;
}

std::optional<std::string> block_pdf_trouble(const Json* block) {
  if (!block || !block->is_object()) return std::nullopt;
  const Json* p = member(*block, "pdf_path");
  if (!is_set(p)) return std::string("has no pdf_path");
  if (is_usable_path(p)) return std::nullopt;
  return "names pdf_path \"" + text_form(*p) + "\", which does not exist";
}

// The first set block wins even if its pdf_path is unusable. choose_item_pdf then turns to the
// question's page image and the document, not to the next block.
ReferenceBlock table_reference_block(const Json& table, const Json& question, const std::string& q_num,
                                     std::size_t t_idx) {
  if (const Json* b = set_reference_block(table, "table " + std::to_string(t_idx) + " of Q" + q_num)) return {b, "its"};
  if (const Json* b = set_reference_block(question, "Q" + q_num)) return {b, "the question's"};
  const Json* figures = member(question, "figures");
  if (is_set(figures) && figures->is_array() && !figures->empty() && (*figures)[0].is_object())
    if (const Json* b = set_reference_block((*figures)[0], "figure 0 of Q" + q_num)) return {b, "the first figure's"};
  return {};
}

// Unlike a table, an option does not fall back to the question's first figure.
ReferenceBlock option_reference_block(const Json& option, const Json& question, const std::string& q_num,
                                      std::size_t k) {
  const std::string where = "option " + std::to_string(k) + " of Q" + q_num;
  if (const Json* b = set_reference_block(option, where)) return {b, "its"};
  const Json* fig = member(option, "figure");
  if (fig && fig->is_object())
    if (const Json* b = set_reference_block(*fig, "the figure of " + where)) return {b, "its figure's"};
  if (const Json* b = set_reference_block(question, "Q" + q_num)) return {b, "the question's"};
  return {};
}

const Json* set_member(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return is_set(v) ? v : nullptr;
}

namespace {

// Each edge is checked on its own, so a bad column_x0_pt leaves column_x1_pt readable.
Checked<std::optional<double>> column_edge(const Json* block, const char* key) {
  const Json* v = block ? member(*block, key) : nullptr;
  if (!v) return std::optional<double>();
  return checked([&] { return std::optional<double>(number_value(*v, key)); });
}

}  // namespace

std::pair<Checked<std::optional<double>>, Checked<std::optional<double>>> read_column_range(const Json* block) {
  return {column_edge(block, "column_x0_pt"), column_edge(block, "column_x1_pt")};
}

bool read_one_column_page(const Json* block) {
  const Json* v = block ? member(*block, "is_column_split") : nullptr;
  if (!v) return false;
  // The sense is turned round: is_column_split false means a one-column page, so it returns true.
  if (v->is_boolean()) return !v->get<bool>();
  return is_number(*v) && number_value(*v, "is_column_split") == 0.0;
}

// The count is judged last: in [1, "a", 3] the "a" is reported, not the missing fourth number.
Checked<Box2d> read_box(const Json& box) {
  return checked([&] {
    if (!box.is_array()) throw EngineError("box_2d is not a list of numbers");
    std::vector<double> v;
    for (const Json& x : box) v.push_back(number_value(x, "box_2d value"));
    return box2d_from_values(v);
  });
}

std::optional<Box2d> box_if_four_numbers(const Json* box) {
  if (!box || !box->is_array() || box->size() != 4) return std::nullopt;
  for (const Json& x : *box)
    if (!is_number(x)) return std::nullopt;
  const Checked<Box2d> b = read_box(*box);
  if (!b.ok()) return std::nullopt;
  return b.get();
}

// The sources are tried in a fixed order, and the page always comes from the same place as the
// path.
std::optional<ItemPdf> choose_item_pdf(const Json* block, const Json& question, const Json& doc, bool raise_negative) {
  if (block && is_usable_path(member(*block, "pdf_path"))) {
    long long page = item_block_page(*block, question);
    // Only the block's page is raised, so -2 becomes 0 for a table. A _sourcePage is returned as
    // read.
    if (raise_negative) page = std::max(0LL, page);
    return ItemPdf{text_form((*block)["pdf_path"]), page};
  }
  const Json* page_image = member(question, "page_image_path");
  if (is_set(page_image) && ends_with_pdf(page_image)) return ItemPdf{text_form(*page_image), question_source_page(question)};
  const Json* doc_pdf = member(doc, "pdf_path");
  if (is_usable_path(doc_pdf)) return ItemPdf{text_form(*doc_pdf), question_source_page(question)};
  return std::nullopt;
}

}  // namespace ee
