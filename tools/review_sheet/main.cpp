// review_sheet: one HTML page beside a rewritten exam document, so a person
// can work through a whole exam's crops.
//
//   review_sheet <exam.json> [--engine-mode M] [--pass-log F] [--seconds S]
//                [--second <exam.json> [--second-engine-mode M] [--second-pass-log F] [--second-seconds S]]
//
// The page opens with the items the figure pass found doubtful (their
// `review` notes, and the items left without an image), each linking to its
// question; then an index of the questions, every page an image was cut from
// as a thumbnail with the boxes of all its items, and the questions: each
// figure, table and option image at its print size (CSS millimetres) beside
// the page region it was cut from, a 100 dpi render of the source PDF page
// (or the page image) with the box drawn on it. For a PDF crop the red box is
// the one the figure pass cuts (box_2d snapped again with the snapper, from
// the same block and column range), the blue one the rough box_2d; for a
// raster crop the red box is box_2d on the page image. The engine mode
// (default "publisher") decides, as it does in the pass, whether a figure
// without its own PDF block is still cut from a PDF. A click on a region, a
// page or an image shows it at its full size.
//
// With --pass-log (the standard output of the generate-figures run) each
// question also shows the pass's own lines, and a summary line is printed and
// put at the top of the page: the images the document records, how many
// figures went through each branch of the source cascade (counted from the
// progress lines), the warnings, and the time given by --seconds. --second
// puts a second pass of the same exam (in scanned mode, say) on the same page.
//
// Writes <name>_review.html and its images in <name>_review/ next to the
// (first) document; images are referenced by relative paths (file URLs where
// no relative path exists), so the page opens from disk. The last line on
// standard output is "Review sheet: <path>" (after the summary lines, when
// there are any); exit status 0, or 1 with a message on standard error when a
// document cannot be read or the page cannot be written.
#include "review_sheet.h"

#include "common/command_line.h"
#include "common/files.h"
#include "figure_generator/exam_document.h"
#include "pdf_splitter/image_loaders.h"

#include "common/line_sink.h"

#include <cctype>
#include <iostream>
#include <memory>
#include <set>

namespace review_sheet {
namespace {

}  // namespace

const ee::CommandSpec& command_spec() {
  static const ee::CommandSpec command{
      .program = "review_sheet",
      .summary = "writes an HTML page for checking the images of a rewritten exam document by eye",
      .arguments = {{"exam.json", "the exam document that generate-figures rewrote"}},
      .options = {{"--engine-mode", "M", "publisher",
                   "the mode the pass ran in; as in the pass, it decides whether a figure without a PDF block "
                   "of its own was cut from a PDF"},
                  {"--pass-log", "F", "none",
                   "the pass's standard output, saved to a file: each question shows its lines, and a summary "
                   "line is printed and shown at the top"},
                  {"--seconds", "S", "none", "the time the pass took, shown in the summary line"},
                  {"--second", "F", "none",
                   "a second rewritten document shown on the same sheet (the same exam cut in another mode, say)"},
                  {"--second-engine-mode", "M", "scanned", "the mode the second document's pass ran in"},
                  {"--second-pass-log", "F", "none", "the second pass's standard output"},
                  {"--second-seconds", "S", "none", "the time the second pass took"}},
      .notes = "The page lists the doubtful items first with their reasons, then a question index, every page\n"
               "with all its boxes, and each image at its print size beside the region it was cut from.\n"
               "Writes <name>_review.html and its images in <name>_review/ beside the document; the last\n"
               "line on standard output is \"Review sheet: <path>\".\n"};
  return command;
}

namespace {

// One pass of the figure pass over a document, as the sheet shows it.
struct PassInput {
  std::string doc_path;
  std::string mode = "publisher";
  std::string pass_log;
  std::string seconds;
};

struct Settings {
  std::vector<PassInput> passes;  // the first names the sheet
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

// An item the pass found doubtful, for the worklist at the top.
struct Flagged {
  std::string anchor;  // the question's section
  std::string what;    // "Q3 figure 1"
  std::vector<std::pair<std::string, std::string>> doubts;
};

// Every figure, table and option of one question beside its region; the
// doubtful ones are added to `flagged`.
void write_question_items(std::ostringstream& body, PageCache& cache, PageMarks& marks, const Json& doc,
                          const Json& q, const ee::QuestionRequest& qr, const std::string& q_num,
                          const std::string& anchor, const std::string& prefix, const fs::path& page_dir,
                          Counts& counts, std::vector<Flagged>& flagged) {
  auto item = [&](const Json& obj, const Source& s, const std::string& kind, std::size_t n, int& made) {
    const std::string label = kind + " " + std::to_string(n);
    std::string lower = kind;
    lower[0] = char(std::tolower(static_cast<unsigned char>(lower[0])));
    const std::string mark = "Q" + q_num + " " + lower + " " + std::to_string(n);
    write_item(body, cache, marks, obj, s, label, mark, prefix + lower + "_" + std::to_string(n) + ".png", page_dir,
               counts, made);
    if (auto d = doubts_of(obj); !d.empty()) flagged.push_back({anchor, mark, std::move(d)});
  };
  if (const Json* figs = ee::member(q, "figures"); figs && figs->is_array()) {
    std::size_t i = 0;
    for (const Json& f : *figs) {
      if (!f.is_object()) continue;
      ++counts.figures;
      const Source s = source_or_note([&] { return figure_source(doc, q, f, qr, i); });
      item(f, s, "Figure", i, counts.figures_made);  // 0-based, as its file fig_q{q_idx}_{i}
      ++i;
    }
  }
  if (const Json* tabs = ee::member(q, "tables"); tabs && tabs->is_array()) {
    for (std::size_t t = 0; t < tabs->size(); ++t) {
      const Json& tb = (*tabs)[t];
      if (!tb.is_object() || !ee::is_set(tb, "box_2d")) continue;
      // No table pass there: only a table with an image, or with the review
      // that says it was not cut, is shown.
      if (qr.engine_mode != "publisher" && !ee::is_set(tb, "image_path") && !ee::is_set(tb, "review")) continue;
      ++counts.tables;
      const Source s = source_or_note([&] { return table_source(doc, q, tb, qr, t); });
      item(tb, s, "Table", t, counts.tables_made);  // 0-based, as its file q{n}_table_{t}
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
      item(o, s, "Option", k, counts.options_made);  // 1-based, as its file q{n}_opt_{k}
    }
  }
}

// One pass, read and laid out: its questions, its index, its doubtful items.
struct PassPage {
  std::string title;  // "publisher pass: exam.json"
  std::string meta;   // the line of counts
  std::string summary;
  std::ostringstream questions;
  std::vector<std::pair<std::string, std::string>> index;  // anchor, "Q3"
  std::set<std::string> flagged_anchors;
  std::vector<Flagged> flagged;
  std::optional<PassLog> log;
};

void read_pass(const PassInput& in, std::size_t p, bool several, const std::string& region_dir,
               const fs::path& page_dir, PageCache& cache, PageMarks& marks, PassPage& out) {
  if (!in.pass_log.empty()) out.log = read_pass_log(in.pass_log);
  const Json doc = ee::read_exam_document(in.doc_path);
  const fs::path doc_abs = ee::fs_path(ee::absolute_path(in.doc_path)).lexically_normal();
  out.title = in.mode + " pass: " + ee::utf8_path(doc_abs.filename());
  Counts counts;
  const Json* questions = ee::member(doc, "questions");
  int qi = 0;
  if (questions && questions->is_array()) {
    for (const Json& q : *questions) {
      ++qi;
      if (!q.is_object()) continue;
      const Json* num = ee::member(q, "number");
      const std::string q_num = num ? ee::text_form(*num) : std::to_string(qi);
      const std::string anchor = "p" + std::to_string(p + 1) + "-q" + std::to_string(qi);
      out.index.push_back({anchor, "Q" + q_num});
      out.questions << "<section class=\"question\" id=\"" << anchor << "\">\n<h2>Q" << html_escape(q_num)
                    << (several ? " <span class=\"pass\">" + html_escape(in.mode) + " pass</span>" : std::string())
                    << "</h2>\n";
      if (const Json* st = ee::member(q, "stem"); st && st->is_string()) {
        std::string s = st->get<std::string>();
        if (s.size() > 300) {  // cut at a character boundary
          std::size_t cut = 300;
          while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
          s = s.substr(0, cut) + "…";
        }
        out.questions << "<p class=\"stem\">" << html_escape(s) << "</p>\n";
      }
      const std::string prefix =
          ee::path_join(region_dir, (several ? "p" + std::to_string(p + 1) + "_" : std::string()) + "q" +
                                        std::to_string(qi) + "_");
      const std::size_t before = out.flagged.size();
      write_question_items(out.questions, cache, marks, doc, q, ee::read_question_request(q, qi - 1, std::string(), in.mode),
                           q_num, anchor, prefix, page_dir, counts, out.flagged);
      if (out.flagged.size() > before) out.flagged_anchors.insert(anchor);
      if (out.log) {
        if (auto it = out.log->by_question.find(q_num); it != out.log->by_question.end())
          write_pass_lines(out.questions, it->second);
      }
      out.questions << "</section>\n";
    }
  }
  out.meta = html_escape(ee::utf8_path(doc_abs)) + " &middot; engine mode " + html_escape(in.mode) + " &middot; " +
             plural(qi, "question", "questions") + ", " + plural(counts.figures, "figure", "figures") + ", " +
             plural(counts.tables, "table", "tables") + ", " + plural(counts.options, "option", "options") +
             (counts.missing ? ", <span class=\"problem\">" + std::to_string(counts.missing) + " without an image</span>"
                             : std::string());
  if (out.log) out.summary = summary_line(counts, *out.log, in.seconds);
}

int run(const Settings& set) {
  const PassInput& first = set.passes.front();
  const fs::path doc_abs = ee::fs_path(ee::absolute_path(first.doc_path)).lexically_normal();
  const fs::path page_dir = doc_abs.parent_path();
  const std::string stem = ee::utf8_path(doc_abs.stem());
  const std::string page_path = ee::utf8_path(page_dir / ee::fs_path(stem + "_review.html"));
  const std::string region_dir = ee::utf8_path(page_dir / ee::fs_path(stem + "_review"));
  // Every document is read before anything is written.
  for (const PassInput& in : set.passes) (void)ee::read_exam_document(in.doc_path);
  std::error_code ec;
  fs::remove_all(ee::fs_path(region_dir), ec);  // regions of an earlier run
  ee::make_dirs(region_dir);

  PageCache cache;
  PageMarks marks;
  const bool several = set.passes.size() > 1;
  std::vector<std::unique_ptr<PassPage>> pages;
  for (std::size_t p = 0; p < set.passes.size(); ++p) {
    pages.push_back(std::make_unique<PassPage>());
    read_pass(set.passes[p], p, several, region_dir, page_dir, cache, marks, *pages.back());
  }

  const std::string name = ee::utf8_path(doc_abs.filename());
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n<title>Review: "
       << html_escape(name) << "</title>\n<style>\n" << kStyle << "\n</style>\n<script>\n" << kScript
       << "\n</script>\n</head>\n<body>\n<h1>Review sheet: " << html_escape(name) << "</h1>\n";
  for (const auto& pg : pages)
    html << "<p class=\"meta\">" << (several ? html_escape(pg->title) + ": " : std::string()) << pg->meta << ".</p>\n";
  html << "<p class=\"meta\">Images are shown at their print size; each region is the 100 dpi source page around the "
          "box the image was cut from. Click a region, a page or an image to see it at its full size.</p>\n"
          "<p id=\"load-report\">images not checked yet</p>\n";
  for (const auto& pg : pages)
    if (!pg->summary.empty())
      html << (&pg == &pages.front() ? "<p id=\"summary\">" : "<p class=\"summary\">") << html_escape(pg->summary)
           << "</p>\n";

  // The worklist: what needs a look, first.
  std::size_t n_flagged = 0;
  for (const auto& pg : pages) n_flagged += pg->flagged.size();
  html << "<section id=\"worklist\">\n<h2>Needs a look: " << plural(int(n_flagged), "item", "items") << "</h2>\n";
  if (n_flagged == 0) html << "<p class=\"meta\">The pass found nothing doubtful.</p>\n";
  else html << "<ol>\n";
  for (const auto& pg : pages)
    for (const Flagged& f : pg->flagged) {
      html << "<li class=\"flagged\"><a href=\"#" << f.anchor << "\">" << html_escape(f.what) << "</a>"
           << (several ? " <span class=\"pass\">" + html_escape(pg->title) + "</span>" : std::string()) << "<ul>";
      for (const auto& [code, message] : f.doubts)
        html << "<li><span class=\"code\">" << html_escape(code) << "</span> " << html_escape(message) << "</li>";
      html << "</ul></li>\n";
    }
  if (n_flagged) html << "</ol>\n";
  html << "</section>\n";

  // The question index, one line per pass.
  html << "<nav id=\"index\">\n<h2>Questions</h2>\n";
  for (const auto& pg : pages) {
    html << "<p>" << (several ? "<span class=\"pass\">" + html_escape(pg->title) + "</span> " : std::string());
    for (const auto& [anchor, label] : pg->index)
      html << "<a href=\"#" << anchor << "\"" << (pg->flagged_anchors.count(anchor) ? " class=\"flag\"" : "") << ">"
           << html_escape(label) << "</a> ";
    html << "</p>\n";
  }
  html << "</nav>\n";

  write_pages(html, marks, ee::path_join(region_dir, ""), page_dir);
  for (const auto& pg : pages) {
    if (several) html << "<h2 class=\"pass-title\">" << html_escape(pg->title) << "</h2>\n";
    html << pg->questions.str();
    if (pg->log) write_pass_lines(html, pg->log->other);
  }
  html << "<div id=\"zoom\" hidden><img id=\"zoom-img\" alt=\"full size\"><p id=\"zoom-caption\"></p></div>\n"
       << "</body>\n</html>\n";
  ee::atomic_write_file(page_path, html.str());
  for (const auto& pg : pages)
    if (!pg->summary.empty()) std::cout << pg->summary << "\n";
  std::cout << "Review sheet: " << page_path << std::endl;
  return 0;
}

}  // namespace
}  // namespace review_sheet

int main(int argc, char** argv) {
  ee::install_mupdf_image_loaders();
  const ee::Args args(argv + 1, argv + argc);
  const ee::CommandSpec& command = review_sheet::command_spec();
  if (ee::asks_for_help(args)) {
    std::cout << ee::command_help(command) << std::flush;
    return 0;
  }
  review_sheet::Settings set;
  try {
    const ee::ScannedArgs a = ee::scan_command_args(args, command);
    ee::warn_skipped_arguments(command, a);
    review_sheet::PassInput first;
    first.doc_path = a.positionals[0];
    first.mode = a.get("--engine-mode").value_or(first.mode);
    first.pass_log = a.get("--pass-log").value_or("");
    first.seconds = a.get("--seconds").value_or("");
    set.passes.push_back(first);
    if (const auto second = a.get("--second")) {
      review_sheet::PassInput in;
      in.doc_path = *second;
      in.mode = a.get("--second-engine-mode").value_or("scanned");
      in.pass_log = a.get("--second-pass-log").value_or("");
      in.seconds = a.get("--second-seconds").value_or("");
      set.passes.push_back(in);
    } else {
      for (const char* o : {"--second-engine-mode", "--second-pass-log", "--second-seconds"})
        if (a.has(o))
          ee::write_diagnostic_line(std::string("Warning: review_sheet: ") + o + " is ignored without --second");
    }
  } catch (const std::exception& e) {
    std::cerr << "review_sheet: " << e.what() << "\n" << ee::usage_line(command) << "\n";
    return 1;
  }
  for (std::size_t p = 0; p < set.passes.size(); ++p) {
    const std::string& mode = set.passes[p].mode;
    if (mode != "publisher" && mode != "scanned")
      ee::warn_unaccepted_value(command, p == 0 ? "--engine-mode" : "--second-engine-mode", mode, "publisher or scanned",
                                "figures without a PDF block of their own are shown on their page images");
  }
  try {
    return review_sheet::run(set);
  } catch (const std::exception& e) {
    std::cerr << "review_sheet: " << e.what() << "\n";
    return 1;
  }
}
