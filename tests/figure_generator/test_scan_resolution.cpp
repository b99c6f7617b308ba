// A figure whose page is a scan PDF, or a column image split from one, is
// traced on the page image and then cut from the PDF at the resolution of the
// scan placed there, so that the print is as sharp as the scan allows; the PNG
// records the pixels' own resolution. Checked on the real scan of the shared
// corpus, and on a small digital page for the page images split did not make.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"

#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"
#include "pdf_fixture.h"
#include "pdf_splitter/pdf_page.h"
#include "visual_tracer/raster_tracer.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ee {
namespace {

std::string corpus_file(const std::string& name) {
  const char* env = std::getenv("EXAM_ENGINE_CORPUS");
  const std::string dir =
      env && *env ? std::string(env) : utf8_path(fs_path(EXAM_ENGINE_SOURCE_DIR) / ".." / "shared" / "corpus");
  return path_join(dir, name);
}

// The resolution a PNG records (pixels per metre across), in dots per inch.
double png_dpi(const std::string& path) {
  const std::vector<std::uint8_t> b = read_file_bytes(path);
  const std::string s(b.begin(), b.end());
  const std::size_t at = s.find("pHYs");
  if (at == std::string::npos || at + 8 > s.size()) return 0.0;
  const std::uint32_t ppm = (std::uint32_t(b[at + 4]) << 24) | (std::uint32_t(b[at + 5]) << 16) |
                            (std::uint32_t(b[at + 6]) << 8) | std::uint32_t(b[at + 7]);
  return ppm * 0.0254;
}

TEST(ScanResolution, AFigureFromAScanPdfIsCutAtTheScansOwnResolution) {
  const std::string pdf = corpus_file("snu_calc1_2019mid_sol_scan.pdf");
  if (!path_exists(pdf)) GTEST_SKIP() << "the corpus is not at " << pdf;
  constexpr int kPage = 9;  // the hand-drawn hyperbola of question 9
  const Box2d box = {20, 100, 530, 960};

  // The scan's own resolution, from the image placed on the page.
  PdfDocument doc = PdfDocument::open(pdf);
  const PdfPage page = doc.page(kPage);
  const std::vector<ImagePlacement> images = page.image_placements();
  ASSERT_EQ(images.size(), 1u);
  const ImagePlacement& scan = images[0];
  const double native = std::min(scan.image_w * 72.0 / (scan.bbox.x1 - scan.bbox.x0),
                                 scan.image_h * 72.0 / (scan.bbox.y1 - scan.bbox.y0));
  ASSERT_GT(native, 250.0);  // about 275 dpi
  // What the trace takes on the 300 dpi rendering, in inches across.
  const PdfPixmap render = page.render_page_dpi(300);
  const WhiteGapTrace t = trace_white_gap_box(render.image, box, true);
  const double region_in = (t.crop.right - t.crop.left) / 300.0;
  doc.close();

  const std::string dir = test::make_temp_dir("scanres");
  const std::string json_path = path_join(dir, "exam.json");
  Json exam = Json::parse(R"({"questions": [{"number": 9, "figures": [{"type": "graph"}]}]})");
  Json& fig = exam["questions"][0]["figures"][0];
  fig["source_image"] = pdf;
  fig["page_idx"] = kPage;
  fig["box_2d"] = Json::array({box[0], box[1], box[2], box[3]});
  write_exam_document(json_path, exam);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  process_exam_json(json_path, path_join(dir, "figs"), "scanned");
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();

  const Json done = read_exam_document(json_path);
  const Json& f = done["questions"][0]["figures"][0];
  ASSERT_TRUE(f.contains("image_path")) << out;
  const std::string image = f["image_path"].get<std::string>();
  const RgbImage crop = decode_image_file(image);

  // The PNG says what its pixels hold: the scan's resolution, not 600 dpi.
  EXPECT_NEAR(png_dpi(image), std::round(native), 0.5);
  // And it holds them: the figure is as wide on paper as the region traced
  // (less the trim), with the scan's pixels across it, which is far more than
  // a 150 dpi column image gives.
  const double width_in = crop.cols / std::round(native);
  EXPECT_LE(width_in, region_in * 1.01);
  EXPECT_GE(width_in, region_in * 0.8);
  EXPECT_GE(crop.cols, 1.6 * region_in * 150.0);
  std::cout << "scan " << native << " dpi; crop " << crop.cols << " x " << crop.rows << " px over " << width_in
            << " in (traced region " << region_in << " in)\n";
}

// Runs the figure pass on one figure of a column image in scanned mode; the
// question and document keys are set from `question` and `doc`.
struct OneFigure {
  std::string image;
  RgbImage pixels;
  double dpi = 0;
};
OneFigure cut_one(const std::string& dir, const std::string& column, const Box2d& box, Json question, Json doc) {
  make_dirs(dir);
  const std::string json_path = path_join(dir, "exam.json");
  question["number"] = 1;
  question["page_image_path"] = column;
  question["figures"] = Json::array({Json::object()});
  Json& fig = question["figures"][0];
  fig["type"] = "graph";
  fig["source_image"] = column;
  fig["box_2d"] = Json::array({box[0], box[1], box[2], box[3]});
  doc["questions"] = Json::array({question});
  write_exam_document(json_path, doc);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  process_exam_json(json_path, path_join(dir, "figs"), "scanned");
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  const Json done = read_exam_document(json_path);
  const Json& f = done["questions"][0]["figures"][0];
  EXPECT_TRUE(f.contains("image_path")) << out;
  if (!f.contains("image_path")) return {};
  OneFigure o;
  o.image = f["image_path"].get<std::string>();
  o.pixels = decode_image_file(o.image);
  o.dpi = png_dpi(o.image);
  return o;
}

cv::Mat grey_of(const RgbImage& rgb) {
  cv::Mat g;
  cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
  return g;
}

// Column images that split cut from the scan PDF, with its record of them
// copied into the question's _vector_crop as the host does, or only the
// document's pdf_path and the question's page: each figure is cut from the
// PDF at its scan's resolution, and it is the part of the page the trace
// found on the column image (page 10 split straightened before cutting its
// columns, page 11 it did not).
TEST(ScanResolution, AColumnImageSplitFromAScanIsCutFromThePdfAtTheScansResolution) {
  const std::string pdf = corpus_file("snu_calc1_2019mid_sol_scan.pdf");
  if (!path_exists(pdf)) GTEST_SKIP() << "the corpus is not at " << pdf;
  const std::string dir = test::make_temp_dir("splitres");
  const std::string split_dir = path_join(dir, "split");
  const auto r = test::run_engine({"split", pdf, split_dir, "--source-columns", "2", "--engine-mode", "scanned"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Json meta = parse_json(read_file_text(path_join(split_dir, "vector_meta.json")));

  struct Case {
    int page;
    Box2d box;
    bool by_record;  // the split's record as the question's _vector_crop; else the document's pdf_path
  };
  const Case cases[] = {{9, {9, 63, 535, 979}, true}, {10, {300, 50, 500, 500}, true}, {9, {9, 63, 535, 979}, false}};
  PdfDocument doc = PdfDocument::open(pdf);
  for (const Case& c : cases) {
    const std::string key = path_join(split_dir, "page_" + std::to_string(c.page + 1) + "_left.png");
    ASSERT_TRUE(meta.contains(key)) << key;
    const std::string column = absolute_path(key);
    Json question = Json::object(), exam = Json::object();
    if (c.by_record) {
      Json record = meta[key];
      record["page_num"] = c.page + 1;
      question["_vector_crop"] = record;
    } else {
      exam["pdf_path"] = pdf;
      question["_sourcePage"] = c.page;
    }
    const std::string what = "page " + std::to_string(c.page) + (c.by_record ? " by its record" : " by pdf_path");
    const OneFigure got = cut_one(path_join(dir, "c" + std::to_string(&c - cases)), column, c.box, question, exam);
    ASSERT_FALSE(got.pixels.empty()) << what;

    const std::vector<ImagePlacement> images = doc.page(c.page).image_placements();
    ASSERT_EQ(images.size(), 1u);
    const ImagePlacement& scan = images[0];
    const double native = std::min(scan.image_w * 72.0 / (scan.bbox.x1 - scan.bbox.x0),
                                   scan.image_h * 72.0 / (scan.bbox.y1 - scan.bbox.y0));
    EXPECT_NEAR(got.dpi, std::round(native), 0.5) << what;

    // Brought back to the column image's 150 dpi, the crop is that part of
    // the column image: found there in full, inside the rectangle the trace
    // took, and holding the same picture.
    const RgbImage page = decode_image_file(column);
    const PixelBox t = trace_white_gap_box(page, c.box, true).crop;
    cv::Mat small;
    cv::resize(grey_of(got.pixels), small, cv::Size(), 150.0 / got.dpi, 150.0 / got.dpi, cv::INTER_AREA);
    const cv::Rect near = cv::Rect(t.left - 12, t.top - 12, t.right - t.left + 24, t.bottom - t.top + 24) &
                          cv::Rect(0, 0, page.cols, page.rows);
    ASSERT_TRUE(small.cols <= near.width && small.rows <= near.height) << what;
    cv::Mat score;
    cv::matchTemplate(grey_of(page)(near), small, score, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(score, nullptr, &best, nullptr, &at);
    EXPECT_GT(best, 0.8) << what << ": the crop is not the part of the page the trace found";
    EXPECT_GE(near.x + at.x, t.left - 2) << what;
    EXPECT_GE(near.y + at.y, t.top - 2) << what;
    EXPECT_LE(near.x + at.x + small.cols, t.right + 2) << what;
    EXPECT_LE(near.y + at.y + small.rows, t.bottom + 2) << what;
    // With the scan's pixels across it: far more than the column image has.
    EXPECT_GE(got.pixels.cols, 1.6 * small.cols) << what;
  }
}

// A digital page split in scanned mode: its column image is split's, but no
// scan lies under the figure, so the crop keeps the column image's pixels and
// records their 150 dpi. A column image that split did not make (here one
// cut a pixel further left) is not matched to the PDF: its crop is traced
// from it alone and recorded at the print resolution, as before.
TEST(ScanResolution, APageImageWithoutAScanUnderItKeepsItsOwnPixels) {
  const std::string dir = test::make_temp_dir("splitown");
  test::Content c;
  c.text(60, 80, "1. Which graph shows the motion?", 11);
  c.rect_stroke(80, 120, 260, 300, 1.5).line(100, 280, 240, 140, 1.0);
  c.text(60, 340, "The cart moves to the right at a steady speed.", 11);
  c.text(320, 80, "2. The next question stands in the right column.", 11);
  test::PdfFixture f;
  f.add_page(c);
  const std::string pdf = f.save(path_join(dir, "digital.pdf"));
  const std::string split_dir = path_join(dir, "split");
  const auto r = test::run_engine({"split", pdf, split_dir, "--source-columns", "2", "--engine-mode", "scanned"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Json meta = parse_json(read_file_text(path_join(split_dir, "vector_meta.json")));
  const std::string key = path_join(split_dir, "page_1_left.png");
  ASSERT_TRUE(meta.contains(key));
  const std::string column = absolute_path(key);
  const RgbImage page = decode_image_file(column);
  // The figure's box on the column image: the frame at 80..260 x 120..300 pt.
  const double k = page.rows / 842.0;
  const Box2d box = {115 * k * 1000 / page.rows, 75 * k * 1000 / page.cols, 305 * k * 1000 / page.rows,
                     265 * k * 1000 / page.cols};
  Json question = Json::object();
  question["_vector_crop"] = meta[key];

  const OneFigure own = cut_one(path_join(dir, "own"), column, box, question, Json::object());
  ASSERT_FALSE(own.pixels.empty());
  EXPECT_NEAR(own.dpi, 150.0, 0.5);
  const PixelBox t = trace_white_gap_box(page, box, true).crop;
  EXPECT_LE(own.pixels.cols, t.right - t.left);
  EXPECT_LE(own.pixels.rows, t.bottom - t.top);

  // One pixel to the right: another cut of the page than split's.
  RgbImage shifted(page.size(), page.type(), cv::Scalar::all(255));
  page(cv::Rect(0, 0, page.cols - 1, page.rows)).copyTo(shifted(cv::Rect(1, 0, page.cols - 1, page.rows)));
  const std::string other = path_join(dir, "shifted.png");
  write_image_file(other, shifted);
  const OneFigure alone = cut_one(path_join(dir, "alone"), other, box, question, Json::object());
  ASSERT_FALSE(alone.pixels.empty());
  EXPECT_NEAR(alone.dpi, 600.0, 0.5);
  EXPECT_EQ(alone.pixels.size(), own.pixels.size());
}

}  // namespace
}  // namespace ee
