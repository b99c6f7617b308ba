#pragma once
// The figure pass over an exam document: every figure, table and option of
// every question gets an image in the figure directory, and its path and print
// size are written back into the document.
//
// The driver (figure_pass.cpp) calls the page-image branch of the source
// cascade and the table and option passes through the functions below; each
// lives in its own file.
#include "common/json.h"

#include <string>

namespace ee {

// Runs the whole pass and rewrites the document at json_path. engine_mode is
// "publisher", "scanned" or any other text. Failures outside the guarded steps
// propagate (the document is then left as it was).
void process_exam_json(const std::string& json_path, const std::string& out_dir,
                       const std::string& engine_mode = "publisher");

// One figure on its way through the source cascade.
struct FigureContext {
  Json& doc;
  Json& question;
  Json& figure;
  std::string fig_type;     // lower-cased text form of the figure's type ("" when absent)
  std::string desc;         // lower-cased text form of its description
  std::string stem_str;     // lower-cased text form of the question's stem
  std::string q_num;        // text form of the question's number
  std::string out_file;     // figure directory joined with "fig_q{q_idx}_{i}_{hash}.png"
  std::string fig_dir;
  std::string engine_mode;
};

// One question on its way through the table and option passes.
struct QuestionContext {
  Json& doc;
  Json& question;
  std::string q_num;
  std::string fig_dir;
  std::string engine_mode;
};

// Branch 4 of the source cascade: the figure is cut from its page image or PDF
// page (page_image_branch.cpp).
void run_page_image_branch(FigureContext& ctx);
// The table pass (publisher mode only; table_pass.cpp) and the option pass
// (option_pass.cpp) of one question.
void run_table_pass(QuestionContext& ctx);
void run_option_pass(QuestionContext& ctx);

// Helpers the branches and passes share (figure_pass.cpp).

// The print-size rule: 72.0 mm wide when `wide`, else 58.0 mm, at most 65.0 mm
// high, both rounded to one decimal.
struct PrintSize {
  double width_mm = 0.0;
  double height_mm = 0.0;
};
PrintSize print_size_mm(int width_px, int height_px, bool wide);
// Sets width_mm and height_mm (fractions) on the object.
void record_print_size(Json& obj, const PrintSize& size);

// q_num as it may stand in a file name: '/', '\', ':', '*', '?', '"', '<',
// '>', '|' and control characters become '_'.
std::string file_name_component(const std::string& q_num);

// The placeholder drawing (300 x 200, one black outline chosen by fig_type and
// desc) written to ctx.out_file and recorded on the figure; a failure prints
// "Warning: Minimal Ravix render failed for Q{q_num}: {e}".
void draw_placeholder_figure(FigureContext& ctx);

// Progress and warning lines of the pass: one line on standard output.
void print_pass_line(const std::string& line);

}  // namespace ee
