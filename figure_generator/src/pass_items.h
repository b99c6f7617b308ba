#pragma once
// Each item of a question through read -> cut -> record: the request read
// from the document, the cut made from it, the result written back, with the
// guard each step has (a guarded failure prints its warning and costs one
// image; any other failure stops the run).
#include "common/json.h"
#include "figure_generator/item_requests.h"
#include "figure_generator/pass_lines.h"
#include "record/review.h"

#include <string>

namespace ee {

// Each item's review (record/review.h) follows its own lines.
void run_figure_item(Json& doc, Json& question, Json& figure, const QuestionRequest& q, std::size_t index,
                     const std::string& out_file, PassLines& lines, QuestionReview& review);
// The table pass (publisher mode) and the option pass of one question.
void run_table_items(Json& doc, Json& question, const QuestionRequest& q, PassLines& lines, QuestionReview& review);
void run_option_items(Json& doc, Json& question, const QuestionRequest& q, PassLines& lines, QuestionReview& review);

}  // namespace ee
