// The figure pass over an exam document: figures merged, named and cut through
// the source cascade, then the tables and options of each question; the
// document is written back once, at the end, so a run that stops leaves it as
// it was.
#include "figure_generator/figure_pass.h"

#include "figure_generator/exam_document.h"
#include "figure_generator/figure_steps.h"
#include "figure_generator/item_requests.h"
#include "figure_generator/pass_lines.h"
#include "pass_items.h"
#include "read/pass_files.h"

#include "common/errors.h"
#include "common/files.h"

#include <string>

namespace ee {

namespace {

void process_question(Json& doc, Json& question, std::size_t q_idx, const std::string& out_dir,
                      const std::string& engine_mode, PassLines& lines) {
  const std::string q_num = question_number(question, q_idx);

  Json figures_read = Json::array();
  if (const Json* f = member(question, "figures")) {
    if (!f->is_array()) throw EngineError("figures of question " + q_num + " is not a list");
    for (const Json& fig : *f)
      if (!fig.is_object()) throw EngineError("a figure of question " + q_num + " is not an object");
    figures_read = *f;
  }
  std::vector<std::vector<std::size_t>> merge_groups;
  question["figures"] = merge_figures(figures_read, &merge_groups);
  const std::size_t figure_count = question["figures"].size();
  QuestionReview review;
  review.set_merge(merge_groups, figures_read);

  if (figure_count < figures_read.size()) {
    if (Json* parts = member(question, "stem_parts"); parts && parts->is_array())
      *parts = renumber_figure_refs(*parts, figure_count);
  }

  const QuestionRequest q = read_question_request(question, q_idx, out_dir, engine_mode);
  const std::string stem_str = lower_text_form(member(question, "stem"));
  for (std::size_t i = 0; i < figure_count; ++i) {
    // Looked up afresh: a figure that adds a key to the question moves its
    // members.
    Json& fig = question["figures"][i];
    const std::string name = figure_name_text(q_idx, i, lower_text_form(member(fig, "type")),
                                              lower_text_form(member(fig, "description")), member(fig, "box_2d"),
                                              stem_str);
    run_figure_item(doc, question, fig, q, i, path_join(out_dir, figure_file_name(q_idx, i, name)), lines, review);
  }

  if (engine_mode == "publisher" && is_set(question, "tables")) run_table_items(doc, question, q, lines, review);
  run_option_items(doc, question, q, lines, review);
}

}  // namespace

void process_exam_json(const std::string& json_path, const std::string& out_dir, const std::string& engine_mode) {
  PassLines lines;
  make_dirs(out_dir);
  Json doc = read_exam_document(json_path);
  // Refused before any image is written, not after the whole pass.
  require_rewritable_file(json_path);
  refuse_inputs_named_like_outputs(doc, json_path, out_dir, engine_mode);
  if (Json* questions = member(doc, "questions")) {
    if (!questions->is_array()) throw EngineError("questions is not a list");
    for (std::size_t q_idx = 0; q_idx < questions->size(); ++q_idx) {
      Json& question = (*questions)[q_idx];
      if (!question.is_object()) throw EngineError("a question is not an object");
      process_question(doc, question, q_idx, out_dir, engine_mode, lines);
    }
  }
  write_exam_document(json_path, doc);
  lines.line("Updated exam JSON with rendered figures successfully.");
}

}  // namespace ee
