// Box skew detector: frames found by their geometry, tilts in the on-screen
// clockwise-positive convention, duplicates merged, the size floors.
#include "visual_tracer/box_skew.h"

#include "common/numeric.h"
#include "test_skew_fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace ee {
namespace {

using test::skew::blank;
using test::skew::draw_frame;
using test::skew::fifth_frame;
using test::skew::fill_quad;

TEST(NormalizeRectAngle, FoldsIntoPlusMinus45) {
  struct Case {
    double raw, want;
  } cases[] = {{-90.0, 0.0}, {90.0, 0.0}, {0.0, 0.0},   {-88.0, 2.0},  {88.0, -2.0}, {2.0, 2.0},
               {-2.0, -2.0}, {45.0, 45.0}, {-45.0, -45.0}, {45.5, -44.5}, {-45.5, 44.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(normalize_rect_angle(c.raw), c.want) << c.raw;
}

// Whatever side and range cv::minAreaRect picks, the normalised value is the
// on-screen clockwise tilt of the sides nearest to horizontal.
TEST(NormalizeRectAngle, MinAreaRectOfTurnedRectanglesGivesSignedTilt) {
  for (double deg : {-7.0, -3.0, -2.0, -0.5, 0.0, 0.5, 2.0, 3.0, 7.0}) {
    for (auto size : {cv::Size2d(300, 120), cv::Size2d(120, 300), cv::Size2d(200, 200)}) {
      const auto quad = test::skew::turned_rect({400, 400}, size.width, size.height, deg);
      std::vector<cv::Point2f> pts(quad.begin(), quad.end());
      const double got = normalize_rect_angle(cv::minAreaRect(pts).angle);
      EXPECT_NEAR(got, deg, 1e-3) << "turned " << deg << " size " << size;
    }
  }
}

TEST(BoxSkew, FramesTurnedBothWaysReportSignedTilt) {
  for (double deg : {2.0, -2.0, 1.0, -1.0, 3.0, -3.0}) {
    const SkewDetection r = detect_orthogonal_box_skew_found(fifth_frame(deg));
    EXPECT_TRUE(r.found) << deg;
    EXPECT_NEAR(r.angle, deg, 0.15) << deg;
    EXPECT_GT(r.angle * deg, 0.0) << "sign of " << deg;
    EXPECT_EQ(detect_orthogonal_box_skew(fifth_frame(deg)), r.angle);
  }
}

TEST(BoxSkew, FoundOutsideTheCorrectionBandReportsZero) {
  // Crisp frames drawn at the tilt (a resampled 0.35 degree frame measures
  // about 0.43 through its staircase contour).
  struct Case {
    double deg;
    bool found;
  } cases[] = {{0.0, true}, {0.2, true}, {0.35, true}, {-0.35, true}, {5.0, true},
               {-5.0, true}, {7.0, true}, {9.0, false}, {-9.0, false}};
  for (const auto& c : cases) {
    cv::Mat img = blank(400, 500);
    draw_frame(img, {250, 200}, 200, 200, c.deg, 4);
    const SkewDetection r = detect_orthogonal_box_skew_found(img);
    EXPECT_EQ(r.found, c.found) << c.deg;
    EXPECT_EQ(r.angle, 0.0) << c.deg;
  }
  // The 5 degree frame resampled by a whole-image turn: still found, still 0.0.
  const SkewDetection r = detect_orthogonal_box_skew_found(fifth_frame(5.0));
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.angle, 0.0);
}

TEST(SkewBand, DeadbandAndLimit) {
  struct Case {
    double a, want;
  } cases[] = {{0.0, 0.0},  {0.39, 0.0},   {0.4, 0.4},   {-0.4, -0.4},  {1.234, 1.23}, {-1.235, -1.24},
               {3.5, 3.5},  {-3.5, -3.5},  {3.51, 0.0},  {-3.6, 0.0},   {5.0, 0.0},    {0.3999, 0.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(skew_detail::band_angle(c.a, 0.4, 3.5), c.want) << c.a;
}

TEST(SkewGrey, HistogramPercentileMatchesSortedPercentile) {
  cv::Mat img(123, 77, CV_8UC1);
  cv::randu(img, 0, 256);
  std::vector<double> all(img.begin<std::uint8_t>(), img.end<std::uint8_t>());
  for (double q : {0.0, 10.0, 50.0, 89.7, 90.0, 100.0}) {
    EXPECT_DOUBLE_EQ(skew_detail::gray_percentile(img, q), percentile(all, q)) << q;
  }
}

TEST(BoxSkew, InkThresholdFollowsThePaper) {
  // Paper 230: threshold int(230 - 35) = 195, so a frame of grey 195 is ink
  // and one of 196 is not. White paper caps the threshold at 205.
  struct Case {
    int paper, ink;
    bool found;
  } cases[] = {{230, 195, true}, {230, 196, false}, {255, 205, true}, {255, 206, false}, {150, 140, true}, {150, 141, false}};
  for (const auto& c : cases) {
    cv::Mat img = blank(400, 500, c.paper);
    draw_frame(img, {250, 200}, 200, 200, 2.0, 4, cv::Scalar::all(c.ink));
    EXPECT_EQ(detect_orthogonal_box_skew_found(img).found, c.found) << c.paper << " / " << c.ink;
  }
}

TEST(BoxSkew, GreyInputIsUsedAsIs) {
  cv::Mat grey;
  cv::cvtColor(fifth_frame(-2.0), grey, cv::COLOR_RGB2GRAY);
  const SkewDetection r = detect_orthogonal_box_skew_found(grey);
  EXPECT_TRUE(r.found);
  EXPECT_NEAR(r.angle, -2.0, 0.15);
}

TEST(BoxSkew, SizeFloorIs35Pixels) {
  // A frame filling a 35-pixel-high strip is found; one pixel less is never measured.
  for (int h : {34, 35}) {
    cv::Mat img = blank(h, 300);
    cv::rectangle(img, cv::Rect(10, 2, 280, h - 4), cv::Scalar::all(0), 2);
    EXPECT_EQ(detect_orthogonal_box_skew_found(img).found, h == 35) << h;
  }
  EXPECT_FALSE(detect_orthogonal_box_skew_found(cv::Mat()).found);
}

// Image 1000 x 1000; frames of side s have ratio ~ s^2 / 1e6.
TEST(BoxSkew, LoneFrameNeedsEightPercentSeveralCountFromThree) {
  {
    cv::Mat img = blank(1000, 1000);
    draw_frame(img, {500, 500}, 224, 224, 2.0, 3);  // 5 %
    EXPECT_FALSE(detect_orthogonal_box_skew_found(img).found);
  }
  {
    cv::Mat img = blank(1000, 1000);
    draw_frame(img, {250, 300}, 224, 224, 1.0, 3);
    draw_frame(img, {700, 650}, 224, 224, 2.0, 3);
    const SkewDetection r = detect_orthogonal_box_skew_found(img);
    EXPECT_TRUE(r.found);
    EXPECT_NEAR(r.angle, 1.5, 0.1);
  }
  {
    // Median of three tilts, not their mean.
    cv::Mat img = blank(1000, 1000);
    draw_frame(img, {200, 200}, 224, 224, 1.0, 3);
    draw_frame(img, {700, 250}, 224, 224, 1.2, 3);
    draw_frame(img, {450, 720}, 224, 224, 3.0, 3);
    const SkewDetection r = detect_orthogonal_box_skew_found(img);
    EXPECT_TRUE(r.found);
    EXPECT_NEAR(r.angle, 1.2, 0.1);
  }
}

TEST(BoxSkew, OuterAndHoleOfOneStrokeCountOnce) {
  // Outer contour ~6 % of the image, its hole ~5.5 %: one box under 8 %.
  cv::Mat img = blank(1000, 1000);
  draw_frame(img, {500, 500}, 245, 245, 2.0, 6);
  EXPECT_FALSE(detect_orthogonal_box_skew_found(img).found);
}

TEST(BoxSkew, NonRectangularQuadrilateralsNeverPass) {
  const cv::Point2d c(250, 200);
  // Trapezoid: top side 170, bottom 230 (unequal by far more than 5 %).
  cv::Mat trap = blank(400, 500);
  fill_quad(trap, {{165, 100}, {335, 100}, {365, 300}, {135, 300}});
  fill_quad(trap, {{172, 107}, {328, 107}, {355, 293}, {145, 293}}, cv::Scalar::all(255));
  EXPECT_FALSE(detect_orthogonal_box_skew_found(trap).found);
  // Parallelogram with 80 and 100 degree corners.
  const double dx = 200 * std::tan(10.0 * std::numbers::pi / 180.0);
  cv::Mat para = blank(400, 500);
  fill_quad(para, {{150 + dx, 100}, {350 + dx, 100}, {350, 300}, {150, 300}});
  fill_quad(para, {{157 + dx, 107}, {343 + dx, 107}, {343, 293}, {157, 293}}, cv::Scalar::all(255));
  EXPECT_FALSE(detect_orthogonal_box_skew_found(para).found);
  (void)c;
}

// Solid quadrilaterals with corners within 85..95 degrees that each break one
// frame rule only: loosening that one rule lets them through, so each rule is
// shown to do its own work.
TEST(BoxSkew, NearRectanglesFailOnTheirOneBrokenRule) {
  const double t1 = std::tan(1.0 * std::numbers::pi / 180.0);
  const double t2 = std::tan(2.0 * std::numbers::pi / 180.0);
  struct Case {
    const char* what;
    std::vector<cv::Point2d> quad;
    BoxSkewOptions loosened;
  } cases[] = {
      // Legs leaning 1 degree inwards: corners 89 / 91, legs 2 degrees from
      // parallel, top 7 % shorter than the bottom.
      {"trapezoid, opposite sides 7 % unequal",
       {{200 + 400 * t1, 50}, {400 - 400 * t1, 50}, {400, 450}, {200, 450}},
       {.max_side_mismatch = 0.2}},
      // Top and bottom turned 2 degrees towards each other: corners 88 / 92,
      // sides within 3.5 %, but top and bottom 4 degrees from parallel.
      {"top and bottom 4 degrees from parallel",
       {{200, 50}, {400, 50 + 200 * t2}, {400, 450 - 200 * t2}, {200, 450}},
       {.max_parallel_err2_deg = 5.0}},
  };
  for (const auto& c : cases) {
    cv::Mat img = blank(500, 600);
    fill_quad(img, c.quad);
    EXPECT_FALSE(detect_orthogonal_box_skew_found(img).found) << c.what;
    EXPECT_TRUE(detect_orthogonal_box_skew_found(img, c.loosened).found) << c.what << " (rule loosened)";
  }
}

// The grey level comes from R, G, B in that order: a light blue frame
// (R 100, G 205, B 255) is grey 179, ink against white paper (threshold 205);
// the same values read as B, G, R would give grey 208 and no ink.
TEST(BoxSkew, GreyIsTakenFromRgbOrder) {
  for (bool rgb : {true, false}) {
    cv::Mat img = blank(400, 500);
    const cv::Scalar colour = rgb ? cv::Scalar(100, 205, 255) : cv::Scalar(255, 205, 100);
    draw_frame(img, {250, 200}, 200, 200, 2.0, 4, colour);
    EXPECT_EQ(detect_orthogonal_box_skew_found(img).found, rgb) << (rgb ? "light blue" : "light orange");
  }
}

TEST(BoxSkew, ThinBarsNeverPass) {
  // Solid bars covering over 8 % of a 35 x 120 image, 4 and 3 pixels between
  // their long edges: a short side under 5 pixels never makes a frame.
  for (int rows : {4, 5}) {
    cv::Mat img = blank(35, 120);
    cv::rectangle(img, cv::Rect(8, 14, 104, rows), cv::Scalar::all(0), cv::FILLED);
    EXPECT_FALSE(detect_orthogonal_box_skew_found(img).found) << rows;
  }
}

TEST(BoxSkewDedup, NestedBoxesMergeSeparateOnesStay) {
  using box_skew_detail::deduplicate_candidate_boxes;
  std::vector<CandidateBox> boxes = {
      {0.055, 1.0, cv::Rect(13, 13, 234, 234)},  // hole of the frame below
      {0.06, 1.1, cv::Rect(10, 10, 240, 240)},
      {0.05, 2.0, cv::Rect(400, 400, 220, 220)},  // separate panel
      {0.04, 3.0, cv::Rect(500, 400, 220, 220)},  // overlaps the panel by 120/220 of its area
      {0.04, 4.0, cv::Rect(0, 600, 0, 50)},       // zero area: never a duplicate
  };
  const auto kept = deduplicate_candidate_boxes(boxes);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_DOUBLE_EQ(kept[0].angle, 1.1);
  EXPECT_DOUBLE_EQ(kept[1].angle, 2.0);
  EXPECT_DOUBLE_EQ(kept[2].angle, 4.0);
}

TEST(BoxSkewDedup, EqualRatiosKeepContourOrderAndHalfOverlapIsNotDuplicate) {
  using box_skew_detail::deduplicate_candidate_boxes;
  // Exactly half of the smaller box overlaps: not more than 0.5, so both stay.
  std::vector<CandidateBox> boxes = {{0.05, 1.0, cv::Rect(0, 0, 100, 100)}, {0.05, 2.0, cv::Rect(50, 0, 100, 100)}};
  auto kept = deduplicate_candidate_boxes(boxes);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_DOUBLE_EQ(kept[0].angle, 1.0);
  // One more pixel of overlap makes the second a duplicate of the first.
  boxes[1].bbox.x = 49;
  kept = deduplicate_candidate_boxes(boxes);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_DOUBLE_EQ(kept[0].angle, 1.0);
}

}  // namespace
}  // namespace ee
