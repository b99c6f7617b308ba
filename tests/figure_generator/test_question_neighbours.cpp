// A figure and a table of one question, cut from the PDF: each crop holds its
// own item and nothing of the other, even where the rough boxes the host gives
// reach over each other, because each cut knows the boxes of its question's
// other items.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"

#include "common/files.h"
#include "common/image_io.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

// A picture (60 .. 150 pt) and, 10 pt right of it, a ruled table (160 .. 260),
// under a line of question text, in a column 30 .. 290 pt wide.
std::string figure_and_table_pdf(const std::string& dir) {
  Content c(842);
  c.text(40, 280, "2. The picture and the table show the results.", 10);
  c.image(60, 300, 150, 380);
  for (double y = 300; y <= 380; y += 20) c.line(160, y, 260, y);
  for (double x = 160; x <= 260; x += 50) c.line(x, 300, x, 380);
  c.text(40, 410, "Which is right?", 10);
  PdfFixture f;
  f.add_page(c, 595, 842);
  return f.save(path_join(dir, "exam.pdf"));
}

// A column-relative box_2d for a box in points in the column 30 .. 290.
Json box_of(double x0, double y0, double x1, double y1) {
  return Json::array({y0 / 842.0 * 1000.0, (x0 - 30) / 260.0 * 1000.0, y1 / 842.0 * 1000.0, (x1 - 30) / 260.0 * 1000.0});
}

TEST(QuestionNeighbours, AFigureAndItsTableAreCutEachAlone) {
  const std::string dir = test::make_temp_dir("neighbours");
  const std::string pdf = figure_and_table_pdf(dir);
  Json block = Json::object();
  block["pdf_path"] = pdf;
  block["page_idx"] = 0;
  block["column_x0_pt"] = 30.0;
  block["column_x1_pt"] = 290.0;
  // The table's rough box takes in two thirds of the picture; the figure's
  // box reaches over the table's first column.
  for (const bool both : {true, false}) {
    SCOPED_TRACE(both ? "both items given" : "the table alone");
    Json question = Json::object();
    question["number"] = 2;
    question["_vector_crop"] = block;
    question["figures"] = Json::array();
    if (both) {
      Json fig = Json::object();
      fig["box_2d"] = box_of(55, 295, 215, 385);
      fig["_vector_crop"] = block;
      question["figures"].push_back(fig);
    }
    Json table = Json::object();
    table["box_2d"] = box_of(90, 295, 265, 385);
    question["tables"] = Json::array({table});
    Json doc = Json::object();
    doc["questions"] = Json::array({question});
    const std::string json_path = path_join(dir, both ? "both.json" : "alone.json");
    const std::string fig_dir = path_join(dir, both ? "both" : "alone");
    atomic_write_file(json_path, format_exam_document(doc));
    testing::internal::CaptureStdout();
    process_exam_json(json_path, fig_dir);
    testing::internal::GetCapturedStdout();
    const Json done = read_exam_document(json_path);

    // 600 dpi: the table (159.5 .. 260.5 pt with its hairlines, and 2.5 pt
    // margins) is about 880 px wide; with the picture it reaches 1700.
    const RgbImage t = decode_image_file(done["questions"][0]["tables"][0]["image_path"].get<std::string>());
    constexpr double s = 600.0 / 72.0;
    if (both) {
      EXPECT_LT(t.cols, (263 - 157) * s + 30);
      const RgbImage f = decode_image_file(done["questions"][0]["figures"][0]["image_path"].get<std::string>());
      // The picture alone, 90 pt, with the trim's margins.
      EXPECT_LT(f.cols, (152.5 - 57.5) * s + 30);
      EXPECT_GT(f.cols, 90 * s);
    } else {
      EXPECT_GT(t.cols, (263 - 60) * s);
    }
  }
}

}  // namespace
}  // namespace ee
