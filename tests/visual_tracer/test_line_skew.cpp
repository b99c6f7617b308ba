// Line-pair skew detector: only horizontal and vertical strokes that agree on
// a tilt vote; weighted median of the agreeing pairs.
#include "visual_tracer/line_skew.h"

#include "test_skew_fixtures.h"

#include <gtest/gtest.h>

namespace ee {
namespace {

using test::skew::blank;
using test::skew::draw_stroke;

struct Stroke {
  cv::Point2d p0, p1;
  double thickness;
  double deg;  // clockwise turn about the stroke's midpoint
};

cv::Mat strokes_image(int h, int w, const std::vector<Stroke>& strokes) {
  cv::Mat img = blank(h, w);
  for (const auto& s : strokes) {
    const cv::Point2d mid((s.p0.x + s.p1.x) / 2, (s.p0.y + s.p1.y) / 2);
    if (s.thickness == 1) {  // a true one-pixel Bresenham line
      cv::line(img, test::skew::turn_cw(s.p0, mid, s.deg), test::skew::turn_cw(s.p1, mid, s.deg),
               cv::Scalar::all(0), 1, cv::LINE_8);
    } else {
      draw_stroke(img, s.p0, s.p1, s.thickness, mid, s.deg);
    }
  }
  return img;
}

// A horizontal axis and a vertical axis (an open "L", no closed frame).
cv::Mat axes(double h_deg, double v_deg, double thickness = 3) {
  return strokes_image(500, 500, {{{100, 420}, {400, 420}, thickness, h_deg}, {{80, 100}, {80, 400}, thickness, v_deg}});
}

TEST(LineSkew, AxesTurnedTogetherReportTheirTilt) {
  for (double deg : {2.0, -2.0, 1.0, -1.0}) {
    const SkewDetection r = detect_directional_orthogonal_lines_skew_found(axes(deg, deg));
    EXPECT_TRUE(r.found) << deg;
    EXPECT_NEAR(r.angle, deg, 0.15) << deg;
    EXPECT_GT(r.angle * deg, 0.0) << deg;
    EXPECT_EQ(detect_directional_orthogonal_lines_skew(axes(deg, deg)), r.angle);
  }
}

TEST(LineSkew, WholeImageTurnClockwiseIsPositive) {
  const cv::Mat turned = test::skew::turned_cw(axes(0.0, 0.0, 4), 2.0);
  const SkewDetection r = detect_directional_orthogonal_lines_skew_found(turned);
  EXPECT_TRUE(r.found);
  EXPECT_NEAR(r.angle, 2.0, 0.15);
}

TEST(LineSkew, StrokesThatCannotPairAreIgnored) {
  struct Case {
    const char* what;
    std::vector<Stroke> strokes;
  } cases[] = {
      {"horizontal lines only", {{{50, 100}, {450, 100}, 3, 2.0}, {{50, 300}, {450, 300}, 3, 2.0}}},
      {"vertical lines only", {{{100, 50}, {100, 450}, 3, 2.0}, {{300, 50}, {300, 450}, 3, 2.0}}},
      {"one pixel thick at 2 degrees", {{{100, 420}, {400, 420}, 1, 2.0}, {{80, 100}, {80, 400}, 1, 2.0}}},
      {"shear: +2 against -2", {{{100, 420}, {400, 420}, 3, 2.0}, {{80, 100}, {80, 400}, 3, -2.0}}},
      {"39 pixels long", {{{100, 420}, {138, 420}, 3, 0.0}, {{80, 100}, {80, 138}, 3, 0.0}}},
      {"45 degree line with a vertical", {{{100, 250}, {400, 250}, 3, 45.0}, {{80, 100}, {80, 400}, 3, 0.0}}},
      {"lone slanted hypotenuse", {{{100, 250}, {400, 250}, 3, 15.0}}},
  };
  for (const auto& c : cases) {
    const SkewDetection r = detect_directional_orthogonal_lines_skew_found(strokes_image(500, 500, c.strokes));
    EXPECT_FALSE(r.found) << c.what;
    EXPECT_EQ(r.angle, 0.0) << c.what;
  }
}

TEST(LineSkew, TinyComponentsTakeNoPart) {
  // A 40-long, 1-row stroke has 40 pixels; a vertical partner exists. Its
  // horizontal mate of 24 pixels (under the 25 floor) is not there to pair.
  cv::Mat img = blank(300, 300);
  cv::line(img, {20, 250}, {59, 250}, cv::Scalar::all(0), 1);  // 40 long, 40 px: counts
  cv::line(img, {150, 20}, {150, 200}, cv::Scalar::all(0), 3);
  EXPECT_TRUE(detect_directional_orthogonal_lines_skew_found(img).found);
  cv::Mat small = blank(300, 300);
  cv::line(small, {150, 20}, {150, 200}, cv::Scalar::all(0), 3);
  // 24 pixels cannot span 40 columns in one 8-connected component.
  for (int x = 20; x < 68; x += 2) small.at<cv::Vec3b>(250, x) = cv::Vec3b(0, 0, 0);
  EXPECT_FALSE(detect_directional_orthogonal_lines_skew_found(small).found);
}

TEST(LineSkew, SizeFloorIs40Pixels) {
  // Strokes spanning the whole width and the whole height of the image.
  for (int w : {39, 40}) {
    cv::Mat img = blank(200, w);
    cv::rectangle(img, cv::Rect(0, 100, w, 3), cv::Scalar::all(0), cv::FILLED);
    cv::rectangle(img, cv::Rect(w / 2, 0, 3, 200), cv::Scalar::all(0), cv::FILLED);
    EXPECT_EQ(detect_directional_orthogonal_lines_skew_found(img).found, w == 40) << w;
  }
  EXPECT_FALSE(detect_directional_orthogonal_lines_skew_found(cv::Mat()).found);
}

TEST(LineSkew, AgreementBelowTheDeadbandIsFoundButZero) {
  const SkewDetection r = detect_directional_orthogonal_lines_skew_found(axes(0.3, 0.3, 4));
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.angle, 0.0);
}

TEST(LineSkew, WeightedMedianOfDrawnStrokes) {
  // Horizontal tilts 1.0 (100 wide) and 1.6 (300 wide), one vertical 1.2
  // (100 high): pairs 1.1 (weight 100 x 100) and 1.4 (300 x 100) -> 1.4.
  const cv::Mat img = strokes_image(600, 600, {{{100, 100}, {200, 100}, 3, 1.0},
                                               {{150, 450}, {450, 450}, 3, 1.6},
                                               {{500, 200}, {500, 300}, 3, 1.2}});
  const SkewDetection r = detect_directional_orthogonal_lines_skew_found(img);
  EXPECT_TRUE(r.found);
  EXPECT_NEAR(r.angle, 1.4, 0.06);
}

TEST(LineSkewWeightedMedian, FirstPairReachingHalfTheWeight) {
  using line_skew_detail::weighted_median_angle;
  EXPECT_DOUBLE_EQ(weighted_median_angle({{1.1, 100.0 * 100}, {1.4, 300.0 * 100}}), 1.4);
  EXPECT_DOUBLE_EQ(weighted_median_angle({{1.4, 300.0 * 100}, {1.1, 100.0 * 100}}), 1.4);
  // Equal weights: half the total is reached at the first, not their mean.
  EXPECT_DOUBLE_EQ(weighted_median_angle({{2.0, 50.0}, {1.0, 50.0}}), 1.0);
  EXPECT_DOUBLE_EQ(weighted_median_angle({{0.5, 1.0}, {1.0, 1.0}, {3.0, 5.0}}), 3.0);
  EXPECT_DOUBLE_EQ(weighted_median_angle({{-1.0, 7.0}}), -1.0);
}

}  // namespace
}  // namespace ee
