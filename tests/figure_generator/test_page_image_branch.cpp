// Figures cut from page images and PDF pages (branch 4 of the source cascade),
// run through the whole figure pass on small documents.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/figure_steps.h"

#include "common/files.h"
#include "common/image_io.h"
#include "image_validator/image_validator.h"
#include "pdf_fixture.h"
#include "visual_tracer/autocrop.h"
#include "visual_tracer/raster_tracer.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace ee {
namespace {

// The line that says a placeholder was drawn for figure `n` (0-based, as its file
// name counts) of question `q_num`.
std::string placeholder_review_line(const std::string& q_num, int n) {
  return "Warning: Check Q" + q_num + " figure " + std::to_string(n) +
         ": placeholder: there was no picture, page image or PDF region to cut it from (or no box of four "
         "numbers), so a placeholder outline was drawn in its place\n";
}

using test::Content;
using test::PdfFixture;

struct PassRun {
  std::string fig_dir;
  std::string out;  // standard output of the pass
  std::string err;  // standard error
  Json doc;         // the document as written back
};

PassRun run_pass(const std::string& dir, const std::string& doc_text, const std::string& mode) {
  PassRun r;
  r.fig_dir = path_join(dir, "figs");
  const std::string json_path = path_join(dir, "exam.json");
  atomic_write_file(json_path, doc_text);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  process_exam_json(json_path, r.fig_dir, mode);
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  r.doc = read_exam_document(json_path);
  return r;
}

std::string quoted(const std::string& s) { return Json(s).dump(); }

// The output file the pass names for figure i of question q_idx.
std::string out_file_of(const PassRun& r, std::size_t q_idx, std::size_t i, const std::string& fig_json,
                        const std::string& stem = "") {
  const Json fig = Json::parse(fig_json);
  const std::string type = lower_text_form(member(fig, "type"));
  const std::string desc = lower_text_form(member(fig, "description"));
  return path_join(r.fig_dir,
                   figure_file_name(q_idx, i, figure_name_text(q_idx, i, type, desc, member(fig, "box_2d"), stem)));
}

const cv::Scalar kBlack(0, 0, 0);

// A 1200 x 1600 page: a grey-filled figure (columns 298..702, rows 498..802)
// turned by `tilt_deg` about its centre, a label beside it, text lines above
// and a text block to the right.
RgbImage figure_page(double tilt_deg = 0.0) {
  RgbImage page(1600, 1200, CV_8UC3, cv::Scalar(255, 255, 255));
  const cv::RotatedRect r(cv::Point2f(500, 650), cv::Size2f(400, 300), static_cast<float>(tilt_deg));
  cv::Point2f c[4];
  r.points(c);
  std::vector<cv::Point> pts(c, c + 4);
  cv::fillConvexPoly(page, pts, cv::Scalar(170, 170, 170));
  cv::polylines(page, pts, true, kBlack, 4);
  page(cv::Range(640, 661), cv::Range(720, 741)).setTo(kBlack);  // label
  for (int y = 300; y < 440; y += 40) page(cv::Range(y, y + 14), cv::Range(100, 1100)).setTo(kBlack);
  page(cv::Range(500, 900), cv::Range(850, 1150)).setTo(kBlack);
  return page;
}

// The loose box around that figure on the 0..1000 scale of the page.
const char* kFigureBox = "[300, 230, 510, 605]";
const Box2d kFigureBox2d = {300, 230, 510, 605};

// The whole page photographed turned by `tilt_deg`, text and figure alike.
RgbImage tilted_page(const RgbImage& page, double tilt_deg) {
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(page.cols / 2.0f, page.rows / 2.0f), -tilt_deg, 1.0);
  RgbImage out;
  cv::warpAffine(page, out, m, page.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar::all(255));
  return out;
}

// What the trace, the optional straightening (no further than the page's own
// tilt) and the trim make of the page.
RgbImage expected_crop(const RgbImage& page, bool noisy, bool straighten, int trim_thresh,
                       const std::string& scratch) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RgbImage img = VisualGeometryTracer().crop_pure_diagram(page, kFigureBox2d, scratch, noisy);
  if (straighten) img = straighten_traced_crop(img, measure_page_tilt(page)).image;
  img = snug_diagram_autocrop(img, {.bg_thresh = trim_thresh, .padding_px = 10});
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  return img;
}

TEST(PageImageBranch, BoxWithoutAUsableSourceGetsThePlaceholder) {
  const std::string dir = test::make_temp_dir("branch4");
  // A box and nothing else; a source image that does not exist; a PDF source
  // that does not exist and no box.
  const std::string figs[] = {
      R"({"box_2d": [100, 100, 300, 300]})",
      R"({"box_2d": [100, 100, 300, 300], "source_image": )" + quoted(path_join(dir, "missing.png")) + "}",
      R"({"image_path": )" + quoted(path_join(dir, "missing.pdf")) + "}",
  };
  for (const std::string& fig : figs) {
    SCOPED_TRACE(fig);
    const PassRun r = run_pass(dir, R"({"questions": [{"number": 2, "figures": [)" + fig + "]}]}", "scanned");
    const std::string out_file = out_file_of(r, 0, 0, fig);
    EXPECT_EQ(r.out, "  Q2: Minimal Ravix geometric diagram generated (" + out_file + ")\n" +
                         placeholder_review_line("2", 0) + "Updated exam JSON with rendered figures successfully.\n");
    EXPECT_EQ(r.doc["questions"][0]["figures"][0]["width_mm"], 52.0);
  }
}

// Scanned, auto and publisher modes on the same page image.
TEST(PageImageBranch, ModesTraceStraightenAndTrimAsTheyShould) {
  const std::string dir = test::make_temp_dir("branch4");
  const RgbImage page = tilted_page(figure_page(), 2.0);
  const std::string page_path = path_join(dir, "page_1.png");
  write_image_file(page_path, page);
  const std::string scratch = path_join(dir, "scratch.png");

  struct Case {
    const char* mode;
    const char* question_keys;  // extra keys of the question
    bool noisy, straighten;
    int trim;
    const char* line;  // the branch's own progress line
  };
  // Scanned mode takes the page as split straightened it: the crop is not
  // turned; another mode turns it as far as the page itself is tilted.
  const Case cases[] = {
      {"scanned", "", true, false, 210, "[Scanned Mode] OpenCV visual trace crop"},
      {"auto", "", false, true, 240, "[Scanned Mode] OpenCV visual trace crop"},
      // A question-level reference block (its PDF missing) stops the straightening.
      {"auto", R"("_vector_crop": {"pdf_path": "/nowhere/x.pdf"}, )", false, false, 240,
       "[Scanned Mode] OpenCV visual trace crop"},
      // Publisher mode without any PDF: the trace, never straightened.
      {"publisher", "", false, false, 240, "[Publisher Mode] OpenCV visual trace crop fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.question_keys);
    const std::string fig = std::string(R"({"type": "graph", "box_2d": )") + kFigureBox + "}";
    const std::string doc = std::string(R"({"questions": [{"number": 5, )") + c.question_keys +
                            R"("page_image_path": )" + quoted(page_path) + R"(, "figures": [)" + fig + "]}]}";
    const PassRun r = run_pass(dir, doc, c.mode);
    const std::string out_file = out_file_of(r, 0, 0, fig);
    const Json& f = r.doc["questions"][0]["figures"][0];
    ASSERT_TRUE(f.contains("image_path")) << r.out;
    EXPECT_EQ(f["image_path"], absolute_path(out_file));

    const RgbImage got = decode_image_file(out_file);
    const RgbImage want = expected_crop(page, c.noisy, c.straighten, c.trim, scratch);
    EXPECT_TRUE(pixel_equal(got, want)) << got.cols << "x" << got.rows << " vs " << want.cols << "x" << want.rows;
    // The same crop the other way round differs, so the case is told apart.
    EXPECT_FALSE(pixel_equal(got, expected_crop(page, c.noisy, !c.straighten, c.trim, scratch)));

    // The tracer's pass line, then the branch's; no other line for the figure.
    const std::string name = utf8_path(fs_path(out_file).filename());
    EXPECT_EQ(r.out.rfind("[DiagramIntegrityGuard] PASSED: " + name + " (Ink: ", 0), 0u) << r.out;
    // A reference block whose PDF is missing is said after them.
    const std::string said =
        *c.question_keys ? "Warning: Check Q5 figure 0: fell_back: wanted: a 600 dpi crop from the PDF; the question's "
                           "_vector_crop names pdf_path \"/nowhere/x.pdf\", which does not exist, so it was traced "
                           "from the page image \"" + page_path + "\" instead, at that image's resolution\n"
                         : "";
    EXPECT_NE(r.out.find("px)\n  Q5: " + std::string(c.line) + " (" + out_file + ")\n" + said +
                         "Updated exam JSON with rendered figures successfully.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(c.straighten, r.err.find("[SafeDeskew] Straightened") != std::string::npos) << r.err;

    // Not wide (aspect below 1.5): 58 mm.
    EXPECT_EQ(f["width_mm"], 58.0);
    const double aspect = static_cast<double>(got.cols) / got.rows;
    EXPECT_EQ(f["height_mm"], std::round(58.0 / aspect * 10) / 10);
  }
}

// A scanned photo whose top is a pale band (light sky over the scene): the
// shading turns the paper white and the band paler still, and the last trim
// keeps it, as the trace did. Only white is paper once the paper is white.
TEST(PageImageBranch, TheLastTrimKeepsThePaleEdgeOfAShadedScan) {
  const std::string dir = test::make_temp_dir("branch4pale");
  RgbImage page(1600, 1200, CV_8UC3, cv::Scalar(244, 243, 241));
  page(cv::Range(500, 530), cv::Range(300, 700)).setTo(cv::Scalar(200, 200, 200));  // the pale band
  page(cv::Range(530, 800), cv::Range(300, 700)).setTo(cv::Scalar(160, 160, 160));
  cv::line(page, cv::Point(320, 780), cv::Point(680, 560), kBlack, 3);
  cv::Mat noise(page.size(), CV_16SC3);
  cv::RNG rng(21);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, 2.0);
  cv::Mat f;
  page.convertTo(f, CV_16SC3);
  f += noise;
  f.convertTo(page, CV_8UC3);
  const std::string page_path = path_join(dir, "page_1.png");
  write_image_file(page_path, page);
  const std::string fig = R"({"type": "picture", "box_2d": [305, 240, 505, 590]})";
  const PassRun r = run_pass(
      dir, R"({"questions": [{"number": 1, "page_image_path": )" + quoted(page_path) + R"(, "figures": [)" + fig + "]}]}",
      "scanned");
  const RgbImage got = decode_image_file(out_file_of(r, 0, 0, fig));
  // Down the middle column: rows of the band (paler than the shaded scene,
  // not white) above the scene.
  int pale = 0;
  for (int y = 0; y < got.rows; ++y) {
    const cv::Vec3b v = got.at<cv::Vec3b>(y, got.cols / 2 + 90);
    pale += v[0] > 214 && v[0] < 250;
  }
  EXPECT_GE(pale, 26) << got.cols << "x" << got.rows;
}

TEST(PageImageBranch, ATableWordInTheDescriptionMakesItWide) {
  const std::string dir = test::make_temp_dir("branch4");
  const std::string page_path = path_join(dir, "page.png");
  write_image_file(page_path, figure_page());
  // "좌표평면" (coordinate plane) holds "표".
  const std::string fig = std::string(R"({"description": "좌표평면 위의 점", "box_2d": )") + kFigureBox +
                          R"(, "source_image": )" + quoted(page_path) + "}";
  const PassRun r = run_pass(dir, R"({"questions": [{"figures": [)" + fig + "]}]}", "scanned");
  const Json& f = r.doc["questions"][0]["figures"][0];
  ASSERT_TRUE(f.contains("image_path")) << r.out;
  const RgbImage got = decode_image_file(f["image_path"].get<std::string>());
  ASSERT_LT(static_cast<double>(got.cols) / got.rows, 1.5);
  EXPECT_EQ(f["width_mm"], 72.0);
}

TEST(PageImageBranch, IntegrityFailureWarnsLeavesTheFileAndRecordsNothing) {
  const std::string dir = test::make_temp_dir("branch4");
  const std::string page_path = path_join(dir, "page.png");
  write_image_file(page_path, figure_page());
  // A box over the white margin at the bottom of the page.
  const std::string fig = R"({"box_2d": [900, 300, 950, 600], "width_mm": 10.0})";
  const PassRun r = run_pass(
      dir, R"({"questions": [{"number": 8, "page_image_path": )" + quoted(page_path) + R"(, "figures": [)" + fig + "]}]}",
      "scanned");
  const std::string out_file = out_file_of(r, 0, 0, fig);
  const Json& f = r.doc["questions"][0]["figures"][0];
  EXPECT_FALSE(f.contains("image_path"));
  EXPECT_EQ(f["width_mm"], 10.0);  // the keys it had
  EXPECT_TRUE(is_regular_file(out_file));
  const std::string refusal = "[FAIL: PURE_WHITE_OR_BLANK_IMAGE] Ink ratio: 0.000% (Min required: 0.3%)";
  EXPECT_EQ(r.out.rfind("Warning: Visual trace crop failed for Q8: " + refusal, 0), 0u) << r.out;
  EXPECT_EQ(r.err.rfind("[DiagramIntegrityGuard] \xF0\x9F\x9A\xA8 CRITICAL INTEGRITY FAILURE: " + refusal, 0), 0u)
      << r.err;
}

// A one-page PDF: a framed drawing with a label, question text below it.
std::string drawing_pdf(const std::string& path) {
  PdfFixture f;
  f.add_page(Content(842)
                 .rect_stroke(100, 100, 300, 250, 2.0)
                 .text(305, 180, "A")
                 .text(60, 320, "3. Find the length of the side AB in the figure."));
  return f.save(path);
}

TEST(PageImageBranch, PdfSourceIsRenderedAndTracedFromTheWholePage) {
  const std::string dir = test::make_temp_dir("branch4");
  const std::string pdf = drawing_pdf(path_join(dir, "scan.pdf"));
  // No box: the whole page; a page_idx past the last page renders page 0; an
  // unsafe question number is made safe in the file name.
  const std::string fig = R"({"image_path": )" + quoted(pdf) + R"(, "page_idx": 4})";
  const PassRun r = run_pass(dir, R"({"questions": [{"number": "3/4", "figures": [)" + fig + "]}]}", "auto");
  const std::string render = path_join(r.fig_dir, "_temp_pdf_render_q3_4_0.png");
  ASSERT_TRUE(is_regular_file(render)) << r.out;
  const RgbImage rendered = decode_image_file(render);
  EXPECT_EQ(rendered.cols, 2480);  // 595 pt at 300 dpi
  EXPECT_EQ(rendered.rows, 3509);  // 842 pt, rounded outward
  const Json& f = r.doc["questions"][0]["figures"][0];
  const std::string out_file = out_file_of(r, 0, 0, fig);
  EXPECT_EQ(f["image_path"], absolute_path(out_file)) << r.out;
  EXPECT_NE(r.out.find("  Q3/4: [Scanned Mode] OpenCV visual trace crop (" + out_file + ")\n"), std::string::npos);
  // The whole page trimmed to its ink: the text line from x = 60 pt to the
  // label right of the frame (about 312 pt), with 12 px each side.
  const RgbImage got = decode_image_file(out_file);
  EXPECT_NEAR(got.cols, (312.0 - 60) * 300 / 72 + 24, 30);
}

TEST(PageImageBranch, PublisherModePrefersAVectorCropFromAnyPdf) {
  const std::string dir = test::make_temp_dir("branch4");
  const std::string pdf = drawing_pdf(path_join(dir, "exam.pdf"));
  const std::string page_path = path_join(dir, "page.png");
  write_image_file(page_path, figure_page());
  const std::string box = "[110, 150, 310, 560]";  // the frame and its label, in the column range 0..595

  // The figure's block names a missing PDF; the document's PDF is cropped,
  // with the block's column range.
  {
    const std::string fig = R"({"box_2d": )" + box + R"(, "source_image": )" + quoted(page_path) +
                            R"(, "_vector_crop": {"pdf_path": "/nowhere/gone.pdf", "column_x0_pt": 0, "column_x1_pt": 595}})";
    const PassRun r = run_pass(dir,
                               R"({"pdf_path": )" + quoted(pdf) + R"(, "questions": [{"number": 1, "figures": [)" +
                                   fig + "]}]}",
                               "publisher");
    const std::string out_file = out_file_of(r, 0, 0, fig);
    const Json& f = r.doc["questions"][0]["figures"][0];
    ASSERT_TRUE(f.contains("image_path")) << r.out;
    EXPECT_NE(r.out.find("  Q1: [Publisher Mode] 600 DPI PDF vector crop ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("KB, table=False)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DiagramIntegrityGuard"), std::string::npos);
    // Cut from the PDF at 600 dpi (the frame is 200 pt wide), not from the
    // page image (whose figure is 400 px wide).
    const RgbImage got = decode_image_file(out_file);
    EXPECT_GT(got.cols, 190 * 600 / 72);
  }

  // Only a question-level block whose PDF exists: its page_idx (absent: 0,
  // whatever page_num or _sourcePage say) picks the page, used as it stands.
  {
    PdfFixture three;
    for (int k = 0; k < 3; ++k) three.add_page(Content(842).rect_fill(50, 100, 110 + 40 * k, 160));
    const std::string pdf3 = three.save(path_join(dir, "three.pdf"));
    struct Case {
      const char* block_keys;
      int page;
    };
    for (const Case& c : {Case{R"("page_num": 3)", 0}, Case{R"("page_idx": 2)", 2}, Case{R"("page_idx": 9)", 0}}) {
      SCOPED_TRACE(c.block_keys);
      const std::string fig = R"({"box_2d": [110, 50, 200, 600], "source_image": )" + quoted(page_path) + "}";
      const PassRun r = run_pass(dir,
                                 R"({"questions": [{"number": 1, "_sourcePage": 1, "_vector_crop": {"pdf_path": )" +
                                     quoted(pdf3) + ", " + c.block_keys + R"(}, "figures": [)" + fig + "]}]}",
                                 "publisher");
      ASSERT_NE(r.out.find("  Q1: [Publisher Mode] 600 DPI PDF vector crop ("), std::string::npos) << r.out;
      // The block on page k is 60 + 40 k pt wide: at 600 dpi, plus the trim's 10 px sides.
      const RgbImage got = decode_image_file(out_file_of(r, 0, 0, fig));
      EXPECT_NEAR(got.cols, (60 + 40 * c.page) * 600.0 / 72 + 20, 4);
    }
  }

  // A null page_idx in the block fails the vector crop: the failure line, then
  // only the tracer's lines; the figure still gets the traced image.
  {
    const std::string fig = R"({"box_2d": )" + std::string(kFigureBox) + R"(, "source_image": )" +
                            quoted(page_path) + "}";
    const PassRun r = run_pass(dir,
                               R"({"questions": [{"number": 1, "_vector_crop": {"pdf_path": )" + quoted(pdf) +
                                   R"(, "page_idx": null}, "figures": [)" + fig + "]}]}",
                               "publisher");
    const std::string out_file = out_file_of(r, 0, 0, fig);
    const std::string failed =
        "  Q1: [Publisher Mode] Vector crop failed (page_idx of _vector_crop is not a page index: None), falling "
        "back to OpenCV visual trace\n[DiagramIntegrityGuard] PASSED: ";
    EXPECT_EQ(r.out.rfind(failed, 0), 0u) << r.out;
    // The fallback is said once the figure's lines are done.
    EXPECT_NE(r.out.find("px)\nWarning: Check Q1 figure 0: fell_back: the 600 dpi crop from the PDF failed (page_idx "
                         "of _vector_crop is not a page index: None): it was traced from the page image instead, at "
                         "that image's resolution\nUpdated exam JSON"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.doc["questions"][0]["figures"][0]["image_path"], absolute_path(out_file));
    EXPECT_TRUE(pixel_equal(decode_image_file(out_file),
                            expected_crop(figure_page(), false, false, 240, path_join(dir, "scratch.png"))));
  }
}

TEST(PageImageBranch, TableFiguresCropWithAMarginAndUnifiedSnapping) {
  const std::string dir = test::make_temp_dir("branch4");
  const std::string pdf = drawing_pdf(path_join(dir, "exam.pdf"));
  const std::string fig = R"({"type": "Table", "box_2d": [110, 150, 310, 560]})";
  const PassRun r = run_pass(dir,
                             R"({"questions": [{"number": 4, "_vector_crop": {"pdf_path": )" + quoted(pdf) +
                                 R"(}, "page_image_path": )" + quoted(path_join(dir, "exam.pdf")) +
                                 R"(, "figures": [)" + fig + "]}]}",
                             "publisher");
  EXPECT_NE(r.out.find("KB, table=True)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.doc["questions"][0]["figures"][0]["width_mm"], 72.0);
}

}  // namespace
}  // namespace ee
