// A table's request: the PDF page it is rendered from, snapped as a table.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/item_requests.h"
#include "read/sources.h"

#include "common/errors.h"
#include "common/files.h"

#include <string>

namespace ee {

std::optional<TableRequest> read_table_request(const Json& doc, const Json& question, const Json& table,
                                               const QuestionRequest& q, std::size_t index) {
  if (!table.is_object() || !is_set(table, "box_2d")) return std::nullopt;
  TableRequest r;
  r.index = index;
  r.out_file = path_join(q.fig_dir, "q" + file_name_component(q.q_num) + "_table_" + std::to_string(index) + ".png");

  // Sources and page are worked out before the guarded crop: a page value
  // that is not an integer stops the run.
  const Json* v_meta = table_reference_block(table, question, q.q_num, index).block;
  const std::optional<ItemPdf> src = choose_item_pdf(v_meta, question, doc, /*raise_negative=*/true);
  if (!src) return std::nullopt;
  const Json& box_value = table["box_2d"];
  if (!box_value.is_array())
    throw EngineError("box_2d of table " + std::to_string(index) + " of Q" + q.q_num +
                      " is not a list: " + text_form(box_value));
  if (!path_exists(src->path) || box_value.size() != 4) return std::nullopt;

  r.pdf.path = src->path;
  r.pdf.page = src->page;
  r.pdf.fit = PageFit::kZeroWhenOutside;
  std::tie(r.pdf.column_x0, r.pdf.column_x1) = read_column_range(v_meta);
  r.pdf.one_column_page = read_one_column_page(v_meta);
  r.pdf.unified = true;
  r.box = read_box(box_value);
  return r;
}

}  // namespace ee
