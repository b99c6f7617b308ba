// The high-resolution region crop: snapping a page-relative rough box to the
// recorded diagram boxes, the one-sided margins, the trim and its fallback, and
// the page size used when none is recorded.
#include "pdf_fixture.h"
#include "pdf_splitter/region_crop.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "visual_tracer/autocrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

std::string one_page(const Content& c, double w = 595, double h = 842) {
  PdfFixture f;
  f.add_page(c, w, h);
  return f.save(path_join(test::make_temp_dir("regioncrop"), "p.pdf"));
}

// Pixels per metre of the PNG's pHYs chunk, or -1 when there is none.
long png_pixels_per_metre(const std::vector<std::uint8_t>& png) {
  std::size_t i = 8;
  while (i + 12 <= png.size()) {
    const std::uint32_t len = (std::uint32_t(png[i]) << 24) | (std::uint32_t(png[i + 1]) << 16) |
                              (std::uint32_t(png[i + 2]) << 8) | std::uint32_t(png[i + 3]);
    const std::string type(png.begin() + long(i) + 4, png.begin() + long(i) + 8);
    if (type == "pHYs" && len == 9) {
      const std::uint8_t* p = &png[i + 8];
      EXPECT_EQ(p[8], 1) << "unit must be the metre";
      return long((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                  (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]));
    }
    i += 12 + len;
  }
  return -1;
}

RgbImage untrimmed(const RgbImage& img) { return img; }

bool is_dark(const RgbImage& img, int x, int y) {
  const cv::Vec3b p = img.at<cv::Vec3b>(y, x);
  return p[0] < 128 && p[1] < 128 && p[2] < 128;
}

// ------------------------------------------------------- snap_box2d_to_vector

TEST(SnapBox2dToVector, NearestCentreWithinToleranceElseRoughBox) {
  // On a 1000 x 1000 pt page the 0..1000 scale is in points. The rough box
  // (0, 0, 100, 100) has its centre at (50, 50).
  const std::vector<double> rough = {0, 0, 100, 100};
  const PointBox rough_pt{0, 0, 100, 100};
  struct Case {
    const char* what;
    std::vector<PointBox> candidates;
    PointBox expected;
  };
  const Case cases[] = {
      {"no candidates", {}, rough_pt},
      {"centre 60 pt away counts as near", {{100, 40, 120, 60}}, {100, 40, 120, 60}},
      {"centre 61 pt away does not", {{101, 40, 121, 60}}, rough_pt},
      {"60 pt on the diagonal (36, 48)", {{76, 88, 96, 108}}, {76, 88, 96, 108}},
      {"a nearer later candidate wins", {{100, 40, 120, 60}, {60, 40, 80, 60}}, {60, 40, 80, 60}},
      {"equal distances: the first listed wins", {{90, 40, 110, 60}, {-10, 40, 10, 60}}, {90, 40, 110, 60}},
      {"returned unchanged, even inverted", {{70, 70, 30, 30}}, {70, 70, 30, 30}},
      {"a candidate without a number is never nearest",
       {{std::nan(""), 0, 100, 100}},
       rough_pt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(snap_box2d_to_vector(rough, 1000, 1000, c.candidates), c.expected);
  }
}

TEST(SnapBox2dToVector, ScalesByThePageSizeAndHonoursTheTolerance) {
  // [ymin, xmin, ymax, xmax]: x by the width, y by the height, division first.
  const PointBox r = snap_box2d_to_vector({100, 200, 300, 400}, 595, 842, {});
  EXPECT_DOUBLE_EQ(r[0], 200 / 1000.0 * 595);
  EXPECT_DOUBLE_EQ(r[1], 100 / 1000.0 * 842);
  EXPECT_DOUBLE_EQ(r[2], 400 / 1000.0 * 595);
  EXPECT_DOUBLE_EQ(r[3], 300 / 1000.0 * 842);
  // 80 pt away: too far by default, near with a wider tolerance.
  const std::vector<PointBox> far = {{120, 0, 140, 100}};
  EXPECT_EQ(snap_box2d_to_vector({0, 0, 100, 100}, 1000, 1000, far), (PointBox{0, 0, 100, 100}));
  EXPECT_EQ(snap_box2d_to_vector({0, 0, 100, 100}, 1000, 1000, far, {.snap_tolerance_pt = 80}), far[0]);
}

TEST(SnapBox2dToVector, RoughBoxMustHoldFourNumbers) {
  EXPECT_THROW(snap_box2d_to_vector({0, 0, 100}, 595, 842, {}), EngineError);
  EXPECT_THROW(snap_box2d_to_vector({0, 0, 100, 100, 5}, 595, 842, {}), EngineError);
}

// ------------------------------------------------------ crop_diagram_high_res

TEST(CropDiagramHighRes, MarginGoesLeftRightAndBelowButNeverAbove) {
  // At 72 DPI a point is a pixel. The box (100, 100, 200, 300) with the 4 pt
  // margin renders (96, 100) .. (204, 304). Black bars sit just above the box
  // (must stay out), in the left margin and in the bottom margin (must show).
  Content c;
  c.rect_fill(0, 80, 595, 100);   // above the top edge
  c.rect_fill(96, 150, 100, 160);  // left margin
  c.rect_fill(150, 300, 160, 304);  // bottom margin
  PdfDocument doc = PdfDocument::open(one_page(c));
  const auto png = crop_diagram_high_res(doc, 0, {100, 100, 200, 300}, {.dpi = 72, .trim = untrimmed});
  const RgbImage img = decode_image_bytes(png);
  ASSERT_EQ(img.cols, 108);
  ASSERT_EQ(img.rows, 204);
  for (int x = 0; x < img.cols; ++x) EXPECT_FALSE(is_dark(img, x, 0)) << "top row, x=" << x;
  EXPECT_TRUE(is_dark(img, 1, 55));             // (97, 155) pt
  EXPECT_TRUE(is_dark(img, 58, img.rows - 1));  // (154, 303) pt
  EXPECT_TRUE(doc.is_open());                   // the caller closes it
}

TEST(CropDiagramHighRes, RegionIsClampedToThePage) {
  struct Case {
    const char* what;
    PointBox box;
    double padding;
    int w, h;
  };
  const Case cases[] = {
      {"touching the left edge: no margin there", {0, 10, 50, 60}, 4.0, 54, 54},
      {"past the right and bottom edges", {550, 800, 700, 900}, 4.0, 49, 42},
      {"reaching above the page", {10, -30, 20, 20}, 4.0, 18, 24},
      {"no margin at all", {10, 10, 20, 20}, 0.0, 10, 10},
  };
  PdfDocument doc = PdfDocument::open(one_page(Content().rect_fill(0, 0, 595, 842, {0.5, 0.5, 0.5})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RgbImage img = decode_image_bytes(
        crop_diagram_high_res(doc, 0, c.box, {.dpi = 72, .padding_pt = c.padding, .trim = untrimmed}));
    EXPECT_EQ(img.cols, c.w);
    EXPECT_EQ(img.rows, c.h);
  }
}

TEST(CropDiagramHighRes, Renders72By36PointsAt600DpiTo600By300AndRecords600Dpi) {
  // Edges on multiples of 0.12 pt fall on whole pixels at 600 DPI; elsewhere
  // the outward rounding adds a pixel (100 .. 172 pt would give 601 pixels).
  PdfDocument doc = PdfDocument::open(one_page(Content().rect_fill(108, 144, 180, 180)));
  const auto raw = crop_diagram_high_res(doc, 0, {108, 144, 180, 180}, {.padding_pt = 0, .trim = untrimmed});
  const RgbImage img = decode_image_bytes(raw);
  EXPECT_EQ(img.cols, 600);
  EXPECT_EQ(img.rows, 300);
  EXPECT_EQ(png_pixels_per_metre(raw), 23622);  // 600 / 0.0254

  // The finished crop (trimmed by default) records 600 DPI as well.
  const auto png = crop_diagram_high_res(doc, 0, {90, 90, 180, 150});
  EXPECT_EQ(png_pixels_per_metre(png), 23622);
  // Other resolutions are recorded as asked.
  EXPECT_EQ(png_pixels_per_metre(crop_diagram_high_res(doc, 0, {90, 90, 180, 150}, {.dpi = 300})), 11811);
}

TEST(CropDiagramHighRes, TrimLeavesTenPixelsAboveAndBesideAndSixteenBelow) {
  // 0.12 pt is one pixel at 600 DPI, so these edges fall on whole pixels: the
  // region (108, 108) .. (180, 180) is 600 x 600 px and the block inside it
  // covers pixels 200 .. 399 both ways.
  PdfDocument doc = PdfDocument::open(one_page(Content().rect_fill(132, 132, 156, 156)));
  const RgbImage img =
      decode_image_bytes(crop_diagram_high_res(doc, 0, {108, 108, 180, 180}, {.padding_pt = 0}));
  EXPECT_EQ(img.cols, 10 + 200 + 10);
  EXPECT_EQ(img.rows, 10 + 200 + 16);
  EXPECT_FALSE(is_dark(img, 9, 9));
  EXPECT_TRUE(is_dark(img, 10, 10));
  EXPECT_TRUE(is_dark(img, 209, 209));
  EXPECT_FALSE(is_dark(img, 210, 210));
}

// The crop encodes the kept part of the rendering where it lies; its bytes
// are those of rendering, trimming a copy with the snug autocrop and encoding
// that copy, on pages with text, curves, colour and an image, for boxes that
// trim on every side, on some sides only, or not at all.
TEST(CropDiagramHighRes, BytesAreThoseOfRenderTrimAndEncode) {
  Content c;
  c.rect_stroke(100, 100, 300, 220, 0.8).line(110, 210, 290, 110, 1.2).rect_fill(150, 130, 190, 160, {0.2, 0.4, 0.8});
  c.text(120, 200, "y = f(x)", 9, "F2").image(320, 120, 380, 180).raw("0 0 1 RG 2 w 60 500 m 200 650 300 450 500 600 c S ");
  PdfDocument doc = PdfDocument::open(one_page(c));
  const PdfPage page = doc.page(0);
  const PointBox boxes[] = {{90, 90, 400, 240}, {0, 0, 595, 842}, {140, 125, 200, 165}, {50, 430, 520, 700},
                            {500, 700, 590, 840}};
  for (const PointBox& b : boxes) {
    SCOPED_TRACE(testing::Message() << b[0] << "," << b[1] << "," << b[2] << "," << b[3]);
    const PdfRect region(std::max(0.0, b[0] - 4), std::max(0.0, b[1]), std::min(595.0, b[2] + 4), std::min(842.0, b[3] + 4));
    const RgbImage trimmed = snug_diagram_autocrop(page.render_region(region, 600 / 72.0).image, {.bg_thresh = 250, .padding_px = 6});
    EXPECT_TRUE(crop_diagram_high_res(doc, 0, b) == encode_png(trimmed, {.dpi = 600.0, .smallest = true}));
  }
}

TEST(CropDiagramHighRes, FailedTrimWarnsAndReturnsTheUntrimmedRender) {
  PdfDocument doc = PdfDocument::open(one_page(Content().rect_fill(120, 120, 140, 140)));
  const PointBox box{100, 100, 172, 136};
  const RgbImage expected =
      decode_image_bytes(crop_diagram_high_res(doc, 0, box, {.padding_pt = 0, .trim = untrimmed}));

  testing::internal::CaptureStdout();
  const auto png = crop_diagram_high_res(
      doc, 0, box,
      {.padding_pt = 0, .trim = [](const RgbImage&) -> RgbImage { throw EngineError("out of memory"); }});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Warning: snug_diagram_autocrop failed in crop_diagram_high_res: out of memory\n");
  const RgbImage img = decode_image_bytes(png);
  EXPECT_TRUE(pixel_equal(img, expected));
  EXPECT_EQ(png_pixels_per_metre(png), 23622);

  // A message of several lines still makes one warning line.
  testing::internal::CaptureStdout();
  crop_diagram_high_res(doc, 0, box,
                        {.trim = [](const RgbImage&) -> RgbImage { throw EngineError("bad\nalloc"); }});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: snug_diagram_autocrop failed in crop_diagram_high_res: bad alloc\n");
}

TEST(CropDiagramHighRes, FailuresBeforeTheTrimReachTheCaller) {
  PdfDocument doc = PdfDocument::open(one_page(Content().rect_fill(10, 10, 20, 20)));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(crop_diagram_high_res(doc, 1, {0, 0, 10, 10}), EngineError);  // past the last page
  EXPECT_THROW(crop_diagram_high_res(doc, 0, {nan, 0, 10, 10}), EngineError);
  EXPECT_THROW(crop_diagram_high_res(doc, 0, {700, 0, 800, 10}), EngineError);  // off the page
  EXPECT_THROW(crop_diagram_high_res(doc, 0, {0, 0, 10, 10}, {.dpi = 0}), EngineError);
  // A negative index counts from the last page.
  EXPECT_NO_THROW(crop_diagram_high_res(doc, -1, {0, 0, 30, 30}, {.dpi = 72}));
}

// ---------------------------------------------------------- extract_diagram_crop

// A Letter page (612 x 792 pt) with a bar from x = 20 to x = 610, rows 20 .. 100.
std::string letter_page() {
  return one_page(Content(792).rect_fill(20, 20, 610, 100), 612, 792);
}

TEST(ExtractDiagramCrop, WithoutARecordedSizeThePagesOwnSizeIsTheFrame) {
  // The whole-page rough box on a Letter page covers all 612 pt, so the bar
  // keeps its right end: trimmed x from 10 to 620 (clamped to 612) at 72 DPI.
  const std::string pdf = letter_page();
  const RgbImage whole = decode_image_bytes(extract_diagram_crop(pdf, 0, {0, 0, 1000, 1000}, {}, {.dpi = 72}));
  EXPECT_EQ(whole.cols, 612 - 10);
  EXPECT_EQ(whole.rows, 10 + 80 + 16);

  // A recorded width is used as it stands, even when it is not the page's:
  // 595 pt plus the 4 pt margin cuts the bar at 599.
  const RgbImage a4w = decode_image_bytes(
      extract_diagram_crop(pdf, 0, {0, 0, 1000, 1000}, {}, {.dpi = 72, .page_w_pt = 595.0}));
  EXPECT_EQ(a4w.cols, 599 - 10);

  // Only the missing member falls back: a recorded height with the page's width.
  const RgbImage half = decode_image_bytes(
      extract_diagram_crop(pdf, 0, {0, 0, 500, 1000}, {}, {.dpi = 72, .page_h_pt = 120.0}));
  EXPECT_EQ(half.cols, 612 - 10);
  // The region ends at 60 + 4 pt, so the bar shows rows 20 .. 64 and the trim
  // keeps rows 10 .. 64.
  EXPECT_EQ(half.rows, 64 - 10);
}

TEST(ExtractDiagramCrop, SnapsToTheNearestRecordedBox) {
  // Two blocks; the rough box lies near the right one's recorded box, whose
  // crop then holds that block only.
  Content c;
  c.rect_fill(50, 50, 100, 100);
  c.rect_fill(300, 50, 360, 120);
  const std::string pdf = one_page(c);
  const std::vector<PointBox> recorded = {{50, 50, 100, 100}, {300, 50, 360, 120}};
  const std::vector<double> rough = {60 / 842.0 * 1000, 310 / 595.0 * 1000, 110 / 842.0 * 1000,
                                     350 / 595.0 * 1000};
  const RgbImage img = decode_image_bytes(extract_diagram_crop(pdf, 0, rough, recorded, {.dpi = 72}));
  // The recorded box (300, 50, 360, 120) with the 4 pt margin is the region
  // (296, 50, 364, 124); the block fills it but for the margins, which are
  // narrower than the trim's, so the whole region stays. The rough box alone
  // would have given 48 x 54.
  EXPECT_EQ(img.cols, 68);
  EXPECT_EQ(img.rows, 74);
}

TEST(ExtractDiagramCrop, Failures) {
  const std::string pdf = letter_page();
  EXPECT_THROW(extract_diagram_crop(pdf, 0, {0, 0, 1000}, {}), EngineError);
  EXPECT_THROW(extract_diagram_crop(pdf, 3, {0, 0, 1000, 1000}, {}), EngineError);
  EXPECT_THROW(extract_diagram_crop(pdf + ".missing", 0, {0, 0, 1000, 1000}, {}), EngineError);
}

}  // namespace
}  // namespace ee
