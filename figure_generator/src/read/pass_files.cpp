/*
 * Compares the files a run reads with the files it writes before any image is made.
 * refuse_inputs_named_like_outputs walks a copy of the document, and read_question_files gathers
 * input paths and output keys into PassFiles through the request readers. The comparison starts
 * only after the walk, so an early input is also held against the output of a later item. Both
 * sides go through entry_key, without which two spellings of one file would not meet. Page
 * renderings are recognised by a name pattern instead of being listed.
 */
#include "read/pass_files.h"

#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/figure_steps.h"
#include "figure_generator/item_requests.h"

#include "common/files.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ee {
namespace {

namespace fs = std::filesystem;

struct Input {
  // Kept as the document spells it, because the refusal passes this text on; the key is made only
  // for comparing.
  std::string path;
  std::string own_output;  // a figure's picture: its own output file, which it may name
};

struct PassFiles {
  std::vector<Input> inputs;
  std::set<std::string> outputs;  // entry keys
  // Questions (file-name form of their number) whose page images come from a
  // PDF: each writes "_temp_pdf_render_q{q}_{page}.png".
  std::set<std::string> rendering_questions;

  // Takes the result of member directly: a null pointer, a value that is not a string and an empty
  // string add nothing and raise no error.
  void input(const Json* v, const std::string& own = {}) {
    if (v && v->is_string() && !v->get_ref<const std::string&>().empty())
      inputs.push_back({v->get_ref<const std::string&>(), own});
  }
  void block_input(const Json& obj) {
    const Json* block = member(obj, "_vector_crop");
    if (block && block->is_object()) input(member(*block, "pdf_path"));
  }
  void output(const std::string& path) { outputs.insert(entry_key(path)); }
};

// Replaces the question's figures with the merged list, so question must belong to a copy, and doc
// is that same copy. Each item's inputs are noted before its request is read; if that reading
// throws, they are still checked.
void read_question_files(const Json& doc, Json& question, std::size_t q_idx, const std::string& out_dir,
                         const std::string& engine_mode, PassFiles& files) {
  const std::string q_num = question_number(question, q_idx);
  Json figures_read = Json::array();
  if (const Json* f = member(question, "figures")) figures_read = *f;
  // Merging comes before the loop because the index that goes into each figure's file name counts
  // merged figures.
  question["figures"] = merge_figures(figures_read);
  const QuestionRequest q = read_question_request(question, q_idx, out_dir, engine_mode);

  files.input(member(question, "page_image_path"));
  files.block_input(question);
  const std::string stem_str = lower_text_form(member(question, "stem"));
  Json& figures = question["figures"];
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const Json& fig = figures[i];
    const std::string name = figure_name_text(q_idx, i, lower_text_form(member(fig, "type")),
                                              lower_text_form(member(fig, "description")), member(fig, "box_2d"),
                                              stem_str);
    const std::string out_file = path_join(out_dir, figure_file_name(q_idx, i, name));
    // These keys may name a finished picture of this figure, so they carry its output as an
    // allowed match. source_image and pdf_path below do not: they are material to cut from, and a
    // match with an output is refused.
    for (const char* key : {"image_path", "path", "restored_image_path"}) files.input(member(fig, key), out_file);
    files.input(member(fig, "source_image"));
    files.block_input(fig);
    const FigureRequest r = read_figure_request(doc, question, fig, q, i, out_file);
    // Noted whatever source was chosen, the placeholder included, but only once the request has
    // been read without an error.
    files.output(out_file);
    if (r.source == FigureSource::kPageImage && r.page_image && r.page_image->raster.is_pdf)
      files.rendering_questions.insert(file_name_component(q_num));
  }
  // Tables add files in publisher mode only. One that yields no request adds no output, though the
  // PDF named by its block still counts as an input.
  if (engine_mode == "publisher" && is_set(question, "tables")) {
    const Json& tables = question["tables"];
    if (tables.is_array()) {
      for (std::size_t t = 0; t < tables.size(); ++t) {
        if (!tables[t].is_object()) continue;
        files.block_input(tables[t]);
        if (const std::optional<TableRequest> r = read_table_request(doc, question, tables[t], q, t))
          files.output(r->out_file);
      }
    }
  }
  if (const Json* options = member(question, "options"); options && options->is_array()) {
    for (std::size_t k = 0; k < options->size(); ++k) {
      const Json& option = (*options)[k];
      if (!option.is_object()) continue;
      files.input(member(option, "source_image"));
      files.block_input(option);
      if (const Json* fig = member(option, "figure"); fig && fig->is_object()) {
        files.input(member(*fig, "source_image"));
        files.block_input(*fig);
      }
      // Options are numbered from 1 here, unlike figures and tables. An option with neither a crop
      // nor a number line adds no output.
      const OptionRequest r = read_option_request(doc, question, option, q, k + 1);
      if (r.crop || r.number_line) files.output(r.out_file);
    }
  }
}

// True for "_temp_pdf_render_q{q}_{digits}.png" in the figure folder, q one
// of the questions that render a PDF page.
bool is_rendering_of(const std::string& input_key, const std::string& folder_key, const PassFiles& files) {
  const fs::path p = fs_path(input_key);
  // Both sides are already in entry_key form, so comparing the text of the folders is enough.
  if (utf8_path(p.parent_path()) != folder_key) return false;
  const std::string name = utf8_path(p.filename());
  static const std::string kPrefix = "_temp_pdf_render_q";
  for (std::string q : files.rendering_questions) {
#ifdef _WIN32
    for (char& c : q) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
    // The closing underscore keeps question 1 from claiming the files of question 12.
    const std::string head = kPrefix + q + "_";
    // Requires at least one character between the head and ".png", which also keeps the length
    // arithmetic below from wrapping. For question 3, "_temp_pdf_render_q3_12.png" leaves "12" and
    // matches; "_temp_pdf_render_q3_a.png" does not.
    if (name.size() <= head.size() + 4 || name.compare(0, head.size(), head) != 0) continue;
    if (name.compare(name.size() - 4, 4, ".png") != 0) continue;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - 4);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) return true;
  }
  return false;
}

}  // namespace

void refuse_inputs_named_like_outputs(const Json& doc, const std::string& json_path, const std::string& out_dir,
                                      const std::string& engine_mode) {
  PassFiles files;
  files.inputs.push_back({json_path, {}});
  files.input(member(doc, "pdf_path"));
  // The walk writes merged figures into the questions, so it works on a copy and the caller's
  // document stays as it was.
  Json copy = doc;
  try {
    if (Json* questions = member(copy, "questions"); questions && questions->is_array()) {
      for (std::size_t q_idx = 0; q_idx < questions->size(); ++q_idx) {
        Json& question = (*questions)[q_idx];
        // Ends the walk instead of skipping the question, in line with a reading error; what was
        // gathered so far is still compared.
        if (!question.is_object()) break;
        read_question_files(copy, question, q_idx, out_dir, engine_mode, files);
      }
    }
  } catch (const std::exception&) {
    // The pass stops where this reading failed; the items before are checked.
  }
  // The made-up name "x" lets the folder go through the same resolution as the inputs; its parent
  // then has the form is_rendering_of compares with.
  const std::string folder_key = utf8_path(fs_path(entry_key(path_join(out_dir, "x"))).parent_path());
  for (const Input& in : files.inputs) {
    if (in.path.find('\0') != std::string::npos) continue;  // names nothing
    const std::string key = entry_key(in.path);
    const bool written = files.outputs.count(key) > 0 || is_rendering_of(key, folder_key, files);
    // The exemption covers only the figure's own output. If the first figure's image_path names
    // the second figure's output, the keys differ and the run is refused.
    if (written && (in.own_output.empty() || entry_key(in.own_output) != key)) refuse_input_named_like_output(in.path);
  }
}

}  // namespace ee
