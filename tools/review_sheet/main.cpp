// review_sheet: one HTML page beside a rewritten exam document, so a person
// can check a whole exam's crops at a glance.
//
//   review_sheet <exam.json> [--engine-mode M] [--pass-log F] [--seconds S]
//
// For every question it shows each figure, table and option image at its
// print size (CSS millimetres), and beside it the page region it was cut
// from: a 100 dpi render of the source PDF page (or the page image) with the
// box drawn on it. For a PDF crop the red box is the one the figure pass cuts
// (box_2d snapped again with the snapper, from the same block and column
// range), the blue one the rough box_2d; for a raster crop the red box is
// box_2d on the page image. The engine mode (default "publisher") decides, as
// it does in the pass, whether a figure without its own PDF block is still cut
// from a PDF.
//
// With --pass-log (the standard output of the generate-figures run) each
// question also shows the pass's own lines, and a summary line is printed and
// put at the top of the page: the images the document records, how many
// figures went through each branch of the source cascade (counted from the
// progress lines), the warnings, and the time given by --seconds.
//
// Writes <name>_review.html and the region images in <name>_review/ next to
// the document; images are referenced by relative paths (file URLs where no
// relative path exists), so the page opens from disk. The last line on
// standard output is "Review sheet: <path>" (after the summary line, when
// there is one); exit status 0, or 1 with a
// message on standard error when the document cannot be read or the page
// cannot be written.
#include "review_sheet.h"

#include "common/command_line.h"
#include "common/files.h"
#include "figure_generator/exam_document.h"
#include "pdf_splitter/image_loaders.h"

#include <iostream>

namespace review_sheet {
namespace {

}  // namespace

const ee::CommandSpec& command_spec() {
  static const ee::CommandSpec spec{
      .program = "review_sheet",
      .summary = "writes an HTML page for checking the images of a rewritten exam document by eye",
      .arguments = {{"exam.json", "the exam document that generate-figures rewrote"}},
      .options = {{"--engine-mode", "M", "publisher",
                   "the mode the pass ran in; as in the pass, it decides whether a figure without a PDF block "
                   "of its own was cut from a PDF"},
                  {"--pass-log", "F", "none",
                   "the pass's standard output, saved to a file: each question shows its lines, and a summary "
                   "line is printed and shown at the top"},
                  {"--seconds", "S", "none", "the time the pass took, shown in the summary line"}},
      .notes = "The page lists the doubtful items first with their reasons, then a question index, every page\n"
               "with all its boxes, and each image at its print size beside the region it was cut from.\n"
               "Writes <name>_review.html and its images in <name>_review/ beside the document; the last\n"
               "line on standard output is \"Review sheet: <path>\".\n"};
  return spec;
}

namespace {

struct Settings {
  std::string doc_path;
  std::string mode = "publisher";
  std::string pass_log;
  std::string seconds;
};

// What a source reader said when it refused the item stands in its place.
template <class Read>
Source source_or_note(Read&& read) {
  try {
    return read();
  } catch (const std::exception& e) {
    Source s;
    s.note = e.what();
    return s;
  }
}

// Every figure, table and option of one question beside its region.
void write_question_items(std::ostringstream& body, PageCache& cache, const Json& doc, const Json& q,
                          const ee::QuestionRequest& qr, const std::string& prefix, const fs::path& page_dir,
                          Counts& counts) {
  if (const Json* figs = ee::member(q, "figures"); figs && figs->is_array()) {
    std::size_t i = 0;
    for (const Json& f : *figs) {
      if (!f.is_object()) continue;
      ++counts.figures;
      const Source s = source_or_note([&] { return figure_source(doc, q, f, qr, i); });
      write_item(body, cache, f, s, "Figure " + std::to_string(i + 1),
                 prefix + "figure_" + std::to_string(i + 1) + ".png", page_dir, counts, counts.figures_made);
      ++i;
    }
  }
  if (const Json* tabs = ee::member(q, "tables"); tabs && tabs->is_array()) {
    for (std::size_t t = 0; t < tabs->size(); ++t) {
      const Json& tb = (*tabs)[t];
      if (!tb.is_object() || !ee::is_set(tb, "box_2d")) continue;
      if (qr.engine_mode != "publisher" && !ee::is_set(tb, "image_path")) continue;  // no table pass there
      ++counts.tables;
      const Source s = source_or_note([&] { return table_source(doc, q, tb, qr, t); });
      write_item(body, cache, tb, s, "Table " + std::to_string(t + 1),
                 prefix + "table_" + std::to_string(t + 1) + ".png", page_dir, counts, counts.tables_made);
    }
  }
  if (const Json* opts = ee::member(q, "options"); opts && opts->is_array()) {
    for (std::size_t k = 1; k <= opts->size(); ++k) {
      const Json& o = (*opts)[k - 1];
      if (!o.is_object()) continue;
      // Options with nothing to show (plain text answers) are left out.
      const Json* fig = ee::member(o, "figure");
      if (!ee::is_set(o, "image_path") && !ee::is_set(o, "box_2d") && !(fig && fig->is_object()) &&
          !ee::is_set(o, "number_line"))
        continue;
      ++counts.options;
      const Source s = source_or_note([&] { return option_source(cache, doc, q, o, qr, k); });
      write_item(body, cache, o, s, "Option " + std::to_string(k),
                 prefix + "option_" + std::to_string(k) + ".png", page_dir, counts, counts.options_made);
    }
  }
}

int run(const Settings& set) {
  const std::string& doc_path = set.doc_path;
  const std::string& mode = set.mode;
  std::optional<PassLog> log;
  if (!set.pass_log.empty()) log = read_pass_log(set.pass_log);
  const Json doc = ee::read_exam_document(doc_path);
  const fs::path doc_abs = ee::fs_path(ee::absolute_path(doc_path)).lexically_normal();
  const fs::path page_dir = doc_abs.parent_path();
  const std::string stem = ee::utf8_path(doc_abs.stem());
  const std::string page_path = ee::utf8_path(page_dir / ee::fs_path(stem + "_review.html"));
  const std::string region_dir = ee::utf8_path(page_dir / ee::fs_path(stem + "_review"));
  std::error_code ec;
  fs::remove_all(ee::fs_path(region_dir), ec);  // regions of an earlier run
  ee::make_dirs(region_dir);

  PageCache cache;
  Counts counts;
  std::ostringstream body;
  const Json* questions = ee::member(doc, "questions");
  int qi = 0;
  if (questions && questions->is_array()) {
    for (const Json& q : *questions) {
      ++qi;
      if (!q.is_object()) continue;
      const Json* num = ee::member(q, "number");
      const std::string q_num = num ? ee::text_form(*num) : std::to_string(qi);
      body << "<section class=\"question\">\n<h2>Q" << html_escape(q_num) << "</h2>\n";
      if (const Json* st = ee::member(q, "stem"); st && st->is_string()) {
        std::string s = st->get<std::string>();
        if (s.size() > 300) {  // cut at a character boundary
          std::size_t cut = 300;
          while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
          s = s.substr(0, cut) + "…";
        }
        body << "<p class=\"stem\">" << html_escape(s) << "</p>\n";
      }
      const std::string prefix = ee::path_join(region_dir, "q" + std::to_string(qi) + "_");
      write_question_items(body, cache, doc, q, ee::read_question_request(q, qi - 1, std::string(), mode), prefix,
                           page_dir, counts);
      if (log) {
        if (auto it = log->by_question.find(q_num); it != log->by_question.end())
          write_pass_lines(body, it->second);
      }
      body << "</section>\n";
    }
  }

  const std::string name = ee::utf8_path(doc_abs.filename());
  const std::string summary = log ? summary_line(counts, *log, set.seconds) : std::string();
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n<title>Review: "
       << html_escape(name) << "</title>\n<style>\n" << kStyle << "\n</style>\n<script>\n" << kScript
       << "\n</script>\n</head>\n<body>\n<h1>Review sheet: " << html_escape(name) << "</h1>\n"
       << "<p class=\"meta\">" << html_escape(ee::utf8_path(doc_abs)) << " &middot; engine mode "
       << html_escape(mode) << " &middot; " << qi << " questions, " << counts.figures << " figures, "
       << counts.tables << " tables, " << counts.options << " options"
       << (counts.missing ? ", <span class=\"problem\">" + std::to_string(counts.missing) + " without an image</span>"
                          : std::string())
       << ". Images are shown at their print size; each region is the 100 dpi source page around the box"
          " the image was cut from.</p>\n<p id=\"load-report\">images not checked yet</p>\n"
       << (summary.empty() ? std::string() : "<p id=\"summary\">" + html_escape(summary) + "</p>\n")
       << body.str();
  if (log) write_pass_lines(html, log->other);
  html << "</body>\n</html>\n";
  ee::atomic_write_file(page_path, html.str());
  if (!summary.empty()) std::cout << summary << "\n";
  std::cout << "Review sheet: " << page_path << std::endl;
  return 0;
}

}  // namespace
}  // namespace review_sheet

int main(int argc, char** argv) {
  ee::install_mupdf_image_loaders();
  const ee::Args args(argv + 1, argv + argc);
  const ee::CommandSpec& spec = review_sheet::command_spec();
  if (ee::asks_for_help(args)) {
    std::cout << ee::command_help(spec) << std::flush;
    return 0;
  }
  review_sheet::Settings set;
  try {
    const ee::ScannedArgs a = ee::scan_command_args(args, spec);
    ee::warn_skipped_arguments(spec, a);
    set.doc_path = a.positionals[0];
    set.mode = a.get("--engine-mode").value_or(set.mode);
    set.pass_log = a.get("--pass-log").value_or("");
    set.seconds = a.get("--seconds").value_or("");
  } catch (const std::exception& e) {
    std::cerr << "review_sheet: " << e.what() << "\n" << ee::usage_line(spec) << "\n";
    return 1;
  }
  if (set.mode != "publisher" && set.mode != "scanned")
    ee::warn_unaccepted_value(spec, "--engine-mode", set.mode, "publisher or scanned",
                              "figures without a PDF block of their own are shown on their page images");
  try {
    return review_sheet::run(set);
  } catch (const std::exception& e) {
    std::cerr << "review_sheet: " << e.what() << "\n";
    return 1;
  }
}
