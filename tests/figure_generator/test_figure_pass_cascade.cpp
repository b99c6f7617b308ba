// The figure pass run on small documents: which branch of the source cascade a
// figure takes, what each branch writes into the document and the figure
// folder, its progress lines, and the failures that stop the run.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/figure_steps.h"

#include "common/files.h"
#include "common/image_io.h"
#include "pdf_fixture.h"
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/region_crop.h"
#include "pdf_splitter/text_snap.h"
#include "visual_tracer/autocrop.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace ee {
namespace {

// The line that says a placeholder was drawn for figure `n` (0-based, as its file
// name counts) of question `q_num`.
std::string placeholder_review_line(const std::string& q_num, int n) {
  // The placeholder test compares the captured output for equality, so this text has to match the
  // pass character for character, the trailing newline included. The question number goes in as it
  // stands, even one like "../up/3".
  return "Warning: Check Q" + q_num + " figure " + std::to_string(n) +
         ": placeholder: there was no picture, page image or PDF region to cut it from (or no box of four "
         "numbers), so a placeholder outline was drawn in its place\n";
}

using test::Content;
using test::PdfFixture;

// What one run of the pass left behind. A test gets it only when the pass returned normally:
// run_pass rethrows, so a test of a failing run has to look at the files in its own folder
// instead.
struct PassRun {
  std::string dir;       // holds the document
  std::string fig_dir;   // the figure folder
  std::string json_path;
  std::string out;       // standard output of the pass
  Json doc;              // the document as written back
};

// Writes the document text into a fresh folder, runs the pass on it and reads
// the written document back.
PassRun run_pass(const std::string& doc_text, const std::string& dir = test::make_temp_dir("figpass"),
                 const std::string& mode = "publisher") {
  // The default folder is a default argument, so it is made anew on every call that leaves it out.
  // Tests that need pictures or PDFs in place beforehand, or a second run over the same output,
  // pass their own folder.
  PassRun r;
  r.dir = dir;
  r.fig_dir = path_join(dir, "figs");
  r.json_path = path_join(dir, "exam.json");
  atomic_write_file(r.json_path, doc_text);
  // GoogleTest allows one capture of standard output at a time, so every way out of this function
  // has to end the capture. Without the catch below, a throwing pass would leave it open and the
  // next capture would abort the test program.
  testing::internal::CaptureStdout();
  try {
    process_exam_json(r.json_path, r.fig_dir, mode);
  } catch (...) {
    // Reading the text ends the capture; the text itself is lost, as r goes away with the rethrow.
    r.out = testing::internal::GetCapturedStdout();
    throw;
  }
  r.out = testing::internal::GetCapturedStdout();
  // Read from disk rather than kept in memory, so the tests see what the pass really wrote.
  r.doc = read_exam_document(r.json_path);
  return r;
}

// Dumping through Json adds the quotes and escapes backslashes, so a Windows path can be spliced
// into a raw JSON literal and still parse.
std::string quoted(const std::string& s) { return Json(s).dump(); }

// A 900 x 600 picture with some ink, in the format its name gives.
std::string write_picture(const std::string& path, int w = 900, int h = 600) {
  // The matrix constructor takes rows before columns, hence h before w, while cv::Point below
  // takes x first.
  RgbImage img(h, w, CV_8UC3, cv::Scalar(255, 255, 255));
  // Thickness -1 fills the rectangle. At the default size it covers (225, 150) to (450, 300) on
  // white.
  cv::rectangle(img, cv::Point(w / 4, h / 4), cv::Point(w / 2, h / 2), cv::Scalar(20, 40, 200), -1);
  write_image_file(path, img);
  return path;
}

// Rebuilds the path the pass should have chosen, using the pass's own naming helpers, so the tests
// do not fix the naming scheme itself. Pass the figure as it stood in the input document; q_idx
// and i are 0-based positions in the lists, not the printed question number.
std::string out_file_of(const PassRun& r, std::size_t q_idx, std::size_t i, const Json& fig_read,
                        const std::string& stem = "") {
  const std::string type = lower_text_form(member(fig_read, "type"));
  const std::string desc = lower_text_form(member(fig_read, "description"));
  return path_join(r.fig_dir, figure_file_name(q_idx, i,
                                               figure_name_text(q_idx, i, type, desc,
                                                                member(fig_read, "box_2d"), stem)));
}

// Regular files at any depth below dir; the folders themselves are left out.
std::vector<std::string> files_under(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(fs_path(dir)))
    if (e.is_regular_file()) out.push_back(utf8_path(e.path()));
  return out;
}

// ------------------------------------------------------- document handling

TEST(FigurePass, FiguresListAddedMergedAndReferencesRenumbered) {
  // Three cases in one document: a question without a figures list, one whose first two boxes
  // merge, and one with a reference past the end of its list.
  const PassRun r = run_pass(R"({"questions": [
    {"number": 1, "stem": "a"},
    {"number": 2, "figures": [{"box_2d": [0, 0, 100, 100]}, {"box_2d": [10, 200, 90, 300]},
                              {"box_2d": [500, 0, 600, 100]}],
     "stem_parts": [{"type": "text"}, {"type": "figure_ref", "index": 0}, {"type": "text"},
                    {"type": "figure_ref", "index": 1}, {"type": "figure_ref", "index": 2}]},
    {"number": 3, "figures": [{"box_2d": [0, 0, 100, 100]}],
     "stem_parts": [{"type": "figure_ref", "index": 4}]}]})");
  const Json& qs = r.doc["questions"];
  // The key is added after the existing ones.
  EXPECT_EQ(qs[0].dump(), R"({"number":1,"stem":"a","figures":[]})");
  // The first two boxes share their rows and lie side by side, so they become one box spanning
  // both: y 0..100 and x 0..300. The third, at y 500..600, stays apart. That moves old index 2 to
  // 1, and the second reference to the merged figure (old index 1) is dropped rather than repeated
  // as 0.
  ASSERT_EQ(qs[1]["figures"].size(), 2u);
  EXPECT_EQ(qs[1]["figures"][0]["box_2d"], Json::parse("[0, 0, 100, 300]"));
  EXPECT_EQ(qs[1]["stem_parts"], Json::parse(R"([{"type": "text"}, {"type": "figure_ref", "index": 0},
                                                 {"type": "text"}, {"type": "figure_ref", "index": 1}])"));
  // Without a merge the references are left alone, even past the end.
  EXPECT_EQ(qs[2]["stem_parts"], Json::parse(R"([{"type": "figure_ref", "index": 4}])"));
  EXPECT_NE(r.out.find("Updated exam JSON with rendered figures successfully.\n"), std::string::npos);
}

// Errors of this kind must end the run by an exception before anything is written back, in
// contrast to a failed vector crop or placeholder, which costs a warning and lets the run finish.
TEST(FigurePass, FailuresOutsideTheGuardedStepsLeaveTheDocumentAsItWas) {
  const std::string dir = test::make_temp_dir("figpass");
  const std::string bad_png = path_join(dir, "broken.png");
  atomic_write_file(bad_png, std::string("not a picture"));
  // These are wrong shapes at each level: the root, the questions, the figures list, a single
  // figure, the crop block and a box. The box holding "x" stands beside a second figure here; a
  // lone figure with such a box and a valid crop block gives just a warning, as
  // FailureWarnsAndDoesNotFallThroughToAPicture shows.
  const std::string cases[] = {
      R"({"questions": {"number": 1}})",
      R"({"questions": [1]})",
      R"({"questions": [{"figures": {"box_2d": [0, 0, 1, 1]}}]})",
      R"({"questions": [{"figures": null}]})",
      R"({"questions": [{"figures": [{"type": "a"}, 3]}]})",
      R"({"questions": [{"figures": [{"_vector_crop": [1], "box_2d": [0, 0, 1, 1]}]}]})",
      R"({"questions": [{"figures": [{"box_2d": [0, 0, 10, "x"]}, {"box_2d": [0, 0, 10, 10]}]}]})",
      // An adopted picture that cannot be decoded.
      R"({"questions": [{"figures": [{"image_path": )" + quoted(bad_png) + "}]}]}",
      "[1, 2]",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::string json_path = path_join(dir, "exam.json");
    // The cases share one folder, so the document is written afresh for each; otherwise the
    // comparison at the end would look at the text of the case before.
    atomic_write_file(json_path, text);
    testing::internal::CaptureStdout();
    // The macro swallows the exception, so the capture started above is still ended on the next
    // line and the loop can go on.
    EXPECT_ANY_THROW(process_exam_json(json_path, path_join(dir, "figs")));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Updated exam JSON"), std::string::npos);
    // The text is compared, not the parsed JSON, so even a mere reformatting of the document would
    // fail.
    EXPECT_EQ(read_file_text(json_path), text);
  }
}

// ---------------------------------------------------- branches 2, 3 and 5

TEST(FigurePass, PictureAdoptedByteForByteUnlessItIsThePageItWasCutFrom) {
  const std::string dir = test::make_temp_dir("figpass");
  const std::string jpg = write_picture(path_join(dir, "pic.jpg"));
  // 300 x 400 against the 900 x 600 of the other pictures, so adopting the page by mistake would
  // change the bytes and also the printed size and aspect.
  const std::string page = write_picture(path_join(dir, "page.png"), 300, 400);
  const std::string restored = write_picture(path_join(dir, "restored.png"));
  // The extension is in capitals to cover a name that a case-sensitive comparison with ".pdf"
  // would miss.
  const std::string scan_pdf = path_join(dir, "scan.PDF");
  atomic_write_file(scan_pdf, std::string("%PDF-1.4"));
  // Figure 0: image_path missing, `path` adopted. Figure 1: its image_path is
  // the question's page image (written relative vs absolute): not adopted,
  // the restored picture is. Figure 2: a PDF is never adopted.
  const std::string rel_page = std::filesystem::relative(fs_path(page)).string();
  const std::string doc = R"({"questions": [{"number": "7", "page_image_path": )" + quoted(page) +
                          R"(, "figures": [
      {"image_path": )" + quoted(path_join(dir, "missing.png")) + R"(, "path": )" + quoted(jpg) + R"(},
      {"type": "x", "image_path": )" + quoted(rel_page) + R"(, "restored_image_path": )" + quoted(restored) + R"(},
      {"type": "y", "image_path": )" + quoted(scan_pdf) + R"(, "restored_image_path": )" + quoted(restored) + R"(}]}]})";
  const PassRun r = run_pass(doc, dir);
  // Kept as it was before the run, because the expected file names are worked out from the figures
  // as the pass read them.
  const Json read = Json::parse(doc);
  const Json& figs = r.doc["questions"][0]["figures"];

  const std::string out0 = out_file_of(r, 0, 0, read["questions"][0]["figures"][0]);
  EXPECT_EQ(figs[0]["image_path"], absolute_path(out0));
  EXPECT_EQ(read_file_bytes(out0), read_file_bytes(jpg));  // not re-encoded
  // 900 x 600 has an aspect of 1.5, so a width of 58.0 mm gives 58 / 1.5 = 38.67, rounded to 38.7
  // mm.
  EXPECT_EQ(figs[0]["width_mm"], 58.0);
  EXPECT_EQ(figs[0]["height_mm"], 38.7);
  // Integer division, so the size in the progress line is rounded down to whole kilobytes.
  const std::string kb = std::to_string(read_file_bytes(jpg).size() / 1024);
  const std::string kb_restored = std::to_string(read_file_bytes(restored).size() / 1024);
  // The whole output is compared, which fixes the order of the lines as well: the figures in list
  // order, then the duplicate warning, then the closing line. The warning counts figures from 0,
  // so its "figure 2" is the third one of the question.
  const std::string expected =
      "  Q7: Existing physical diagram adopted (" + kb + "KB, 58.0x38.7mm)\n"
      "  Q7: AI SOTA Restored figure adopted (" + kb_restored + "KB, 58.0x38.7mm, aspect=1.500)\n"
      "  Q7: AI SOTA Restored figure adopted (" + kb_restored + "KB, 58.0x38.7mm, aspect=1.500)\n"
      // Figures 1 and 2 adopt the same picture: said after the second.
      "Warning: Check Q7 figure 2: duplicate: its pixels are identical to those of figure 1 (" +
      utf8_path(fs_path(out_file_of(r, 0, 1, read["questions"][0]["figures"][1])).filename()) +
      "): one of the two was cut from the wrong place\n"
      "Updated exam JSON with rendered figures successfully.\n";
  EXPECT_EQ(r.out, expected);
  const std::string out1 = out_file_of(r, 0, 1, read["questions"][0]["figures"][1]);
  EXPECT_EQ(figs[1]["image_path"], absolute_path(out1));
  EXPECT_EQ(read_file_bytes(out1), read_file_bytes(restored));
  // Member order: added keys after the existing ones.
  std::vector<std::string> keys;
  // This works because Json keeps members in the order they were inserted. image_path was there
  // before the run, so it holds its place although its value is replaced; the two sizes are new
  // and go to the end.
  for (auto it = figs[1].begin(); it != figs[1].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "image_path", "restored_image_path", "width_mm",
                                            "height_mm"}));
}

TEST(FigurePass, RunningAgainOnItsOwnOutputKeepsAdoptedPictures) {
  // The second run finds image_path naming the output itself; the copy onto
  // itself must not empty the file.
  const std::string dir = test::make_temp_dir("figpass");
  const std::string jpg = write_picture(path_join(dir, "pic.jpg"));
  const PassRun first = run_pass(R"({"questions": [{"figures": [{"image_path": )" + quoted(jpg) + "}]}]}", dir);
  // The document as the first run wrote it, where image_path already points at the copy in the
  // figure folder. run_pass writes it back to the same path, and the second run uses the same
  // figure folder.
  const std::string again = read_file_text(first.json_path);
  const PassRun second = run_pass(again, dir);
  const std::string out = second.doc["questions"][0]["figures"][0]["image_path"];
  EXPECT_EQ(read_file_bytes(out), read_file_bytes(jpg));
}

TEST(FigurePass, PlaceholderShapesFollowTheFigureKind) {
  struct Case {
    const char* figure;
    // A pixel, x before y, that has to be black when the right shape was drawn.
    cv::Point on_outline;
  };
  // The kind may come from the type or from the description, in English or Korean (the two
  // descriptions say "triangle ABC" and "semicircle"). The empty figure gives neither and gets the
  // default shape.
  const Case cases[] = {
      {R"({"type": "Right Triangle"})", {150, 31}},
      {R"({"description": "삼각형 ABC"})", {50, 169}},
      {R"({"type": "circle"})", {150, 21}},
      {R"({"description": "반원"})", {51, 100}},
      {R"({"type": "graph"})", {40, 100}},
      {R"({})", {150, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.figure);
    // A question number that would climb out of the folder in a file name.
    const PassRun r = run_pass(std::string(R"({"questions": [{"number": "../up/3", "figures": [)") +
                               c.figure + "]}]}");
    const Json fig = Json::parse(c.figure);
    const std::string out_file = out_file_of(r, 0, 0, fig);
    // The progress line shows the path as it was passed in, while the document gets the absolute
    // one, so the two are compared with different strings.
    EXPECT_EQ(r.out, "  Q../up/3: Minimal Ravix geometric diagram generated (" + out_file + ")\n" +
                         placeholder_review_line("../up/3", 0) +
                         "Updated exam JSON with rendered figures successfully.\n");
    const Json& written = r.doc["questions"][0]["figures"][0];
    EXPECT_EQ(written["image_path"], absolute_path(out_file));
    // The placeholder's size does not follow its pixels: 52 / 36 is about 1.44, while the 300 x
    // 200 picture has an aspect of 1.5.
    EXPECT_EQ(written["width_mm"], 52.0);
    EXPECT_EQ(written["height_mm"], 36.0);
    const RgbImage img = decode_image_file(out_file);
    // The size has to be certain before the pixel reads below, since at() does not check its
    // bounds in a release build; hence ASSERT rather than EXPECT.
    ASSERT_EQ(img.cols, 300);
    ASSERT_EQ(img.rows, 200);
    EXPECT_EQ(img.at<cv::Vec3b>(c.on_outline), cv::Vec3b(0, 0, 0));
    // at() with two numbers takes the row first, so this is x 150, y 100, the centre. It is white
    // because the shapes are outlines and not filled.
    EXPECT_EQ(img.at<cv::Vec3b>(100, 150), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(img.at<cv::Vec3b>(2, 2), cv::Vec3b(255, 255, 255));
    // Everything written stays in the folder of the run.
    for (const std::string& f : files_under(r.dir)) EXPECT_EQ(f.rfind(r.dir, 0), 0u) << f;
  }
}

TEST(FigurePass, PlaceholderThatCannotBeWrittenWarnsAndTheRunGoesOn) {
  const std::string dir = test::make_temp_dir("figpass");
  const Json fig = Json::parse(R"({"type": "circle"})");
  // Must come out the same as the name the pass builds for this figure: lower-case type, no
  // description, no box and no stem. With any other name the folder made below would not be in the
  // way and the placeholder would be written.
  const std::string name = figure_file_name(0, 0, figure_name_text(0, 0, "circle", "", nullptr, ""));
  make_dirs(path_join(path_join(dir, "figs"), name));  // a folder where the file should go
  const PassRun r = run_pass(R"({"questions": [{"number": 4, "figures": [{"type": "circle"}]}]})", dir);
  // rfind with position 0 tests for a prefix; the rest of the line is the error's own text, which
  // is left open.
  EXPECT_EQ(r.out.rfind("Warning: Minimal Ravix render failed for Q4: ", 0), 0u) << r.out;
  EXPECT_FALSE(r.doc["questions"][0]["figures"][0].contains("image_path"));
}

// ------------------------------------------------------------- branch 1

// Three pages, page k holding one block 60 + 40 k pt wide and 60 pt high.
std::string three_page_pdf(const std::string& dir) {
  PdfFixture f;
  // The blocks run from x = 50 to 110, 150 and 190, so the width of a crop tells which page it was
  // cut from.
  for (int k = 0; k < 3; ++k) f.add_page(Content(842).rect_fill(50, 100, 110 + 40 * k, 160));
  return f.save(path_join(dir, "three.pdf"));
}

// Points to pixels at 600 DPI, rounded, plus 20 pixels of margin for both sides together: 60 pt
// gives 500 + 20 = 520, 100 pt gives 833 + 20 = 853 and 140 pt gives 1167 + 20 = 1187.
int block_width_px(int page) { return static_cast<int>((60 + 40 * page) * 600.0 / 72.0 + 0.5) + 20; }

TEST(VectorCrop, PageIndexFromPageIdxElsePageNumElseSourcePage) {
  const std::string dir = test::make_temp_dir("figpass");
  const std::string pdf = three_page_pdf(dir);
  struct Case {
    // Spliced as JSON text into the crop block, after the PDF path and the column edges.
    const char* block_keys;
    // The question's _sourcePage, 0-based and also spliced as text, so "null" becomes a JSON null.
    const char* source_page;
    int page;
  };
  // Wherever the block names a page itself, _sourcePage is set to a different page than the
  // expected one, so falling back to it by mistake shows up as a wrong width. A null page_idx
  // counts as absent and lets page_num decide.
  const Case cases[] = {
      {R"("page_idx": 7)", "1", 2},  // clamped to the last page
      {R"("page_num": 1)", "2", 0},  // 1-based number; _sourcePage unused
      {R"("page_idx": null, "page_num": 3)", "0", 2},
      {R"("page_idx": -4)", "2", 0},
      {R"("page_num": 0)", "2", 0},  // at least 0
      {R"("page_idx": " 1 ")", "2", 1},
      {R"("page_idx": 1.9)", "2", 1},  // truncated
      {R"("other": 1)", "2", 2},       // neither: the question's page
      {R"("other": 1)", "null", 0},
      // Beyond 64 bits: still clamped to the document.
      {R"("page_idx": 123456789012345678901234567890)", "0", 2},
      {R"("page_idx": 1e300)", "0", 2},
      {R"("page_num": -1e300)", "2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block_keys);
    // On a column 300 pt wide and a page 842 pt high, this box covers about x 45..270 and y
    // 93..168, which holds the block of any of the three pages.
    const std::string doc = std::string(R"({"questions": [{"_sourcePage": )") + c.source_page +
                            R"(, "figures": [{"box_2d": [110, 150, 200, 900], "_vector_crop": {"pdf_path": )" +
                            quoted(pdf) + R"(, "column_x0_pt": 0, "column_x1_pt": 300, )" +
                            c.block_keys + "}}]}]}";
    const PassRun r = run_pass(doc);
    const Json& fig = r.doc["questions"][0]["figures"][0];
    // A failed crop gives a warning and no exception, so a missing image_path is the first sign of
    // it; the output is shown for the reason.
    ASSERT_TRUE(fig.contains("image_path")) << r.out;
    const RgbImage img = decode_image_file(fig["image_path"]);
    // The pages' widths lie more than 300 pixels apart, so a tolerance of 3 absorbs rounding at
    // the edges without confusing two pages.
    EXPECT_NEAR(img.cols, block_width_px(c.page), 3) << r.out;
  }
}

TEST(VectorCrop, WritesTheTwiceTrimmed600DpiCropAndItsPrintSize) {
  // A wide block and a tall one, with a label each, question text between;
  // the output must be exactly
  // what snapping, cropping without margin and trimming again give.
  const std::string dir = test::make_temp_dir("figpass");
  PdfFixture f;
  // In points, the first box covers about x 54..255, y 93..168 and the second about x 69..135, y
  // 387..530. Each takes in its block and label, and the sentence at y 300 falls in neither.
  f.add_page(Content(842)
                 .rect_stroke(60, 100, 240, 160, 1.5)
                 .text(245, 140, "A")
                 .text(40, 300, "2. Find the area of the region below.")
                 .rect_fill(80, 400, 120, 520)
                 .text(125, 450, "B"));
  const std::string pdf = f.save(path_join(dir, "p.pdf"));
  const std::string doc = R"({"questions": [{"number": 3, "figures": [
      {"box_2d": [110, 180, 200, 850], "_vector_crop": {"pdf_path": )" + quoted(pdf) +
                          R"(, "page_idx": 0, "column_x0_pt": 0.0, "column_x1_pt": 300.0}},
      {"box_2d": [460, 230, 630, 450], "_vector_crop": {"pdf_path": )" + quoted(pdf) +
                          R"(, "page_idx": 0, "column_x0_pt": 0.0, "column_x1_pt": 300.0}}]}]})";
  const PassRun r = run_pass(doc, dir);
  const Json read = Json::parse(doc);

  // The expected bytes are made here from the same PDF by calling the steps one by one. Any change
  // to the order or the options of the pass's crop steps has to be repeated here, as the files are
  // compared byte for byte.
  PdfDocument pd = PdfDocument::open(pdf);
  const std::regex line(R"(  Q3: 600 DPI PDF vector crop \((\d+)KB, (\d+\.\d)x(\d+\.\d)mm\))");
  std::size_t pos = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Json& fig_read = read["questions"][0]["figures"][i];
    std::vector<double> box;
    for (const Json& v : fig_read["box_2d"]) box.push_back(v.get<double>());
    // Snapping comes first, on the page as it is; the crop then takes the snapped rectangle with
    // no padding of its own.
    const PdfRect s = snap_box2d_to_text_boundaries(pd.page(0), box, 0.0, 300.0, false);
    const std::vector<std::uint8_t> step6 =
        crop_diagram_high_res(pd, 0, {s.x0, s.y0, s.x1, s.y1}, {.dpi = 600, .padding_pt = 0.0});
    // The second trim works on the decoded picture of the first crop and leaves 6 pixels of
    // padding; its size, not that of the box, decides the print size.
    const RgbImage again =
        snug_diagram_autocrop(decode_image_bytes(step6), {.bg_thresh = 250, .padding_px = 6});
    const std::vector<std::uint8_t> expected = encode_png(again, {.dpi = 600.0, .smallest = true});

    const std::string out_file = out_file_of(r, 0, i, fig_read);
    EXPECT_EQ(read_file_bytes(out_file), expected);
    const Json& fig = r.doc["questions"][0]["figures"][i];
    EXPECT_EQ(fig["image_path"], absolute_path(out_file));
    // Counting the blocks alone, 180 x 60 pt has an aspect of 3 and takes the wide branch, while
    // 40 x 120 pt has one of 1/3 and does not.
    const double aspect = double(again.cols) / again.rows;
    const PrintSize size = print_size_mm(again.cols, again.rows, aspect >= 1.5);
    EXPECT_EQ(fig["width_mm"], size.width_mm);
    EXPECT_EQ(fig["height_mm"], size.height_mm);

    // pos walks through the output one line per figure, so the progress lines must come first and
    // in figure order.
    const std::size_t eol = r.out.find('\n', pos);
    std::smatch m;
    // Kept in a named string because the match results point into it.
    const std::string got = r.out.substr(pos, eol - pos);
    ASSERT_TRUE(std::regex_match(got, m, line)) << got;
    // The kilobytes printed are those of the crop before the second trim, not of the file that
    // ends up in the folder.
    EXPECT_EQ(m[1].str(), std::to_string(step6.size() / 1024));
    EXPECT_EQ(m[2].str(), format_double(size.width_mm));
    EXPECT_EQ(m[3].str(), format_double(size.height_mm));
    pos = eol + 1;
  }
  EXPECT_EQ(r.doc["questions"][0]["figures"][0]["width_mm"], 72.0);  // wide
  EXPECT_EQ(r.doc["questions"][0]["figures"][1]["height_mm"], 65.0);  // tall
}

TEST(VectorCrop, FailureWarnsAndDoesNotFallThroughToAPicture) {
  const std::string dir = test::make_temp_dir("figpass");
  const std::string pdf = three_page_pdf(dir);
  // A picture that could be adopted is on hand in every case, so falling through to the next
  // branch would succeed and be noticed.
  const std::string jpg = write_picture(path_join(dir, "pic.jpg"));
  struct Case {
    const char* name;
    std::string figure;
  };
  // Left open on purpose: each case closes the block itself, the last one after adding its
  // page_idx.
  const std::string vc = R"("_vector_crop": {"pdf_path": )" + quoted(pdf);
  const Case cases[] = {
      {"three-number box", R"({"box_2d": [1, 2, 3], )" + vc + R"(}, "image_path": )" + quoted(jpg) + "}"},
      {"box with text", R"({"box_2d": [1, 2, 3, "x"], )" + vc + R"(}, "path": )" + quoted(jpg) + "}"},
      {"page index not a number", R"({"box_2d": [100, 100, 300, 900], )" + vc +
                                      R"(, "page_idx": "two"}, "image_path": )" + quoted(jpg) + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PassRun r = run_pass(R"({"questions": [{"number": 5, "figures": [)" + c.figure + "]}]}", dir);
    EXPECT_EQ(r.out.rfind("Warning: Vector crop failed for Q5: ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("adopted"), std::string::npos) << r.out;
    const Json& fig = r.doc["questions"][0]["figures"][0];
    EXPECT_FALSE(fig.contains("width_mm"));
    // The second case names its picture under `path` and has no image_path, so the default stands
    // in for it; in the others the original value must still be there.
    EXPECT_EQ(fig.value("image_path", jpg), jpg);
  }
}

// A bad value inside a proper block gives a warning, but a block that is no object at all ends the
// run and leaves the document untouched.
TEST(VectorCrop, BlockThatIsNotAnObjectStopsTheRun) {
  const std::string dir = test::make_temp_dir("figpass");
  const std::string text = R"({"questions": [{"figures": [{"_vector_crop": "x.pdf"}]}]})";
  EXPECT_ANY_THROW(run_pass(text, dir));
  EXPECT_EQ(read_file_text(path_join(dir, "exam.json")), text);
}

}  // namespace
}  // namespace ee
