#include "pdf_splitter/void_scan.h"

#include "pdf_fixture.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

namespace {

using ee::InkExtent;
using ee::LocalizedVoidRegion;
using ee::PdfRect;
using ee::test::Content;
using ee::test::PdfFixture;

// ---- ink extent over pixels ----

TEST(InkExtent, GreyBelowThresholdIsInk) {
  struct Case {
    unsigned char grey;
    bool ink;
  };
  for (const Case c : {Case{244, true}, Case{245, false}, Case{0, true}, Case{255, false}}) {
    cv::Mat img(20, 30, CV_8UC3, cv::Scalar(255, 255, 255));
    img.at<cv::Vec3b>(7, 11) = cv::Vec3b(c.grey, c.grey, c.grey);
    const std::optional<InkExtent> e = ee::find_ink_extent(img);
    ASSERT_EQ(e.has_value(), c.ink) << int(c.grey);
    if (c.ink) {
      EXPECT_EQ(e->first_col, 11);
      EXPECT_EQ(e->last_col, 11);
      EXPECT_EQ(e->first_row, 7);
      EXPECT_EQ(e->last_row, 7);
    }
  }
}

TEST(InkExtent, FirstAndLastRowsAndColumns) {
  cv::Mat img(50, 60, CV_8UC3, cv::Scalar(255, 255, 255));
  img.at<cv::Vec3b>(10, 40) = cv::Vec3b(0, 0, 0);
  img.at<cv::Vec3b>(30, 5) = cv::Vec3b(0, 0, 0);
  img.at<cv::Vec3b>(49, 59) = cv::Vec3b(0, 0, 0);
  const std::optional<InkExtent> e = ee::find_ink_extent(img);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->first_col, 5);
  EXPECT_EQ(e->last_col, 59);
  EXPECT_EQ(e->first_row, 10);
  EXPECT_EQ(e->last_row, 49);
}

TEST(InkExtent, GreyUsesLumaWeightsInRgbOrder) {
  // Pure blue (0, 0, 255) in R, G, B order is grey 29: ink. Read as B, G, R it
  // would be red, grey 76, also ink, so use a colour that tells them apart:
  // (255, 255, 200) is grey 249 (no ink) in RGB order but 243 (ink) in BGR.
  cv::Mat img(4, 4, CV_8UC3, cv::Scalar(255, 255, 255));
  img.at<cv::Vec3b>(1, 1) = cv::Vec3b(255, 255, 200);
  EXPECT_FALSE(ee::find_ink_extent(img));
}

TEST(InkExtent, FourAndOneChannelImages) {
  cv::Mat rgba(8, 8, CV_8UC4, cv::Scalar(255, 255, 255, 255));
  rgba.at<cv::Vec4b>(2, 3) = cv::Vec4b(100, 100, 100, 255);
  std::optional<InkExtent> e = ee::find_ink_extent(rgba);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->first_col, 3);
  EXPECT_EQ(e->first_row, 2);

  cv::Mat grey(8, 8, CV_8UC1, cv::Scalar(255));
  grey.at<unsigned char>(6, 1) = 244;
  e = ee::find_ink_extent(grey);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->first_col, 1);
  EXPECT_EQ(e->last_row, 6);

  EXPECT_FALSE(ee::find_ink_extent(cv::Mat()));
}

// ---- the scan over a rendered page ----

constexpr double kPw = 595.0, kPh = 842.0;
constexpr double kPx = 72.0 / 300.0;  // one pixel at 300 DPI, in points

class VoidScan : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ee::test::make_temp_dir("void_scan"); }

  ee::PdfDocument open_page(const Content& c) {
    PdfFixture fx;
    fx.add_page(c, kPw, kPh);
    return ee::PdfDocument::open(fx.save(dir_ + "/page.pdf"));
  }

  // Solid walls need at least one column word.
  std::vector<ee::Word> some_words{ee::Word{40, 60, 80, 70, "text"}};
  std::string dir_;
};

// Ink: a black square on whole pixels of the 300 DPI grid (72 pt = 300 px).
Content ink_square() {
  Content c(kPh);
  c.rect_fill(72, 288, 144, 360);
  return c;
}

TEST_F(VoidScan, SolidWallsWidenTheRegionAroundTheRoughBox) {
  ee::PdfDocument doc = open_page(ink_square());
  // The ink reaches 8 pt beyond the rough box sideways and 6 pt vertically.
  const LocalizedVoidRegion g{.effective_col_x0 = 30, .effective_col_x1 = 290,
                              .gx0 = 80, .gy0 = 294, .gx1 = 136, .gy1 = 354,
                              .wall_left_x = 30, .wall_top_y = 100, .wall_bot_y = 700};
  const std::optional<PdfRect> r = ee::snap_via_localized_void(doc.page(0), some_words, g);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->x0, 72 - 2.0, kPx);
  EXPECT_NEAR(r->y0, 288 - 2.0, kPx);
  EXPECT_NEAR(r->x1, 144 - kPx + 2.0, kPx);  // the last ink pixel's left edge
  EXPECT_NEAR(r->y1, 360 - kPx + 2.0, kPx);
}

TEST_F(VoidScan, WithoutSolidWallsTheResultStaysNearTheRoughBox) {
  ee::PdfDocument doc = open_page(ink_square());
  const LocalizedVoidRegion solid{.effective_col_x0 = 30, .effective_col_x1 = 290,
                                  .gx0 = 80, .gy0 = 294, .gx1 = 136, .gy1 = 354,
                                  .wall_left_x = 30, .wall_top_y = 100, .wall_bot_y = 700};
  struct Case {
    const char* why;
    bool words;
    double wall_top, wall_bot;
  };
  for (const Case c : {Case{"no column words", false, 100, 700},
                       Case{"top wall at 5 pt", true, 5.0, 700},
                       Case{"bottom wall 45 pt above the page bottom", true, 100, kPh - 45.0}}) {
    LocalizedVoidRegion g = solid;
    g.wall_top_y = c.wall_top;
    g.wall_bot_y = c.wall_bot;
    const std::vector<ee::Word> none;
    const std::optional<PdfRect> r = ee::snap_via_localized_void(doc.page(0), c.words ? some_words : none, g);
    ASSERT_TRUE(r) << c.why;
    // The scan covers the rough box only (the ink is cut at its edges) and the
    // result is held within 2 pt of it.
    EXPECT_DOUBLE_EQ(r->x0, 78.0) << c.why;
    EXPECT_DOUBLE_EQ(r->y0, 292.0) << c.why;
    EXPECT_NEAR(r->x1, 136 + 2.0 - kPx, kPx) << c.why;  // last pixel of the region, + 2
    EXPECT_NEAR(r->y1, 354 + 2.0 - kPx, kPx) << c.why;
  }
}

TEST_F(VoidScan, WallsAndColumnEdgeHoldTheResult) {
  ee::PdfDocument doc = open_page(ink_square());
  const LocalizedVoidRegion g{.effective_col_x0 = 30, .effective_col_x1 = 140,
                              .gx0 = 80, .gy0 = 294, .gx1 = 136, .gy1 = 354,
                              .wall_left_x = 75, .wall_top_y = 291, .wall_bot_y = 357};
  const std::optional<PdfRect> r = ee::snap_via_localized_void(doc.page(0), some_words, g);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->x0, 75.0);
  EXPECT_DOUBLE_EQ(r->y0, 291.0);
  EXPECT_DOUBLE_EQ(r->x1, 140.0);  // the column's right edge stands in for the right wall
  EXPECT_DOUBLE_EQ(r->y1, 357.0);
}

TEST_F(VoidScan, NothingFromSmallRegionsBlankRegionsOrSmallInk) {
  Content c(kPh);
  c.rect_fill(72, 288, 144, 360);
  c.rect_fill(300, 500, 310, 560);  // ink 10 pt wide
  c.rect_fill(300, 600, 360, 611);  // ink 11 pt high
  ee::PdfDocument doc = open_page(c);
  const std::vector<ee::Word> none;
  struct Case {
    const char* why;
    LocalizedVoidRegion g;
  };
  const Case cases[] = {
      {"region 10 pt wide", {.effective_col_x0 = 0, .effective_col_x1 = 595, .gx0 = 80, .gy0 = 294, .gx1 = 90,
                             .gy1 = 354, .wall_left_x = 0, .wall_top_y = 0, .wall_bot_y = 800}},
      {"region 10 pt high", {.effective_col_x0 = 0, .effective_col_x1 = 595, .gx0 = 80, .gy0 = 294, .gx1 = 136,
                             .gy1 = 304, .wall_left_x = 0, .wall_top_y = 0, .wall_bot_y = 800}},
      {"no ink", {.effective_col_x0 = 0, .effective_col_x1 = 595, .gx0 = 200, .gy0 = 100, .gx1 = 280,
                  .gy1 = 200, .wall_left_x = 0, .wall_top_y = 0, .wall_bot_y = 800}},
      {"ink 10 pt wide", {.effective_col_x0 = 0, .effective_col_x1 = 595, .gx0 = 280, .gy0 = 490, .gx1 = 330,
                          .gy1 = 570, .wall_left_x = 0, .wall_top_y = 0, .wall_bot_y = 800}},
      {"ink 11 pt high", {.effective_col_x0 = 0, .effective_col_x1 = 595, .gx0 = 290, .gy0 = 590, .gx1 = 370,
                          .gy1 = 620, .wall_left_x = 0, .wall_top_y = 0, .wall_bot_y = 800}},
      {"walls leave no room", {.effective_col_x0 = 0, .effective_col_x1 = 595, .gx0 = 80, .gy0 = 294, .gx1 = 136,
                               .gy1 = 354, .wall_left_x = 0, .wall_top_y = 400, .wall_bot_y = 300}},
  };
  for (const Case& k : cases) EXPECT_FALSE(ee::snap_via_localized_void(doc.page(0), none, k.g)) << k.why;

  // The same rough box over the 72 pt square does give a box.
  LocalizedVoidRegion ok = cases[1].g;
  ok.gy1 = 354;
  EXPECT_TRUE(ee::snap_via_localized_void(doc.page(0), none, ok));
}

}  // namespace
