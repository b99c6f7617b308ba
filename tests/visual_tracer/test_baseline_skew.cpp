// Text-baseline skew detector: rows of text levelled by the projection
// sweep, the doubt rules that give 0.0, and the run-based sweep that must
// equal whole-image rotation exactly.
#include "visual_tracer/baseline_skew.h"

#include "test_skew_fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ee {
namespace {

using test::skew::blank;
using test::skew::draw_stroke;
using test::skew::draw_text_rows;

// A large page (inner region 1288 x 920) of word bars turned clockwise.
cv::Mat text_page(double deg, int h = 1000, int w = 1400) {
  cv::Mat img = blank(h, w);
  draw_text_rows(img, cv::Rect(120, 100, w - 240, h - 200), deg);
  return img;
}

// Thin rows with irregular spacing: evenly spaced rows turned far beyond the
// sweep line up again, row against neighbouring row, at a smaller angle, and
// thick bars give Hough segments across their width whose median is no tilt.
cv::Mat irregular_text_page(double deg) {
  cv::Mat img = blank(1000, 1400);
  draw_text_rows(img, cv::Rect(120, 100, 1160, 800), deg, 36, 5, 11, cv::Scalar::all(0), 10);
  return img;
}

cv::Mat small_text_crop(double deg) {
  cv::Mat img = blank(400, 600);
  draw_text_rows(img, cv::Rect(60, 50, 480, 300), deg, 30, 10, 5, cv::Scalar::all(0), 6);
  return img;
}

TEST(BaselineSkew, TextRowsTurnedBothWaysAreMeasured) {
  for (double deg : {1.5, -1.5, 2.0, -2.0, 0.8, 3.0}) {
    const double got = detect_safe_text_baseline_skew(text_page(deg));
    EXPECT_NEAR(got, deg, 0.15) << deg;
    EXPECT_GT(got * deg, 0.0) << deg;
  }
}

TEST(BaselineSkew, SmallCropTextIsMeasured) {
  for (double deg : {1.5, -1.5, 2.5}) EXPECT_NEAR(detect_safe_text_baseline_skew(small_text_crop(deg)), deg, 0.15) << deg;
}

TEST(BaselineSkew, DoubtGivesZero) {
  struct Case {
    const char* what;
    cv::Mat img;
  };
  cv::Mat slanted = blank(800, 1000);
  draw_stroke(slanted, {300, 400}, {700, 400}, 3, {500, 400}, 15.0);
  cv::Mat level = text_page(0.0);
  cv::line(level, {100, 60}, {1300, 60}, cv::Scalar::all(0), 3);
  const Case cases[] = {
      {"level text and rules", level},
      {"text at 0.3 degrees", text_page(0.3)},
      {"text at -4.5 degrees, beyond the sweep", irregular_text_page(-4.5)},
      {"small crop, text at 3.8 degrees peaks at the sweep end", small_text_crop(3.8)},
      {"small crop, text at -3.8 degrees", small_text_crop(-3.8)},
      {"one slanted line at 15 degrees", slanted},
      {"blank page", blank(800, 1000)},
      {"34 pixels wide", text_page(1.5, 600, 34)},
      {"no image", cv::Mat()},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_safe_text_baseline_skew(c.img), 0.0) << c.what;
}

TEST(BaselineSkew, SweepWithoutZeroAngleGivesZero) {
  // -3.45 + 0.1 k never comes within 1e-08 of 0.
  EXPECT_NEAR(detect_safe_text_baseline_skew(text_page(1.5), {.max_abs_angle = 3.45}), 0.0, 0.0);
  EXPECT_NEAR(detect_safe_text_baseline_skew(text_page(1.5), {.max_abs_angle = 3.0}), 1.5, 0.15);
}

TEST(BaselineSkew, GainThresholdDecides) {
  const cv::Mat page = text_page(1.5);
  EXPECT_NEAR(detect_safe_text_baseline_skew(page), 1.5, 0.15);
  // A required gain far above what levelling gives refuses the projection;
  // the page holds no long segments, so the result is 0.0.
  EXPECT_EQ(detect_safe_text_baseline_skew(page, {.min_improvement_ratio = 1e6}), 0.0);
}

TEST(BaselineSkew, SmallCropNeedsFifteenPercentWhateverTheSetting) {
  // Tall, sparse rows turned 0.5 degrees on a small crop: levelling them
  // gains between 12 % and 15 % over 0 degrees, enough on a large page but
  // not on a small crop, where a lower setting does not lower the bar.
  cv::Mat img = blank(400, 600);
  draw_text_rows(img, cv::Rect(60, 50, 480, 300), 0.5, 40, 14, 5);
  using namespace baseline_skew_detail;
  const TextMasks m = text_masks(img);
  const std::vector<double> angles = sweep_angles(3.5);
  const std::vector<double> v = projection_variances(m.text_like, angles);
  const auto best = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
  ASSERT_NEAR(angles[best], 0.5, 1e-9);
  const double gain = (v[best] - v[35]) / (v[35] + 1e-05);
  ASSERT_GT(gain, 0.12);
  ASSERT_LT(gain, 0.15);
  EXPECT_EQ(detect_safe_text_baseline_skew(img), 0.0);
  EXPECT_EQ(detect_safe_text_baseline_skew(img, {.min_improvement_ratio = 0.0}), 0.0);
}

// Two 8 x 5 bars on a small crop whose line rises 2 degrees: 80 text-like
// pixels go on to the sweep; a second bar of 13 x 3 (79 pixels in all) does not.
TEST(BaselineSkew, SmallCropNeedsEightyTextPixels) {
  auto two_bars = [](cv::Size second) {
    cv::Mat img = blank(200, 300);
    cv::rectangle(img, cv::Rect(60, 110, 8, 5), cv::Scalar::all(0), cv::FILLED);
    cv::rectangle(img, cv::Rect(220, 104, second.width, second.height), cv::Scalar::all(0), cv::FILLED);
    return img;
  };
  EXPECT_NE(detect_safe_text_baseline_skew(two_bars({8, 5})), 0.0);
  EXPECT_EQ(detect_safe_text_baseline_skew(two_bars({13, 3})), 0.0);
}

TEST(BaselineSkew, SizeFloorIs35Pixels) {
  // One row of bars drifting down by 1.5 degrees along a 35-high strip.
  for (int h : {34, 35}) {
    cv::Mat img = blank(h, 1000);
    for (int x = 20; x + 60 < 980; x += 80) {
      const int y = 4 + static_cast<int>((x - 20) * std::tan(1.5 * CV_PI / 180.0));
      cv::rectangle(img, cv::Rect(x, y, 60, 4), cv::Scalar::all(0), cv::FILLED);
    }
    const double got = detect_safe_text_baseline_skew(img);
    if (h == 34) {
      EXPECT_EQ(got, 0.0);
    } else {
      EXPECT_GT(got, 0.4);
    }
  }
}

TEST(BaselineSkew, VerticalSegmentsAreTheFallbackOnLargePages) {
  // Level word bars give no projection angle; seven tall strokes leaning
  // -1.5 degrees give the near-vertical segments whose median decides.
  cv::Mat img = blank(1000, 1400);
  draw_text_rows(img, cv::Rect(120, 100, 1160, 150), 0.0);
  for (int i = 0; i < 7; ++i) {
    const double x = 200 + 150 * i;
    draw_stroke(img, {x, 300}, {x, 850}, 2, {x, 575}, -1.5);
  }
  EXPECT_NEAR(detect_safe_text_baseline_skew(img), -1.5, 0.2);
  // The same page on a small crop uses the projection alone: 0.0.
  cv::Mat small;
  cv::resize(img, small, {}, 0.5, 0.5, cv::INTER_AREA);
  EXPECT_EQ(detect_safe_text_baseline_skew(small), 0.0);
}

TEST(BaselineMasks, InnerRegionDropsFourPercentOnEachSide) {
  struct Case {
    int h, w, in_h, in_w;
  } cases[] = {{60, 200, 60, 200}, {61, 61, 57, 57}, {1000, 1400, 920, 1288}, {35, 35, 35, 35}, {100, 60, 100, 60}};
  for (const auto& c : cases) {
    const auto m = baseline_skew_detail::text_masks(blank(c.h, c.w));
    EXPECT_EQ(m.inner_ink.size(), cv::Size(c.in_w, c.in_h)) << c.h << "x" << c.w;
    EXPECT_EQ(m.text_like.size(), m.inner_ink.size());
  }
}

TEST(BaselineMasks, TextLikeKeepsOnlyTextSizedHorizontalMarks) {
  // Small crop 400 x 600: inner 568 wide, opening 15 wide.
  cv::Mat img = blank(400, 600);
  cv::rectangle(img, cv::Rect(100, 100, 40, 3), cv::Scalar::all(0), cv::FILLED);   // kept: 3 high
  cv::rectangle(img, cv::Rect(100, 150, 40, 28), cv::Scalar::all(0), cv::FILLED);  // kept: 28 high
  cv::rectangle(img, cv::Rect(100, 200, 40, 29), cv::Scalar::all(0), cv::FILLED);  // too high
  cv::rectangle(img, cv::Rect(100, 260, 40, 2), cv::Scalar::all(0), cv::FILLED);   // too thin
  cv::rectangle(img, cv::Rect(300, 100, 14, 10), cv::Scalar::all(0), cv::FILLED);  // shorter than the opening
  cv::rectangle(img, cv::Rect(5, 5, 590, 3), cv::Scalar::all(0), cv::FILLED);      // in the 4 % margin
  const auto m = baseline_skew_detail::text_masks(img);
  EXPECT_EQ(cv::countNonZero(m.text_like), 40 * 3 + 40 * 28);
}

TEST(BaselineSweep, AnglesEndExactlyAtTheLimits) {
  const auto a = baseline_skew_detail::sweep_angles(3.5);
  ASSERT_EQ(a.size(), 71u);
  EXPECT_DOUBLE_EQ(a.front(), -3.5);
  EXPECT_NEAR(a[35], 0.0, 1e-08);
  EXPECT_NEAR(a.back(), 3.5, 1e-12);
  EXPECT_EQ(baseline_skew_detail::sweep_angles(3.45).size(), 70u);
}

// The run-based projection must give exactly the variances of rotating the
// whole mask with cv::warpAffine (nearest neighbour, zero border).
TEST(BaselineSweep, RunCountingEqualsWholeImageRotation) {
  using namespace baseline_skew_detail;
  std::vector<double> angles = sweep_angles(3.5);
  for (double extra : {-8.0, 7.3, 45.0, 0.05}) angles.push_back(extra);
  struct Case {
    int h, w;
    unsigned seed;
  } cases[] = {{97, 131, 1}, {500, 800, 2}, {64, 63, 3}, {300, 1201, 4}, {2300, 1640, 5}};  // the last as large as a page
  for (const auto& c : cases) {
    cv::Mat mask(c.h, c.w, CV_8UC1, cv::Scalar(0));
    cv::RNG rng(c.seed);
    for (int i = 0; i < c.h * c.w / 300 + 3; ++i) {
      const int x = rng.uniform(-20, c.w), y = rng.uniform(-3, c.h);
      cv::rectangle(mask, cv::Rect(x, y, rng.uniform(1, 120), rng.uniform(1, 12)), cv::Scalar(255), cv::FILLED);
    }
    // Single pixels and the image edges too.
    mask.at<std::uint8_t>(0, 0) = 255;
    mask.at<std::uint8_t>(c.h - 1, c.w - 1) = 255;
    const auto fast = projection_variances(mask, angles);
    const auto slow = projection_variances_by_warp(mask, angles);
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t k = 0; k < fast.size(); ++k) {
      EXPECT_EQ(fast[k], slow[k]) << c.h << "x" << c.w << " angle " << angles[k];
    }
  }
  // Fully set and empty masks, where every edge pixel matters.
  for (int v : {255, 0}) {
    const cv::Mat mask(35, 40, CV_8UC1, cv::Scalar(v));
    EXPECT_EQ(projection_variances(mask, angles), projection_variances_by_warp(mask, angles)) << v;
  }
}

TEST(BaselineSweep, PopulationVarianceDividesByN) {
  EXPECT_DOUBLE_EQ(baseline_skew_detail::population_variance({1, 2, 3, 4}), 1.25);
  EXPECT_DOUBLE_EQ(baseline_skew_detail::population_variance({5}), 0.0);
}

}  // namespace
}  // namespace ee
