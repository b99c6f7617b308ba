// A scanner's dark border beside or around a tilted page is not the page:
// every tier measures the page alone, and solid areas are no strokes.
#include "visual_tracer/deskew.h"
#include "visual_tracer/line_skew.h"
#include "visual_tracer/skew_common.h"

#include "test_skew_fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <string>

namespace ee {
namespace {

using test::skew::blank;
using test::skew::draw_frame;
using test::skew::draw_stroke;
using test::skew::ScanBorder;
using test::skew::scanned_with_border;

// What decides on an upright page: its text rows (tier 3), a header and a
// column rule (tier 2) or a framed box of 8.5 % of the page (tier 1, whose
// share of an image with a border all round would be under 8 %).
enum class Content { kText, kRules, kFrame };

cv::Mat upright_page(Content c) {
  cv::Mat page = blank(1500, 1100, 244);
  const cv::Scalar ink = cv::Scalar::all(30);
  const bool underline = c == Content::kText;
  test::skew::draw_glyph_text(page, cv::Rect(80, 120, 440, 1280), 3, underline);
  if (c == Content::kFrame) {
    draw_frame(page, {805, 280}, 470, 300, 0.0, 4, ink);
    test::skew::draw_glyph_text(page, cv::Rect(580, 480, 440, 920), 4, underline);
  } else {
    test::skew::draw_glyph_text(page, cv::Rect(580, 120, 440, 1280), 4, underline);
  }
  if (c == Content::kRules) {
    cv::rectangle(page, cv::Rect(80, 80, 940, 4), ink, cv::FILLED);
    cv::rectangle(page, cv::Rect(548, 120, 4, 1280), ink, cv::FILLED);
  }
  return page;
}

DeskewResult quiet_cascade(const cv::Mat& img) {
  testing::internal::CaptureStderr();
  DeskewResult r = safe_orthogonal_diagram_deskew(img);
  testing::internal::GetCapturedStderr();
  return r;
}

TEST(ScannerBorder, EveryBorderGivesTheAngleOfThePageWithout) {
  struct Kind {
    Content content;
    const char* tier;
  } kinds[] = {{Content::kText, "Tier 3 (Text Baseline)"},
               {Content::kRules, "Tier 2 (Lines)"},
               {Content::kFrame, "Tier 1 (Box)"}};
  const ScanBorder borders[] = {ScanBorder::kLeftStraight, ScanBorder::kLeftTilted, ScanBorder::kAllStraight,
                                ScanBorder::kAllTilted};
  for (const Kind& k : kinds) {
    const cv::Mat upright = upright_page(k.content);
    for (double tilt : {-2.6, 1.2}) {
      for (bool noisy : {false, true}) {
        const int dark = noisy ? 20 : 0;
        const double sigma = noisy ? 6.0 : 0.0;
        char what[64];
        std::snprintf(what, sizeof what, "tier %s, tilt %+.1f, %s", k.tier, tilt, noisy ? "noisy" : "clean");
        const DeskewResult plain =
            quiet_cascade(scanned_with_border(upright, tilt, ScanBorder::kNone, 60, 244, dark, sigma));
        ASSERT_NEAR(plain.angle, tilt, 0.15) << what;
        ASSERT_EQ(plain.tier, k.tier) << what;
        for (int b = 0; b < 4; ++b) {
          const DeskewResult bordered =
              quiet_cascade(scanned_with_border(upright, tilt, borders[b], 60, 244, dark, sigma));
          EXPECT_NEAR(bordered.angle, plain.angle, 0.02) << what << ", border " << b;
          EXPECT_EQ(bordered.tier, plain.tier) << what << ", border " << b;
        }
      }
    }
  }
}

// A white 400 x 600 image with a black band 60 wide down its left edge.
cv::Mat banded(int band = 60) {
  cv::Mat g(400, 600, CV_8UC1, cv::Scalar(255));
  g(cv::Rect(0, 0, band, 400)).setTo(0);
  return g;
}

TEST(ScannerBorder, SolidInkAtTheEdgeIsTheBorderAndTheRestThePage) {
  const auto b = skew_detail::find_scanner_border(banded(), 200);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->page, cv::Rect(60, 0, 540, 400));
  // The band and four pixels of fringe beyond it are painted, no more.
  EXPECT_EQ(cv::countNonZero(b->paint), 64 * 400);
  EXPECT_EQ(cv::countNonZero(b->paint(cv::Rect(0, 0, 64, 400))), 64 * 400);

  // Light specks in the band (dust, mottled black) are holes in it, not page.
  cv::Mat dusty = banded();
  for (int y = 20; y < 400; y += 40) dusty(cv::Rect(25, y, 4, 4)).setTo(255);
  const auto d = skew_detail::find_scanner_border(dusty, 200);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->page, b->page);
  EXPECT_EQ(cv::countNonZero(d->paint != b->paint), 0);
}

TEST(ScannerBorder, WhatIsNoBorder) {
  struct Case {
    const char* what;
    cv::Rect dark;
  } cases[] = {
      {"a rule 10 wide along the edge (no 15-pixel square fits)", {0, 0, 10, 400}},
      {"a solid block inside the page", {200, 100, 150, 150}},
      {"dark over most of the image (a dark picture)", {0, 0, 420, 400}},
      {"solid ink 14 wide at the edge", {586, 0, 14, 400}},
  };
  for (const Case& c : cases) {
    cv::Mat g(400, 600, CV_8UC1, cv::Scalar(255));
    g(c.dark).setTo(0);
    EXPECT_FALSE(skew_detail::find_scanner_border(g, 200).has_value()) << c.what;
  }
  // Solid ink 15 wide is already a border.
  cv::Mat g(400, 600, CV_8UC1, cv::Scalar(255));
  g(cv::Rect(585, 0, 15, 400)).setTo(0);
  EXPECT_TRUE(skew_detail::find_scanner_border(g, 200).has_value());
}

TEST(ScannerBorder, ThePageAloneReachesTheDetectors) {
  // Without a border a grey input is read in place, level and all.
  cv::Mat g(400, 600, CV_8UC1, cv::Scalar(240));
  g(cv::Rect(100, 100, 300, 3)).setTo(0);
  const skew_detail::DetectorPage plain = skew_detail::detector_page(g);
  EXPECT_FALSE(plain.border);
  EXPECT_EQ(plain.gray.data, g.data);
  EXPECT_EQ(plain.level, 240.0);

  // With one, the page's box with the fringe painted in the page's paper
  // level, which the dark band does not pull down; the input is untouched.
  g(cv::Rect(0, 0, 150, 400)).setTo(0);
  const cv::Mat before = g.clone();
  const skew_detail::DetectorPage page = skew_detail::detector_page(g);
  EXPECT_TRUE(page.border);
  EXPECT_EQ(page.level, 240.0);
  cv::Mat expected = g(cv::Rect(150, 0, 450, 400)).clone();
  expected(cv::Rect(0, 0, 4, 400)).setTo(240);
  ASSERT_EQ(page.gray.size(), expected.size());
  EXPECT_EQ(cv::countNonZero(page.gray != expected), 0);
  EXPECT_EQ(cv::countNonZero(g != before), 0);
}

TEST(ScannerBorder, SolidAreasAreNoStrokes) {
  // Axes tilted 1.5 degrees beside a filled square: the square is no stroke
  // in either direction, so only the axes pair.
  cv::Mat img = blank(900, 900);
  draw_stroke(img, {100, 820}, {500, 820}, 3, {300, 820}, 1.5);
  draw_stroke(img, {80, 420}, {80, 800}, 3, {80, 610}, 1.5);
  cv::rectangle(img, cv::Rect(420, 80, 420, 420), cv::Scalar::all(0), cv::FILLED);
  const SkewDetection r = detect_directional_orthogonal_lines_skew_found(img);
  EXPECT_TRUE(r.found);
  EXPECT_NEAR(r.angle, 1.5, 0.15);

  cv::Mat square = blank(900, 900);
  cv::rectangle(square, cv::Rect(200, 200, 420, 420), cv::Scalar::all(0), cv::FILLED);
  EXPECT_FALSE(detect_directional_orthogonal_lines_skew_found(square).found);
  // A bar 30 thick is a solid area too; one 20 thick is still a stroke.
  for (int thick : {30, 20}) {
    cv::Mat bars = blank(900, 900);
    draw_stroke(bars, {100, 700}, {800, 700}, thick, {450, 700}, 1.5);
    draw_stroke(bars, {120, 100}, {120, 650}, thick, {120, 375}, 1.5);
    EXPECT_EQ(detect_directional_orthogonal_lines_skew_found(bars).found, thick == 20) << thick;
  }
}

}  // namespace
}  // namespace ee
