// A figure whose page is a scan PDF is traced on the page's rendering and then
// cut from the PDF at the resolution of the scan placed there, so that the
// print is as sharp as the scan allows; the PNG records the pixels' own
// resolution. Checked on the real scan of the shared corpus.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"

#include "common/files.h"
#include "common/image_io.h"
#include "pdf_fixture.h"
#include "pdf_splitter/pdf_page.h"
#include "visual_tracer/raster_tracer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ee
