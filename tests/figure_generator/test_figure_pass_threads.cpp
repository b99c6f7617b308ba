// The figure pass on one, two and eight threads: the items are cut side by
// side, yet the files, the document, every line on both streams and their
// order, and a failure with the document it leaves, are those of one thread.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"

#include "common/files.h"
#include "common/image_io.h"
#include "pdf_fixture.h"
#include "pdf_splitter/pdf_page.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

// A table grid with numbers in its cells, in top-left page coordinates.
void table_grid(Content& c, double x0, double y0, double x1, double y1, int cols, int rows) {
  c.rect_stroke(x0, y0, x1, y1, 1.0);
  for (int i = 1; i < cols; ++i) c.line(x0 + (x1 - x0) * i / cols, y0, x0 + (x1 - x0) * i / cols, y1, 0.8);
  for (int j = 1; j < rows; ++j) c.line(x0, y0 + (y1 - y0) * j / rows, x1, y0 + (y1 - y0) * j / rows, 0.8);
  int n = 1;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i)
      c.text(x0 + (x1 - x0) * (i + 0.4) / cols, y0 + (y1 - y0) * (j + 0.65) / rows, std::to_string(n++), 10);
}

// The inputs every run reads: a two-page A4 exam (tables, framed drawings
// with labels, question text, small option drawings), page 0 rendered at 150
// dpi as the page image, and two pictures, one of them no picture at all.
struct Inputs {
  std::string dir, pdf, page_png, picture, broken;
};

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs i;
    i.dir = test::make_temp_dir("passthreads_in");
    Content p0, p1;
    table_grid(p0, 100, 200, 400, 300, 4, 3);
    p0.rect_stroke(80, 420, 260, 500, 1.5).line(80, 500, 260, 420, 1.0).text(265, 460, "A");
    p0.text(80, 560, "2. Which drawing below shows the slope?", 11);
    p0.rect_stroke(100, 620, 160, 660, 2.0).line(100, 620, 160, 660, 2.0);
    p0.rect_stroke(300, 620, 360, 660, 2.0).line(300, 660, 360, 620, 2.0);
    p1.rect_fill(90, 120, 200, 220).text(205, 170, "B");
    table_grid(p1, 100, 400, 450, 520, 5, 4);
    PdfFixture f;
    f.add_page(p0).add_page(p1);
    i.pdf = f.save(path_join(i.dir, "exam.pdf"));
    PdfDocument doc = PdfDocument::open(i.pdf);
    i.page_png = path_join(i.dir, "page_1.png");
    save_pixmap_png(doc.page(0).render_page_dpi(150), i.page_png);
    RgbImage pic(300, 450, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(pic, cv::Point(100, 80), cv::Point(300, 220), cv::Scalar(20, 40, 200), -1);
    i.picture = path_join(i.dir, "pic.png");
    write_image_file(i.picture, pic);
    i.broken = path_join(i.dir, "broken.png");
    atomic_write_file(i.broken, std::string("not a picture"));
    return i;
  }();
  return in;
}

// Rough boxes on the 0..1000 scale of the column 50..550 pt of an A4 page.
Json box_of(double x0, double y0, double x1, double y1) {
  auto cx = [](double x) { return std::round((x - 50.0) / 500.0 * 10000) / 10; };
  return Json::array({std::round(y0 / 842 * 10000) / 10, cx(x0), std::round(y1 / 842 * 10000) / 10, cx(x1)});
}
// The same on the page image's own 0..1000 scale (595 x 842 pt).
Json page_box_of(double x0, double y0, double x1, double y1) {
  return Json::array({std::round(y0 / 842 * 1000), std::round(x0 / 595 * 1000), std::round(y1 / 842 * 1000),
                      std::round(x1 / 595 * 1000)});
}

Json block(int page) {
  return {{"pdf_path", inputs().pdf}, {"page_idx", page}, {"column_x0_pt", 50.0}, {"column_x1_pt", 550.0}};
}

Json number_line_option(const char* point) {
  return {{"text", std::string("x > ") + point},
          {"figure", {{"type", "number_line"}, {"point", point}, {"marker", "open"}, {"direction", "right"}}}};
}

// Every kind of item, several from one PDF and one page image: vector crops
// on both pages, tables, option crops and number lines, a figure traced from
// the page image, one from a PDF page rendered whole (scanned mode), a
// placeholder, an adopted picture, and a question that repeats another's
// number, so that their table and option files have one name.
Json exam_document(const std::optional<std::string>& poison = std::nullopt) {
  const Inputs& in = inputs();
  Json q1 = {{"number", 1}, {"stem", "Find the slope."}, {"page_image_path", in.page_png}};
  q1["figures"] = Json::array({Json{{"box_2d", box_of(72, 412, 272, 508)}, {"_vector_crop", block(0)}},
                               Json{{"box_2d", box_of(82, 112, 215, 228)}, {"_vector_crop", block(1)}}});
  q1["tables"] = Json::array({Json{{"box_2d", box_of(92, 192, 408, 308)}, {"_vector_crop", block(0)}}});
  q1["options"] = Json::array({Json{{"box_2d", box_of(94, 614, 166, 666)}, {"_vector_crop", block(0)}},
                               Json{{"box_2d", box_of(294, 614, 366, 666)}, {"_vector_crop", block(0)}},
                               number_line_option("2"), number_line_option("-1")});
  Json q2 = {{"number", 2}, {"page_image_path", in.page_png}};
  q2["figures"] = Json::array({Json{{"box_2d", page_box_of(70, 410, 275, 510)}, {"type", "graph"}},
                               Json{{"type", "circle"}, {"description", "a circle"}},
                               Json{{"box_2d", page_box_of(90, 190, 410, 310)}, {"image_path", in.pdf},
                                    {"description", "from the PDF page"}}});
  Json q3 = {{"number", 3}};
  q3["figures"] = Json::array({Json{{"image_path", poison.value_or(in.picture)}},
                               Json{{"box_2d", box_of(82, 112, 215, 228)}, {"_vector_crop", block(1)}}});
  // The same number as the first question: its table and option files are
  // written again under the same names.
  Json q4 = {{"number", 1}};
  q4["tables"] = Json::array({Json{{"box_2d", box_of(92, 392, 458, 528)}, {"_vector_crop", block(1)}}});
  q4["options"] = Json::array({number_line_option("5")});
  Json q5 = {{"number", 5}, {"page_image_path", in.page_png}};
  q5["figures"] = Json::array({Json{{"box_2d", page_box_of(95, 615, 165, 665)}},
                               Json{{"box_2d", page_box_of(295, 615, 365, 665)}}});
  return {{"pdf_path", in.pdf}, {"questions", Json::array({q1, q2, q3, q4, q5})}};
}

// Everything one run of the pass leaves: its lines, the failure it ended
// with, the document file and every file of the figure folder.
struct Outcome {
  std::string out, err, failure, document;
  std::map<std::string, std::string> files;
  bool operator==(const Outcome&) const = default;
};

Outcome run_with_threads(const std::string& dir, const std::string& doc_text, const std::string& mode,
                         const char* threads) {
  const std::string fig_dir = path_join(dir, "figs");
  std::filesystem::remove_all(fs_path(fig_dir));
  const std::string json_path = path_join(dir, "exam.json");
  atomic_write_file(json_path, doc_text);
  test::set_env("EXAM_ENGINE_THREADS", threads);
  Outcome o;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    process_exam_json(json_path, fig_dir, mode);
  } catch (const std::exception& e) {
    o.failure = e.what();
  }
  o.err = testing::internal::GetCapturedStderr();
  o.out = testing::internal::GetCapturedStdout();
  test::set_env("EXAM_ENGINE_THREADS", nullptr);
  o.document = read_file_text(json_path);
  for (const auto& e : std::filesystem::directory_iterator(fs_path(fig_dir)))
    o.files[utf8_path(e.path().filename())] = read_file_text(utf8_path(e.path()));
  return o;
}

void expect_same_on_every_thread_count(const std::string& doc_text, const std::string& mode) {
  const std::string dir = test::make_temp_dir("passthreads");
  const Outcome one = run_with_threads(dir, doc_text, mode, "1");
  for (const char* threads : {"2", "8"}) {
    const Outcome many = run_with_threads(dir, doc_text, mode, threads);
    EXPECT_EQ(many.out, one.out) << threads;
    EXPECT_EQ(many.err, one.err) << threads;
    EXPECT_EQ(many.failure, one.failure) << threads;
    EXPECT_EQ(many.document, one.document) << threads;
    EXPECT_EQ(many.files.size(), one.files.size()) << threads;
    for (const auto& [name, bytes] : many.files)
      EXPECT_TRUE(one.files.count(name)) << name << " written on " << threads << " threads only";
    for (const auto& [name, bytes] : one.files) {
      const auto it = many.files.find(name);
      ASSERT_NE(it, many.files.end()) << name << ", " << threads;
      EXPECT_TRUE(it->second == bytes) << name << " differs on " << threads << " threads";
    }
  }
}

TEST(FigurePassThreads, EveryItemKindComesOutAsOnOneThread) {
  for (const char* mode : {"publisher", "scanned"}) {
    SCOPED_TRACE(mode);
    const std::string text = format_exam_document(exam_document());
    expect_same_on_every_thread_count(text, mode);
    // The run did cut something of every kind it was given.
    const Outcome o = run_with_threads(test::make_temp_dir("passthreads"), text, mode, "8");
    EXPECT_EQ(o.failure, "");
    EXPECT_NE(o.out.find("Number Line Ravix render"), std::string::npos);
    EXPECT_NE(o.out.find("Existing physical diagram adopted"), std::string::npos);
    EXPECT_NE(o.out.find("Minimal Ravix geometric diagram generated"), std::string::npos);
    EXPECT_NE(o.out.find(std::string(mode) == "scanned" ? "[Scanned Mode] OpenCV visual trace crop"
                                                         : "[Publisher Mode] 600 DPI PDF vector crop"),
              std::string::npos);
    EXPECT_GE(o.files.size(), 12u);
  }
}

TEST(FigurePassThreads, AFailureStopsThePassAsOnOneThread) {
  // An adopted picture that does not decode, in the middle of the document;
  // then a table box that is not a list, which stops the run as it is read.
  Json bad_table = exam_document();
  bad_table["questions"][3]["tables"][0]["box_2d"] = "wide";
  for (const Json& doc : {exam_document(inputs().broken), bad_table}) {
    const std::string text = format_exam_document(doc);
    expect_same_on_every_thread_count(text, "publisher");
    const Outcome o = run_with_threads(test::make_temp_dir("passthreads"), text, "publisher", "8");
    EXPECT_NE(o.failure, "");
    EXPECT_EQ(o.document, text);  // untouched
    EXPECT_EQ(o.out.find("Updated exam JSON"), std::string::npos);
    // The items before the failure were cut and reported.
    EXPECT_NE(o.out.find("  Q1: 600 DPI PDF vector crop"), std::string::npos);
  }
}

}  // namespace
}  // namespace ee
