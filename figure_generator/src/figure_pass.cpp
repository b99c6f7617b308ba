// The figure pass over an exam document: figures merged, named and cut through
// the source cascade, then the tables and options of each question; the
// document is written back once, at the end, so a run that stops leaves it as
// it was.
#include "figure_generator/figure_pass.h"

#include "figure_generator/exam_document.h"
#include "figure_generator/figure_steps.h"

#include "common/errors.h"
#include "common/files.h"

#include <string>

namespace ee {

namespace {

// Merging must come first: the figure count, reference numbers and file names below all rest on
// the merged list. Tables and options run last, once the figures have been through the cascade.
void process_question(Json& doc, Json& question, std::size_t q_idx, const std::string& out_dir,
                      const std::string& engine_mode) {
  const Json* number = member(question, "number");
  // A question without a number takes its one-based position, so q_idx 0 becomes "1"; file names
  // keep the zero-based index.
  const std::string q_num = number ? text_form(*number) : std::to_string(q_idx + 1);

  // A missing list stays empty here and is still written back as an empty array. An entry that is
  // not an object throws before anything in this question has changed.
  Json figures_read = Json::array();
  if (const Json* f = member(question, "figures")) {
    if (!f->is_array()) throw EngineError("figures of question " + q_num + " is not a list");
    for (const Json& fig : *f)
      if (!fig.is_object())
        throw EngineError("a figure of question " + q_num + " is not an object");
    figures_read = *f;
  }
  question["figures"] = merge_figures(figures_read);
  const std::size_t figure_count = question["figures"].size();

  // References are touched only if merging shrank the list. When three figures become two, the
  // first two figure_ref parts get index 0 and 1 and the third is dropped.
  if (figure_count < figures_read.size()) {
    if (Json* parts = member(question, "stem_parts"); parts && parts->is_array())
      *parts = renumber_figure_refs(*parts, figure_count);
  }

  const std::string stem_str = lower_text_form(member(question, "stem"));
  for (std::size_t i = 0; i < figure_count; ++i) {
    // Looked up afresh: a branch that adds a key to the question moves its
    // members.
    Json& fig = question["figures"][i];
    FigureContext ctx{.doc = doc,
                      .question = question,
                      .figure = fig,
                      .fig_type = lower_text_form(member(fig, "type")),
                      .desc = lower_text_form(member(fig, "description")),
                      .stem_str = stem_str,
                      .q_num = q_num,
                      .out_file = {},
                      .fig_dir = out_dir,
                      .engine_mode = engine_mode};
    // The hashed text uses the merged box and is built before the cascade, which needs out_file
    // set because adopting a picture writes to it.
    const std::string name =
        figure_name_text(q_idx, i, ctx.fig_type, ctx.desc, member(fig, "box_2d"), stem_str);
    ctx.out_file = path_join(out_dir, figure_file_name(q_idx, i, name));
    run_figure_cascade(ctx);
  }

  QuestionContext qctx{.doc = doc,
                       .question = question,
                       .q_num = q_num,
                       .fig_dir = out_dir,
                       .engine_mode = engine_mode};
  // Tables need publisher mode; options are handled in every mode.
  if (engine_mode == "publisher" && is_set(question, "tables")) run_table_pass(qctx);
  run_option_pass(qctx);
}

}  // namespace

void process_exam_json(const std::string& json_path, const std::string& out_dir,
                       const std::string& engine_mode) {
  make_dirs(out_dir);
  Json doc = read_exam_document(json_path);
  if (Json* questions = member(doc, "questions")) {
    if (!questions->is_array()) throw EngineError("questions is not a list");
    for (std::size_t q_idx = 0; q_idx < questions->size(); ++q_idx) {
      Json& question = (*questions)[q_idx];
      if (!question.is_object()) throw EngineError("a question is not an object");
      process_question(doc, question, q_idx, out_dir, engine_mode);
    }
  }
  // An exception in any question skips this write, but images already written stay in out_dir.
  write_exam_document(json_path, doc);
  print_pass_line("Updated exam JSON with rendered figures successfully.");
}

}  // namespace ee
