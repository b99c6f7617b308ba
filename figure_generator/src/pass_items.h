#pragma once
// Each item of a question through read -> cut -> record: the request read
// from the document, the cut made from it, the result written back, with the
// guard each step has (a guarded failure prints its warning and costs one
// image; any other failure stops the run).
//
// Reading happens in item order on the pass's own thread. What follows it
// (the cut, and the record written into a copy of the item's object, its
// lines through the sink it is given) reads nothing of the document, so it
// may run on a worker beside the items after it; the pass then prints its
// lines, completes its review (record/review.h: whether its image repeats an
// earlier one of the question is known only in turn) and puts the copy in
// place of the item, in item order.
#include "common/image.h"
#include "common/json.h"
#include "figure_generator/item_requests.h"
#include "figure_generator/pass_lines.h"
#include "record/review.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ee {

// What an item's cut leaves for its review.
struct ItemOutcome {
  std::vector<ReviewNote> notes;  // found by the cut, in the order found
  // The image recorded, which the question's duplicate check compares.
  struct Recorded {
    std::string file;
    RgbImage pixels;
  };
  std::optional<Recorded> image;
};

// One item read: its cut and record, and what they write.
struct ItemWork {
  Json* target = nullptr;  // the item's object in the document
  // Cuts the item and records it into `item` (a copy of *target).
  std::function<void(Json& item, PassLines& lines, ItemOutcome& out)> run;
  // The files the cut writes; "*" for a cut whose failure stops the run (an
  // adopted picture), so that nothing after it is cut before it is done.
  std::vector<std::string> writes;
  // What the cut is expected to cost: the share of its page its rough box
  // covers (0 for a drawing made, not cut). Costlier items start first.
  double cost = 0.0;
  // Its review: the question's, the item as the notes name it, and the notes
  // known when it was read (a merge, a bad box). None for a table that is
  // no object.
  std::shared_ptr<QuestionReview> review;
  std::string q_num, label;
  std::vector<ReviewNote> notes;
  bool reviewed = true;
  // The object a work that is no item's writes into (lines_work).
  std::shared_ptr<Json> scratch;
};
using SubmitItem = std::function<void(ItemWork)>;

ItemWork read_figure_item(const Json& doc, const Json& question, Json& figure,
                          const std::shared_ptr<const QuestionRequest>& q, const std::shared_ptr<QuestionReview>& review,
                          std::size_t index, const std::string& out_file);
// The table pass (publisher mode) and the option pass of one question: each
// item is handed to `submit` as soon as it is read.
void read_table_items(const Json& doc, Json& question, const std::shared_ptr<const QuestionRequest>& q,
                      const std::shared_ptr<QuestionReview>& review, const SubmitItem& submit);
// The tables of a question outside publisher mode, which are not cut: each
// gets its review saying so.
void note_tables_not_cut(Json& question, const std::shared_ptr<const QuestionRequest>& q,
                         const std::shared_ptr<QuestionReview>& review, const SubmitItem& submit);
void read_option_items(const Json& doc, Json& question, const std::shared_ptr<const QuestionRequest>& q,
                       const std::shared_ptr<QuestionReview>& review, const SubmitItem& submit);

// A work that cuts nothing and prints `lines` in its turn: what the pass says
// of a question or the document, after the items before it.
ItemWork lines_work(std::vector<std::string> lines);

// The near misses of the question's keys (and its _vector_crop's), and of
// the document's, as warning lines.
std::vector<std::string> question_key_lines(const Json& question, const std::string& q_num);
std::vector<std::string> document_key_lines(const Json& doc);

// The item's review, in turn: the duplicate check of its image against the
// question's images before it, then its notes recorded.
void review_item(Json& item, const ItemWork& work, const ItemOutcome& outcome, PassLines& lines);

}  // namespace ee
