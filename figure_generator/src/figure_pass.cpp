// The figure pass over an exam document: figures merged, named and cut through
// the source cascade, then the tables and options of each question; the
// document is written back once, at the end, so a run that stops leaves it as
// it was.
#include "figure_generator/figure_pass.h"

#include "figure_generator/exam_document.h"
#include "figure_generator/figure_steps.h"
#include "figure_generator/item_requests.h"
#include "figure_generator/pass_lines.h"
#include "cut/pass_workspace.h"
#include "pass_items.h"
#include "read/pass_files.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/line_sink.h"
#include "common/ordered_work.h"
#include "common/threads.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ee {

namespace {

void process_question(Json& doc, Json& question, std::size_t q_idx, const std::string& out_dir,
                      const std::string& engine_mode, const SubmitItem& submit) {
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
  const auto review = std::make_shared<QuestionReview>();
  review->set_merge(merge_groups, figures_read);

  if (figure_count < figures_read.size()) {
    if (Json* parts = member(question, "stem_parts"); parts && parts->is_array())
      *parts = renumber_figure_refs(*parts, figure_count);
  }

  const auto q = std::make_shared<const QuestionRequest>(read_question_request(question, q_idx, out_dir, engine_mode));
  const std::string stem_str = lower_text_form(member(question, "stem"));
  for (std::size_t i = 0; i < figure_count; ++i) {
    Json& fig = question["figures"][i];
    const std::string name = figure_name_text(q_idx, i, lower_text_form(member(fig, "type")),
                                              lower_text_form(member(fig, "description")), member(fig, "box_2d"),
                                              stem_str);
    submit(read_figure_item(doc, question, fig, q, review, i, path_join(out_dir, figure_file_name(q_idx, i, name))));
  }

  if (engine_mode == "publisher" && is_set(question, "tables")) read_table_items(doc, question, q, review, submit);
  else if (engine_mode != "publisher") note_tables_not_cut(question, q, review, submit);
  read_option_items(doc, question, q, review, submit);
  // Keys of the question that look like ones the pass reads, after its items.
  if (std::vector<std::string> said = question_key_lines(question, q_num); !said.empty())
    submit(lines_work(std::move(said)));
}

// How far the reading of items may run ahead of their finishes: jobs per
// worker, and the pixels the results waiting for their turn may hold.
constexpr int kLookaheadPerThread = 4;
constexpr std::size_t kLookaheadBytes = std::size_t{512} << 20;

// What an item's cut left: its object as recorded, its lines, what its
// review needs, and the failure that stops the run, if any.
struct ItemResult {
  Json item;
  CapturedLines lines;
  ItemOutcome outcome;
  std::exception_ptr failure;
};

}  // namespace

void process_exam_json(const std::string& json_path, const std::string& out_dir, const std::string& engine_mode) {
  PassLines lines;
  make_dirs(out_dir);
  Json doc = read_exam_document(json_path);
  // Refused before any image is written, not after the whole pass.
  require_rewritable_file(json_path);
  refuse_inputs_named_like_outputs(doc, json_path, out_dir, engine_mode);

  // Items are read in order here and cut on the workers, each into a copy of
  // its object with its lines held back; in order again, their lines are
  // printed, their reviews completed and their copies put in place. So the
  // lines, the document and the files are those of one thread, whatever the
  // count, and the document is written once, at the end.
  // Reading may run well ahead of the finishes, so the workers go on cutting
  // behind a large crop at the front, within what the waiting results hold.
  const int threads = worker_thread_count();
  OrderedWork work(threads, [threads] { return open_pass_workspace(threads); },
                   {.jobs = kLookaheadPerThread * threads, .held_bytes = kLookaheadBytes});
  const SubmitItem submit = [&work, &lines](ItemWork w) {
    auto result = std::make_shared<ItemResult>();
    result->item = *w.target;
    auto item = std::make_shared<ItemWork>(std::move(w));
    work.submit(
        [result, item] {
          LineCapture capture;
          PassLines item_lines;
          try {
            item->run(result->item, item_lines, result->outcome);
          } catch (...) {
            result->failure = std::current_exception();
          }
          result->lines = capture.take();
          return result->outcome.image ? result->outcome.image->pixels.total() * result->outcome.image->pixels.elemSize()
                                       : std::size_t{0};
        },
        [result, item, &lines] {
          result->lines.replay();
          if (result->failure) std::rethrow_exception(result->failure);
          review_item(result->item, *item, result->outcome, lines);
          *item->target = std::move(result->item);
        },
        item->writes, item->cost);
  };
  try {
    if (Json* questions = member(doc, "questions")) {
      if (!questions->is_array()) throw EngineError("questions is not a list");
      for (std::size_t q_idx = 0; q_idx < questions->size(); ++q_idx) {
        Json& question = (*questions)[q_idx];
        if (!question.is_object()) throw EngineError("a question is not an object");
        process_question(doc, question, q_idx, out_dir, engine_mode, submit);
      }
    }
    work.finish_all();
    for (const std::string& l : document_key_lines(doc)) lines.line(l);
  } catch (...) {
    // A failure met while reading comes after every item read before it, as
    // on one thread; an earlier item's own failure, if any, comes instead.
    work.finish_all();
    throw;
  }
  write_exam_document(json_path, doc);
  lines.line("Updated exam JSON with rendered figures successfully.");
}

}  // namespace ee
