// The table and option passes run through the whole figure pass on small
// documents: which tables and options get an image, from which PDF page or page
// image, the sizes and keys written back, the drawn number lines and the lines
// printed.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/pass_print_sizes.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "common/numeric.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

// What one run leaves to check. The document is re-read from disk, so it shows what was saved and
// not a copy still in memory, and out holds the printed text that the line checks search.
struct PassRun {
  std::string dir;
  std::string fig_dir;
  std::string json_path;
  std::string out;  // standard output of the pass
  Json doc;         // the document as written back
};

// Saves doc as exam.json in dir, runs the pass on that file while standard output is captured,
// then reads the file back. Images go to the figs folder under dir, so two runs given the same dir
// share that folder and the second sees the first one's files.
PassRun run_pass(const std::string& dir, const Json& doc, const std::string& mode = "publisher") {
  PassRun r;
  r.dir = dir;
  r.fig_dir = path_join(dir, "figs");
  r.json_path = path_join(dir, "exam.json");
  atomic_write_file(r.json_path, format_exam_document(doc));
  testing::internal::CaptureStdout();
  try {
    // The pass gets paths and a mode and its return value is not used: its results are taken from
    // the rewritten JSON, the image folder and the captured text.
    process_exam_json(r.json_path, r.fig_dir, mode);
  } catch (...) {
    // The capture has to be ended on the failing path too. GoogleTest allows one stdout capture at
    // a time, so leaving it open would abort the next test that starts one.
    r.out = testing::internal::GetCapturedStdout();
    throw;
  }
  r.out = testing::internal::GetCapturedStdout();
  r.doc = read_exam_document(r.json_path);
  return r;
}

bool has_line(const PassRun& r, const std::string& line) {
  // A newline is put before the output so that its first line can match as well. The text must
  // fill a whole line and end in a newline; a match inside a longer line does not count.
  return ("\n" + r.out).find("\n" + line + "\n") != std::string::npos;
}

// The warning lines of a run other than the notes on doubtful images
// ("Warning: Check ..."), which follow an item's own lines.
std::string failure_warnings(const PassRun& r) {
  std::string out, line;
  std::istringstream in(r.out);
  while (std::getline(in, line))
    if (line.rfind("Warning: ", 0) == 0 && line.rfind("Warning: Check ", 0) != 0) out += line + "\n";
  return out;
}

std::vector<std::string> files_under(const std::string& dir) {
  std::vector<std::string> out;
  // A folder that was not created and one that is empty give the same empty list, so a test
  // expecting no files passes in either case.
  if (!path_exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(fs_path(dir)))
    if (e.is_regular_file()) out.push_back(utf8_path(e.path().filename()));
  // Directory iteration has no fixed order; sorting lets the result be compared with a literal
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

// Counts the pixels whose three channels are all below 128. Light grey edge pixels and strongly
// coloured ones are left out, so the count follows the black ink of the fixtures.
int dark_pixels(const RgbImage& img) {
  int n = 0;
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x) {
      const cv::Vec3b p = img.at<cv::Vec3b>(y, x);
      n += p[0] < 128 && p[1] < 128 && p[2] < 128;
    }
  return n;
}

// A table grid with numbers in its cells, in top-left page coordinates.
void table_grid(Content& c, double x0, double y0, double x1, double y1, int cols, int rows) {
  // The outer frame is stroked once here, so the loops below start at 1 and draw just the inner
  // lines: 4 columns give 3 vertical lines and 3 rows give 2 horizontal ones.
  c.rect_stroke(x0, y0, x1, y1, 1.0);
  for (int i = 1; i < cols; ++i) {
    const double x = x0 + (x1 - x0) * i / cols;
    c.line(x, y0, x, y1, 0.8);
  }
  for (int j = 1; j < rows; ++j) {
    const double y = y0 + (y1 - y0) * j / rows;
    c.line(x0, y, x1, y, 0.8);
  }
  // Cells are numbered row by row from 1. For the wide table the first number is placed at x = 100
  // + 300 * 0.4 / 4 = 130 and y = 200 + 100 * 0.65 / 3, about 221.7, which keeps it clear of the
  // grid lines.
  int n = 1;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      const double cx = x0 + (x1 - x0) * (i + 0.4) / cols;
      const double cy = y0 + (y1 - y0) * (j + 0.65) / rows;
      c.text(cx, cy, std::to_string(n++), 10);
    }
}

// Three A4 pages: page 0 holds a wide table (x 100..400, y 200..300), a tall
// narrow one (x 450..520, y 100..700), a line of question text and below it a
// small option drawing (x 100..160, y 500..540); page 2 holds a black slab over
// the wide table's place.
std::string write_exam_pdf(const std::string& dir) {
  // The text line at y 420 and the drawing from y 500 lie below the wide table, so a crop by one
  // of the boxes defined further down takes in a single item.
  Content p0;
  table_grid(p0, 100, 200, 400, 300, 4, 3);
  table_grid(p0, 450, 100, 520, 700, 1, 12);
  p0.text(100, 420, "Which drawing below shows the table?", 11);
  p0.rect_stroke(100, 500, 160, 540, 2.0).line(100, 500, 160, 540, 2.0);
  Content p2;
  // The slab reaches 10 pt past the wide table on each side. A crop by the table's box from page 2
  // would therefore be almost wholly black, which a dark pixel count tells apart from a thin grid.
  p2.rect_fill(90, 190, 410, 310);
  PdfFixture pdf;
  // Page 1 is blank, so the three pages look different from each other and a crop from the wrong
  // one does not pass for the right one.
  pdf.add_page(p0).add_page(Content()).add_page(p2);
  return pdf.save(path_join(dir, "exam.pdf"));
}

// The text column the blocks record, and rough boxes on its 0..1000 scale
// (x across the column, y down the A4 page).
constexpr double kColX0 = 50.0, kColX1 = 550.0;
// Builds a _vector_crop block with the PDF and its text column. Keys in extra are merged last, so
// they add to the block or replace one of its three values.
Json column_block(const std::string& pdf, const Json& extra = Json::object()) {
  Json b = {{"pdf_path", pdf}, {"column_x0_pt", kColX0}, {"column_x1_pt", kColX1}};
  b.update(extra);
  return b;
}
// Turns a rectangle in page points into a box_2d, whose order is ymin, xmin, ymax, xmax. The wide
// table's 92, 192, 408, 308 becomes [228.0, 84.0, 365.8, 716.0]: 192 / 842 * 1000 is 228.0 and (92
// - 50) / 500 * 1000 is 84.0.
Json box_of(double x0, double y0, double x1, double y1) {
  auto r = [](double v) { return std::round(v * 10) / 10; };
  // The column is 500 pt wide, so one point across is two units. Heights are scaled by the page's
  // 842 pt instead, and the two axes have different units.
  auto cx = [](double x) { return (x - kColX0) / (kColX1 - kColX0) * 1000; };
  return Json::array({r(y0 / 842 * 1000), r(cx(x0)), r(y1 / 842 * 1000), r(cx(x1))});
}
// The two table boxes leave 8 pt around their table and the option box leaves 6 pt around its
// drawing, so the stroked edges fall inside the crop even after rounding to one decimal.
const Json kWideTableBox = box_of(92, 192, 408, 308);
const Json kTallTableBox = box_of(442, 92, 528, 708);
const Json kOptionBox = box_of(94, 494, 166, 546);

// ------------------------------------------------------------------ tables

TEST(PassPrintSizes, TablesHaveNoHeightLimitAndOptionsStopAtFiveTimesTheirWidth) {
  // Pixel size of an image and the heights expected from it, in millimetres, when it is printed as
  // a table and as an option.
  struct Case {
    int w, h;
    double table_h, option_h;
  };
  // Height is the fixed width times h / w, to one decimal: 960 x 400 gives 72 * 400 / 960 = 30.0
  // and 34 * 400 / 960 = 14.2. For 100 x 1000 the option would be 340 mm and stops at 5 * 34 =
  // 170, while the table keeps its 720. The zero height row expects 0.2 and 0.1, the values one
  // pixel of height would give, so a size of zero is not returned.
  const Case cases[] = {
      {960, 400, 30.0, 14.2}, {600, 1200, 144.0, 68.0}, {400, 40, 7.2, 3.4},
      {100, 1000, 720.0, 170.0}, {50, 1000, 1440.0, 170.0}, {300, 0, 0.2, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const PrintSize t = table_print_size_mm(c.w, c.h);
    EXPECT_EQ(t.width_mm, 72.0);
    EXPECT_EQ(t.height_mm, c.table_h);
    const PrintSize o = option_print_size_mm(c.w, c.h);
    EXPECT_EQ(o.width_mm, 34.0);
    EXPECT_EQ(o.height_mm, c.option_h);
  }
  // Number lines take no pixel size: they are drawn at one fixed shape, so their printed size is a
  // constant.
  EXPECT_EQ(number_line_print_size_mm().width_mm, 34.0);
  EXPECT_EQ(number_line_print_size_mm().height_mm, 9.5);
}

// Runs both tables of one question through a block whose page index is too high, then checks the
// file, the keys, the review, the size and the printed line of each. The two shapes show that one
// width is used for both while the height is left free.
TEST(TablePass, TablesAreCutFromTheBlocksPageAtTheColumnWidth) {
  const std::string dir = test::make_temp_dir("tables");
  const std::string pdf = write_exam_pdf(dir);
  // page_idx 5 on a three-page PDF is out of range: page 0, not the last page.
  Json doc = {{"questions", Json::array({Json{
                                  {"number", 7},
                                  {"_vector_crop", column_block(pdf, {{"page_idx", 5}})},
                                  {"tables", Json::array({Json{{"box_2d", kWideTableBox}},
                                                          Json{{"box_2d", kTallTableBox}}})},
                              }})}};
  const PassRun r = run_pass(dir, doc);
  const Json& tables = r.doc["questions"][0]["tables"];
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    const std::string file = path_join(r.fig_dir, "q7_table_" + std::to_string(t) + ".png");
    // This has to stop the test, since decoding a file that is not there would fail below and hide
    // the pass output that explains why.
    ASSERT_TRUE(path_exists(file)) << r.out;
    const RgbImage img = decode_image_file(file);
    // Keys in the order written, width at the column width, height by aspect
    // with no upper limit.
    std::vector<std::string> keys;
    for (auto it = tables[t].begin(); it != tables[t].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"box_2d", "image_path", "width_mm", "height_mm", "review"}));
    EXPECT_EQ(tables[t]["image_path"], absolute_path(file));
    // The page cut is not the one asked for: said on the table, after its line.
    const std::string clamped = "page 5 (0-based) was asked for, and exam.pdf has 3 pages: page 0 was cut instead";
    // The size is asserted before the entry is read, because indexing a constant JSON array past
    // its end is undefined.
    ASSERT_EQ(tables[t]["review"].size(), 1u) << r.out;
    EXPECT_EQ(tables[t]["review"][0]["code"], "page_clamped");
    EXPECT_EQ(tables[t]["review"][0]["message"], clamped);
    EXPECT_TRUE(has_line(r, "Warning: Check Q7 table " + std::to_string(t) + ": page_clamped: " + clamped)) << r.out;
    EXPECT_EQ(tables[t]["width_mm"], 72.0);
    // The expected height comes from the pixels of the saved image, not from the box, so the test
    // holds however much blank border was cut away. An image of 3 : 1 would give 72 / 3 = 24.0.
    const double expect_h = round_half_even(72.0 / (double(img.cols) / img.rows), 1);
    EXPECT_EQ(tables[t]["height_mm"].get<double>(), expect_h);
    // Integer division drops the rest, and the printed line is expected to show the same whole
    // number of kilobytes.
    const auto kb = std::filesystem::file_size(fs_path(file)) / 1024;
    EXPECT_TRUE(has_line(r, "  Q7: [Publisher Mode] Table " + std::to_string(t) + " 600 DPI vector crop (" +
                                std::to_string(kb) + "KB, 72.0x" + format_double(expect_h) + "mm)"))
        << r.out;
    // The grid of page 0, not the black slab of page 2.
    const int dark = dark_pixels(img);
    EXPECT_GT(dark, 0);
    // Grid lines and digits cover a small share of the crop. A quarter is far above that and far
    // below what the black slab would give, so this bound tells page 0 from page 2.
    EXPECT_LT(dark, img.rows * img.cols / 4);
  }
  // The wide table is about 3 : 1; the tall one is far taller than any figure may be.
  EXPECT_LT(tables[0]["height_mm"].get<double>(), 30.0);
  // The tall grid is 70 x 600 pt, so at 72 mm wide it comes to roughly 617 mm. Any upper limit on
  // table height near the size of a page would break this.
  EXPECT_GT(tables[1]["height_mm"].get<double>(), 300.0);
}

// Tables are left uncut in every mode tried here, although a PDF is at hand both on the question
// and on the document. "Publisher" is in the list because the mode is compared with its exact
// case.
TEST(TablePass, NoTableImagesOutsidePublisherMode) {
  const std::string dir = test::make_temp_dir("tables");
  const std::string pdf = write_exam_pdf(dir);
  const Json doc = {{"pdf_path", pdf},
                    {"questions", Json::array({Json{{"number", 1},
                                                    {"_vector_crop", {{"pdf_path", pdf}}},
                                                    {"tables", Json::array({Json{{"box_2d", kWideTableBox}}})}}})}};
  for (const std::string mode : {"scanned", "auto", "Publisher"}) {
    SCOPED_TRACE(mode);
    const PassRun r = run_pass(test::make_temp_dir("tables"), doc, mode);
    // No image, no pass line; the table's review says why.
    const std::string why = "tables are cut from the PDF only in publisher mode, and this pass ran in \"" + mode +
                            "\" mode: no image was made";
    // The expected table is the input plus one review entry. Comparing the whole value also shows
    // that no image_path, width or height was added.
    Json want = doc["questions"][0]["tables"];
    want[0]["review"] = Json::array({{{"code", "not_cut"}, {"message", why}}});
    EXPECT_EQ(r.doc["questions"][0]["tables"], want);
    EXPECT_EQ(files_under(r.fig_dir), std::vector<std::string>{});
    // The capital letter matters: pass lines say "Table", while the review text and its warning
    // use the lower case word and may appear.
    EXPECT_EQ(r.out.find("Table"), std::string::npos);
    // The complete output is compared, so an extra line of any kind fails the test.
    EXPECT_EQ(r.out, "Warning: Check Q1 table 0: not_cut: " + why + "\nUpdated exam JSON with rendered figures successfully.\n");
  }
}

// Each case takes away one more source of the PDF to show which comes next: the block of the
// question or its first figure, then a page_image_path that names a PDF, then the document's own
// pdf_path.
TEST(TablePass, ReferenceBlockAndPdfAreChosenInOrder) {
  const std::string dir = test::make_temp_dir("tables");
  const std::string pdf = write_exam_pdf(dir);
  const std::string missing = path_join(dir, "missing.pdf");
  const Json table = {{"box_2d", kWideTableBox}};
  struct Case {
    const char* name;
    Json doc;
    bool cropped;
    std::string note;  // the table's review, "code: message"; "" for none
  };
  // Builds a question with one table; the keys in extra decide where the PDF can be found.
  auto question = [&](Json extra) {
    Json q = {{"number", "2"}, {"tables", Json::array({table})}};
    q.update(extra);
    return q;
  };
  // The cases differ in how a missing file is treated. A _vector_crop with a missing PDF is passed
  // over and the document's PDF is used, with a fell_back review. A page_image_path naming a
  // missing PDF ends the search, so nothing is cut even though the document's PDF exists.
  const std::vector<Case> cases = {
      {"first figure's block", {{"questions", {question({{"figures", {{{"_vector_crop", {{"pdf_path", pdf}}}}}}})}}},
       true, ""},
      {"page image that is a PDF", {{"questions", {question({{"page_image_path", pdf}, {"_sourcePage", 0}})}}}, true,
       ""},
      {"document PDF", {{"pdf_path", pdf}, {"questions", {question({{"_vector_crop", {{"pdf_path", missing}}}})}}},
       true,
       "fell_back: wanted: a 600 dpi crop from the PDF of the question's _vector_crop names pdf_path \"" + missing +
           "\", which does not exist, so it was cut from \"" + pdf + "\" instead"},
      {"no PDF at all", {{"questions", {question({{"_vector_crop", {{"pdf_path", missing}}}})}}}, false,
       "not_cut: there is no PDF to cut it from (no _vector_crop with a pdf_path that exists, no page_image_path "
       "naming a PDF, no pdf_path of the document that exists): the question's _vector_crop names pdf_path \"" +
           missing + "\", which does not exist: no image was made"},
      {"page image PDF that does not exist",
       {{"pdf_path", pdf}, {"questions", {question({{"page_image_path", missing}})}}},
       false, "not_cut: the PDF \"" + missing + "\" does not exist: no image was made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PassRun r = run_pass(test::make_temp_dir("tables"), c.doc);
    EXPECT_EQ(path_exists(path_join(r.fig_dir, "q2_table_0.png")), c.cropped) << r.out;
    EXPECT_EQ(r.doc["questions"][0]["tables"][0].contains("image_path"), c.cropped);
    // Neither a fallback nor a missing PDF counts as a failed crop, so the sole trace is the
    // review and its Check line.
    EXPECT_EQ(failure_warnings(r), "") << r.out;
    if (c.note.empty()) {
      EXPECT_FALSE(r.doc["questions"][0]["tables"][0].contains("review")) << r.out;
      EXPECT_EQ(r.out.find("Warning: Check Q2 table"), std::string::npos) << r.out;
    } else {
      const Json& review = r.doc["questions"][0]["tables"][0]["review"];
      ASSERT_EQ(review.size(), 1u) << r.out;
      EXPECT_EQ(review[0]["code"].get<std::string>() + ": " + review[0]["message"].get<std::string>(), c.note);
      EXPECT_TRUE(has_line(r, "Warning: Check Q2 table 0: " + c.note)) << r.out;
    }
  }
}

// Five tables of one question go wrong in different ways and the run still finishes. An error
// inside one table's crop is caught there, turned into a warning and a review, and the next table
// is tried.
TEST(TablePass, SkippedTablesAndGuardedFailures) {
  const std::string dir = test::make_temp_dir("tables");
  const std::string pdf = write_exam_pdf(dir);
  const Json doc = {
      {"questions",
       Json::array({Json{{"number", "3/4"},
                         {"_vector_crop", {{"pdf_path", pdf}, {"column_x1_pt", "wide"}}},
                         {"tables", Json::array({"not a table", Json{{"box_2d", Json::array()}},
                                                 Json{{"box_2d", {1, 2, 3}}},
                                                 Json{{"box_2d", {"a", 1, 2, 3}}},
                                                 Json{{"box_2d", kWideTableBox}}})}}})}};
  const PassRun r = run_pass(dir, doc);
  // Only the two tables with four-item boxes reach the crop, and both fail
  // there: one on its box, one on the block's column range.
  EXPECT_EQ(files_under(r.fig_dir), std::vector<std::string>{});
  const std::string warn = "Warning: Publisher table crop failed for Q3/4: ";
  std::size_t n = 0;
  // Counts the warnings by searching again from one character past each hit. The prefix names the
  // question and not the table, so both failures match it.
  for (std::size_t at = r.out.find(warn); at != std::string::npos; at = r.out.find(warn, at + 1)) ++n;
  EXPECT_EQ(n, 2u) << r.out;
  // Nothing is written for them but their reviews: an empty box is no box,
  // a box of three numbers is not cut, the two crops failed.
  Json want = doc["questions"][0]["tables"];
  auto note = [](const char* code, const std::string& message) { return Json{{"code", code}, {"message", message}}; };
  // Reads the box out of want when it is called, so the message quotes the box as the document
  // holds it, for example [1, 2, 3] for table 2.
  auto bad_box = [&](int t) {
    return note("bad_box", "box_2d " + text_form(want[t]["box_2d"]) + " is not four numbers [ymin, xmin, ymax, xmax]");
  };
  want[1]["review"] = Json::array({note("not_cut", "it has no box_2d to cut it by: no image was made")});
  // A malformed box brings two entries, first what is wrong with the box and then what came of it.
  // The Check line joins them in that order with a semicolon.
  want[2]["review"] = Json::array({bad_box(2), note("not_cut", "its box_2d is not four numbers: no image was made")});
  want[3]["review"] = Json::array(
      {bad_box(3), note("failed", "the 600 dpi crop from the PDF failed: box_2d value is not a number: a")});
  want[4]["review"] =
      Json::array({note("failed", "the 600 dpi crop from the PDF failed: column_x1_pt is not a number: wide")});
  // Entry 0 of want was left as it is: a table that is plain text gets no review and no warning,
  // but it still takes up position 0 in the numbering.
  EXPECT_EQ(r.doc["questions"][0]["tables"], want);
  // Tables are named by their 0-based position, as their files and pass lines are.
  EXPECT_TRUE(has_line(r, "Warning: Check Q3/4 table 2: bad_box: box_2d [1, 2, 3] is not four numbers [ymin, xmin, "
                          "ymax, xmax]; not_cut: its box_2d is not four numbers: no image was made"))
      << r.out;
  // Each failure's note follows its warning.
  EXPECT_NE(r.out.find("Warning: Publisher table crop failed for Q3/4: column_x1_pt is not a number: wide\n"
                       "Warning: Check Q3/4 table 4: failed: "),
            std::string::npos)
      << r.out;
}

// The slash in "3/4" would act as a folder separator in a path, so the file becomes
// q3_4_table_0.png. The printed line keeps the number as the document has it.
TEST(TablePass, UnsafeQuestionNumberIsReplacedInTheFileNameOnly) {
  const std::string dir = test::make_temp_dir("tables");
  const std::string pdf = write_exam_pdf(dir);
  const Json doc = {{"questions", Json::array({Json{{"number", "3/4"},
                                                    {"_vector_crop", column_block(pdf)},
                                                    {"tables", Json::array({Json{{"box_2d", kWideTableBox}}})}}})}};
  const PassRun r = run_pass(dir, doc);
  EXPECT_EQ(files_under(r.fig_dir), std::vector<std::string>{"q3_4_table_0.png"});
  EXPECT_NE(r.out.find("  Q3/4: [Publisher Mode] Table 0 600 DPI vector crop ("), std::string::npos) << r.out;
}

// A page_idx that is not an integer ends the whole run with an EngineError, unlike a bad
// column_x1_pt, which costs one table its image. Changing where the page is read could turn one
// case into the other.
TEST(TablePass, PageValuesThatAreNotIntegersStopTheRun) {
  const std::string dir = test::make_temp_dir("tables");
  const std::string pdf = write_exam_pdf(dir);
  const Json doc = {{"questions", Json::array({Json{{"_vector_crop", {{"pdf_path", pdf}, {"page_idx", "two"}}},
                                                    {"tables", Json::array({Json{{"box_2d", kWideTableBox}}})}}})}};
  const std::string json_path = path_join(dir, "exam.json");
  const std::string text = format_exam_document(doc);
  atomic_write_file(json_path, text);
  // The pass is called directly here, as run_pass returns nothing when the pass throws and the
  // file must be compared afterwards.
  testing::internal::CaptureStdout();
  EXPECT_THROW(process_exam_json(json_path, path_join(dir, "figs")), EngineError);
  testing::internal::GetCapturedStdout();
  // The file still has its old text, so a run that stops leaves the document as it was and not
  // half updated.
  EXPECT_EQ(read_file_text(json_path), text);
}

// ----------------------------------------------------------------- options

// A 2000 x 2000 page image with a flat bar (x 100..479, y 100..113), a tall
// bar (x 1000..1079, y 500..1473) and a block at the right edge
// (x 1900..1999, y 1800..1899).
std::string write_page_image(const std::string& dir) {
  // At 2000 pixels a side one box unit is two pixels. cv::rectangle fills both corner points, so
  // the flat bar is 380 x 14, the tall one 80 x 974 and the block 100 x 100.
  RgbImage page(2000, 2000, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(page, {100, 100}, {479, 113}, cv::Scalar(0, 0, 0), cv::FILLED);
  cv::rectangle(page, {1000, 500}, {1079, 1473}, cv::Scalar(0, 0, 0), cv::FILLED);
  cv::rectangle(page, {1900, 1800}, {1999, 1899}, cv::Scalar(0, 0, 0), cv::FILLED);
  const std::string path = path_join(dir, "page.png");
  write_image_file(path, page);
  return path;
}

// Covers a box on the option, a box inside its figure, a box past the image edge and a box wholly
// outside it. "scanned" mode is used, so option images do not depend on publisher mode as table
// images do.
TEST(OptionPass, RasterCropsAreSizedAtTheOptionWidth) {
  const std::string dir = test::make_temp_dir("options");
  const std::string page = write_page_image(dir);
  const Json doc = {
      {"questions",
       Json::array({Json{{"number", 5},
                         {"page_image_path", page},
                         {"options", Json::array({
                                         // 400 x 40 after the trim: 34.0 x 3.4.
                                         Json{{"box_2d", {40, 40, 80, 260}}},
                                         // 100 x 1000: the height stops at 170.0.
                                         Json{{"figure", {{"box_2d", {240, 490, 750, 560}}}}},
                                         // Reaching past the image: clamped, 110 x 126.
                                         Json{{"box_2d", {880, 930, 1100, 1100}}},
                                         // Leaves no pixel: the warning, no image.
                                         Json{{"box_2d", {1200, 0, 1300, 100}}},
                                     })}}})}};
  const PassRun r = run_pass(dir, doc, "scanned");
  const Json& opts = r.doc["questions"][0]["options"];
  struct Expect {
    int w, h;
    double height_mm;
  };
  // The sizes are those of the black shape plus 10 pixels at each side and 13 above and below: 380
  // + 20 = 400 and 14 + 26 = 40. The block touches the right edge, so it gains 10 on the left
  // alone: 100 + 10 = 110 and 100 + 26 = 126, and 34 * 126 / 110 = 38.9.
  const Expect expect[] = {{400, 40, 3.4}, {100, 1000, 170.0}, {110, 126, 38.9}};
  // Options count from 1 in file names, printed lines and reviews, whereas tables count from 0,
  // hence the k - 1 for each array access.
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const Json& o = opts[k - 1];
    const std::string file = path_join(r.fig_dir, "q5_opt_" + std::to_string(k) + ".png");
    ASSERT_TRUE(path_exists(file)) << r.out;
    const RgbImage img = decode_image_file(file);
    EXPECT_EQ(img.cols, expect[k - 1].w);
    EXPECT_EQ(img.rows, expect[k - 1].h);
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    // Option 2 had a figure from the start, so that key keeps its first place. The others get a
    // figure made for them after image_path, to hold a second copy of the path.
    std::vector<std::string> want_keys =
        k == 2 ? std::vector<std::string>{"figure", "image_path", "width_mm", "height_mm", "has_image"}
               : std::vector<std::string>{"box_2d", "image_path", "figure", "width_mm", "height_mm", "has_image"};
    if (k == 3) want_keys.push_back("review");  // its box reaches past 1000
    EXPECT_EQ(keys, want_keys);
    EXPECT_EQ(o["image_path"], absolute_path(file));
    EXPECT_EQ(o["figure"]["image_path"], absolute_path(file));
    EXPECT_EQ(o["width_mm"], 34.0);
    EXPECT_EQ(o["height_mm"], expect[k - 1].height_mm);
    EXPECT_EQ(o["has_image"], true);
    char buf[64];
    std::snprintf(buf, sizeof buf, "34.0x%smm)", format_double(expect[k - 1].height_mm).c_str());
    EXPECT_TRUE(has_line(r, "  Q5: [Option " + std::to_string(k) + "] Vector/Raster crop success (" + buf)) << r.out;
  }
  // The box in pixels: said, and the crop's failure with it; no image.
  Json want4 = doc["questions"][0]["options"][3];
  // The top edge 1200 is pixel 2400 of a 2000 pixel image, so clamping leaves no rows. The message
  // quotes the box in its own units and the page image by its path.
  const std::string failure = "Box [1200, 0, 1300, 100] leaves no pixel of the 2000x2000 image " + page;
  want4["review"] = Json::array(
      {{{"code", "bad_box"},
        {"message", "box_2d [1200, 0, 1300, 100] [ymin, xmin, ymax, xmax]: values above 1000: box_2d is on the "
                    "0..1000 scale of the column image, not in pixels"}},
       {{"code", "failed"}, {"message", "the crop from the page image failed (" + failure + ")"}}});
  // The failed option gains its review and nothing else; in particular no has_image is set to
  // false.
  EXPECT_EQ(opts[3], want4);
  EXPECT_FALSE(path_exists(path_join(r.fig_dir, "q5_opt_4.png")));
  EXPECT_NE(r.out.find("Warning: Option raster crop failed for Q5 opt 4: " + failure + "\nWarning: Check Q5 option 4: "
                       "bad_box: "),
            std::string::npos)
      << r.out;
}

// Follows four options through the order of sources: a PDF crop when the page exists, else the
// page image. Page numbers are treated differently from tables: a page_idx of 9 or -1 is not
// replaced by page 0, but a page_num below zero is raised to it.
TEST(OptionPass, PdfCropsComeFirstAndAnOutOfRangePageFallsBackToThePageImage) {
  const std::string dir = test::make_temp_dir("options");
  const std::string pdf = write_exam_pdf(dir);
  const std::string page = write_page_image(dir);
  const Json doc = {
      {"questions",
       Json::array({Json{
           {"number", 6},
           {"_vector_crop", column_block(pdf, {{"page_idx", 0}})},
           {"page_image_path", page},
           {"options", Json::array({
                           Json{{"box_2d", kOptionBox}},
                           // The figure's block points past the last page: no PDF
                           // crop and no warning, then the page image; its review says so.
                           Json{{"figure", {{"box_2d", {40, 40, 80, 260}},
                                            {"_vector_crop", {{"pdf_path", pdf}, {"page_idx", 9}}}}}},
                           // A negative page is not raised to 0 for options: no crop,
                           // and a raster source that does not exist is passed over.
                           Json{{"box_2d", kOptionBox}, {"_vector_crop", {{"pdf_path", pdf}, {"page_idx", -1}}},
                                {"source_image", path_join(dir, "none.png")}},
                           // page_num -3 is page 0 (at least 0).
                           Json{{"box_2d", kOptionBox}, {"_vector_crop", column_block(pdf, {{"page_num", -3}})}},
                       })}}})}};
  const PassRun r = run_pass(dir, doc);
  const Json& opts = r.doc["questions"][0]["options"];
  // Option 1: the drawing of page 0, cut from the PDF.
  const RgbImage first = decode_image_file(path_join(r.fig_dir, "q6_opt_1.png"));
  // The drawing is a stroked rectangle with a diagonal, so a blank crop or one from the empty page
  // would fail here.
  EXPECT_GT(dark_pixels(first), 100);
  EXPECT_GT(first.cols, 100);  // 60 pt at 600 dpi is 500 px
  EXPECT_EQ(opts[0]["has_image"], true);
  // Option 2: the flat bar of the page image.
  const RgbImage second = decode_image_file(path_join(r.fig_dir, "q6_opt_2.png"));
  // A 400 x 40 result is the flat bar of the page image, which proves that the second option came
  // from the raster source and not from the PDF.
  EXPECT_EQ(second.cols, 400);
  EXPECT_EQ(second.rows, 40);
  EXPECT_EQ(opts[1]["height_mm"], 3.4);
  EXPECT_EQ(opts[1]["review"], Json::array({{{"code", "page_clamped"},
                                             {"message", "page 9 (0-based) was asked for, and exam.pdf has 3 pages: "
                                                         "nothing was cut from the PDF"}}}));
  Json want3 = doc["questions"][0]["options"][2];
  want3["review"] = Json::array({{{"code", "page_clamped"},
                                  {"message", "page -1 (0-based) was asked for, and exam.pdf has 3 pages: nothing "
                                              "was cut from the PDF"}}});
  // With the PDF page out of range and its source_image missing, option 3 ends without an image.
  // It did not take the question's page_image_path either, and its review is the one thing added.
  EXPECT_EQ(opts[2], want3);
  EXPECT_FALSE(path_exists(path_join(r.fig_dir, "q6_opt_3.png")));
  EXPECT_EQ(opts[3]["has_image"], true);
  // Equal pixels show that page_num -3 was cut from page 0, the same page and box as option 1.
  EXPECT_TRUE(pixel_equal(decode_image_file(path_join(r.fig_dir, "q6_opt_4.png")), first));
  // Options 1 and 4 share a box: the second is said to repeat the first.
  EXPECT_EQ(failure_warnings(r), "") << r.out;
  EXPECT_TRUE(has_line(r, "Warning: Check Q6 option 4: duplicate: its pixels are identical to those of option 1 "
                          "(q6_opt_1.png): one of the two was cut from the wrong place"))
      << r.out;
  EXPECT_EQ(opts[3]["review"][0]["code"], "duplicate");
  EXPECT_TRUE(has_line(r, "  Q6: [Option 2] Vector/Raster crop success (34.0x3.4mm)")) << r.out;
}

// An image_path already present wins over both a usable box and a request for a number line. The
// option must come back unchanged, without even a size or has_image, so images supplied by hand
// survive a run.
TEST(OptionPass, OptionWithAnImageIsLeftAlone) {
  const std::string dir = test::make_temp_dir("options");
  const std::string page = write_page_image(dir);
  const Json doc = {{"questions",
                     Json::array({Json{{"number", 8},
                                       {"page_image_path", page},
                                       {"options", Json::array({Json{{"box_2d", {40, 40, 80, 260}},
                                                                     {"image_path", "given.png"},
                                                                     {"number_line", true},
                                                                     {"figure", {{"type", "number_line"}}}}})}}})}};
  const PassRun r = run_pass(dir, doc);
  EXPECT_EQ(r.doc["questions"][0]["options"], doc["questions"][0]["options"]);
  EXPECT_EQ(files_under(r.fig_dir), std::vector<std::string>{});
  EXPECT_EQ(r.out.find("[Option"), std::string::npos);
}

// What a drawn number line shows.
struct LineLook {
  // True when the ray runs to the right of the marked point, false when it runs to the left.
  bool right;
  // True when the marker is a hollow circle, false when it is filled.
  bool open;
};
// Reads a drawn line from three pixels on row 35. The marker is centred at x 210, and x 120 and
// 300 lie 90 pixels to either side of it, clear of the circle. Moving the drawing or changing its
// 420 x 120 size means moving these points.
LineLook look_at(const std::string& file) {
  const RgbImage img = decode_image_file(file);
  EXPECT_EQ(img.cols, 420);
  EXPECT_EQ(img.rows, 120);
  const auto black = [&](int x, int y) { return img.at<cv::Vec3b>(y, x) == cv::Vec3b(0, 0, 0); };
  // Exactly one side may be black, otherwise the ray is missing or runs both ways and the
  // direction read below would mean nothing.
  EXPECT_NE(black(300, 35), black(120, 35));
  return {black(300, 35), !black(210, 35)};
}

// One option per spelling of a number line block, with the tick, marker and direction expected
// from it. The printed line shows what was understood and the pixels show what was drawn, so both
// are checked.
TEST(OptionPass, NumberLinesFollowTheBlock) {
  struct Case {
    const char* name;
    Json option;
    const char* tick;
    bool open;
    bool right;
  };
  // A value for is_closed decides the marker, so 1 gives a filled circle even beside "open"; when
  // it is null or absent the marker text decides, and without usable text the circle is filled.
  // The direction does not affect it: "x < 3" stays filled. A missing direction means right and a
  // missing tick means 0. From "x ≥ 3" just the number 3 is kept, while "1/2" stays whole.
  const std::vector<Case> cases = {
      {"figure with point, is_closed false, 이하",
       {{"figure", {{"point", 3}, {"is_closed", false}, {"direction", "이하"}}}}, "3", true, false},
      {"nested block, 빈 원 with is_closed null, <=",
       {{"figure", {{"type", "number_line"},
                    {"number_line", {{"tick_value", "x ≥ 3"}, {"is_closed", nullptr}, {"marker", "빈 원"},
                                     {"direction", "<="}}}}}},
       "3", true, false},
      {"marker null, x < 3", {{"figure", {{"point", -2}, {"marker", nullptr}, {"direction", "x < 3"}}}}, "-2", false,
       false},
      {"Right", {{"figure", {{"number_line", nullptr}, {"tick_value", "1/2"}, {"direction", "Right"}}}}, "1/2", false,
       true},
      {"≥", {{"figure", {{"point", "5"}, {"direction", "≥"}, {"marker", "Hollow"}}}}, "5", true, true},
      {"이상, is_closed 1", {{"figure", {{"point", 0.5}, {"direction", "이상"}, {"is_closed", 1}, {"marker", "open"}}}},
       "0.5", false, true},
      {"미만", {{"figure", {{"point", "x < -1"}, {"direction", "미만"}}}}, "-1", false, false},
      {"marker not text", {{"figure", {{"point", 4}, {"marker", 0}}}}, "4", false, true},
      // The pass reads a direction by the words it contains, so 'rightward'
      // is a ray to the right (the renderer itself takes only "right").
      {"rightward", {{"figure", {{"point", 1}, {"direction", "rightward"}}}}, "1", false, true},
      {"option's own number_line true", {{"number_line", true}}, "0", false, true},
      {"option's own block", {{"number_line", {{"tick_value", -7}, {"marker", "white"}, {"direction", "LEFT"}}}},
       "-7", true, false},
      {"figure not an object", {{"figure", "none"}, {"number_line", {{"point", 2}}}}, "2", false, true},
  };
  Json options = Json::array();
  // All cases go into one question, so case i is option i + 1 in the file names and printed lines.
  for (const Case& c : cases) options.push_back(c.option);
  const std::string dir = test::make_temp_dir("options");
  const Json doc = {{"questions", Json::array({Json{{"number", 9}, {"options", options}}})}};
  const PassRun r = run_pass(dir, doc, "scanned");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string k = std::to_string(i + 1);
    const std::string file = path_join(r.fig_dir, "q9_opt_" + k + ".png");
    ASSERT_TRUE(path_exists(file)) << r.out;
    const Json& o = r.doc["questions"][0]["options"][i];
    EXPECT_EQ(o["image_path"], absolute_path(file));
    EXPECT_EQ(o["figure"]["image_path"], absolute_path(file));
    // The type is written into the figure even where the input had none, or had a plain text
    // figure, which is replaced by an object.
    EXPECT_EQ(o["figure"]["type"], "number_line");
    EXPECT_EQ(o["width_mm"], 34.0);
    EXPECT_EQ(o["height_mm"], 9.5);
    EXPECT_EQ(o["has_image"], true);
    const std::string marker = c.open ? "open" : "filled", dir_val = c.right ? "right" : "left";
    EXPECT_TRUE(has_line(r, "  Q9: [Option " + k + "] Number Line Ravix render: " + c.tick + ", " + marker + ", " +
                                dir_val + " (" + file + ")"))
        << r.out;
    const LineLook look = look_at(file);
    EXPECT_EQ(look.right, c.right);
    EXPECT_EQ(look.open, c.open);
  }
}

// A figure with another type, here "graph", outranks the option's own number_line true. False and
// empty text do not ask for a line, and options without a block or that are plain text are passed
// over. None of them may be changed.
TEST(OptionPass, WhatIsNotANumberLine) {
  const std::string dir = test::make_temp_dir("options");
  const Json doc = {{"questions",
                     Json::array({Json{{"number", 10},
                                       {"options", Json::array({
                                                       Json{{"figure", {{"type", "graph"}}}, {"number_line", true}},
                                                       Json{{"number_line", false}},
                                                       Json{{"number_line", ""}},
                                                       Json{{"text", "①"}},
                                                       "② plain text",
                                                   })}}})}};
  const PassRun r = run_pass(dir, doc, "scanned");
  EXPECT_EQ(r.doc["questions"][0]["options"], doc["questions"][0]["options"]);
  EXPECT_EQ(files_under(r.fig_dir), std::vector<std::string>{});
}

// A failed crop does not finish with the option: the number line is tried afterwards and takes the
// same file name the crop would have had. The crop's warning is still printed.
TEST(OptionPass, AFailedCropStillDrawsTheNumberLine) {
  const std::string dir = test::make_temp_dir("options");
  const std::string page = write_page_image(dir);
  const Json doc = {{"questions", Json::array({Json{{"number", 11},
                                                    {"page_image_path", page},
                                                    {"options", Json::array({Json{{"box_2d", {1200, 0, 1300, 100}},
                                                                                  {"number_line", true}}})}}})}};
  const PassRun r = run_pass(dir, doc, "scanned");
  const std::string file = path_join(r.fig_dir, "q11_opt_1.png");
  EXPECT_NE(r.out.find("Warning: Option raster crop failed for Q11 opt 1: "), std::string::npos);
  EXPECT_TRUE(has_line(r, "  Q11: [Option 1] Number Line Ravix render: 0, filled, right (" + file + ")")) << r.out;
  const LineLook look = look_at(file);
  EXPECT_TRUE(look.right);
  EXPECT_FALSE(look.open);
}

// Both runs use the same folder on purpose, so the first image is present when the second crop
// fails. Success must be judged by the crop itself and not by whether the file exists.
TEST(OptionPass, AFileLeftByAnEarlierRunIsNotTakenForAFailedCrop) {
  const std::string dir = test::make_temp_dir("options");
  const std::string page = write_page_image(dir);
  auto doc_with_box = [&](const Json& box) {
    return Json{{"questions", Json::array({Json{{"number", 12},
                                                {"page_image_path", page},
                                                {"options", Json::array({Json{{"box_2d", box}}})}}})}};
  };
  const PassRun first = run_pass(dir, doc_with_box({40, 40, 80, 260}), "scanned");
  ASSERT_TRUE(path_exists(path_join(first.fig_dir, "q12_opt_1.png")));
  // Same question and option, now with a box that leaves no pixel: the old
  // image is still in the folder but is not this crop.
  const PassRun second = run_pass(dir, doc_with_box({1200, 0, 1300, 100}), "scanned");
  EXPECT_NE(second.out.find("Warning: Option raster crop failed for Q12 opt 1: "), std::string::npos);
  EXPECT_EQ(second.out.find("crop success"), std::string::npos) << second.out;
  EXPECT_FALSE(second.doc["questions"][0]["options"][0].contains("image_path"));
}

// Separates malformed options that end the run from shapes that are read as having no options. A
// null, number or boolean in place of the list stops it, as do a box or a _vector_crop given as
// text.
TEST(OptionPass, OptionsValuesThatStopTheRun) {
  for (const char* text : {R"({"questions": [{"options": null}]})", R"({"questions": [{"options": 3}]})",
                           R"({"questions": [{"options": true}]})",
                           R"({"questions": [{"options": [{"box_2d": "0,0,1,1"}]}]})",
                           R"({"questions": [{"options": [{"box_2d": [0, 0, 1, 1], "_vector_crop": "x.pdf"}]}]})"}) {
    SCOPED_TRACE(text);
    const std::string dir = test::make_temp_dir("options");
    const std::string json_path = path_join(dir, "exam.json");
    // The text is written as it stands, not through format_exam_document, so the check after the
    // throw compares exactly these bytes.
    atomic_write_file(json_path, std::string(text));
    testing::internal::CaptureStdout();
    EXPECT_THROW(process_exam_json(json_path, path_join(dir, "figs")), EngineError);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file_text(json_path), text);
  }
  // Text or an object there holds no options.
  for (const char* text : {R"({"questions": [{"options": "① 1 ② 2"}]})", R"({"questions": [{"options": {"a": 1}}]})"}) {
    const std::string dir = test::make_temp_dir("options");
    const std::string json_path = path_join(dir, "exam.json");
    atomic_write_file(json_path, std::string(text));
    testing::internal::CaptureStdout();
    // Text and objects must pass without an error. What the document looks like afterwards is not
    // checked here.
    EXPECT_NO_THROW(process_exam_json(json_path, path_join(dir, "figs")));
    testing::internal::GetCapturedStdout();
  }
}

}  // namespace
}  // namespace ee
