#include "visual_tracer/autocrop.h"

#include "common/errors.h"
#include "common/image.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace ee {
namespace {

RgbImage white(int w, int h) { return RgbImage(h, w, CV_8UC3, cv::Scalar(255, 255, 255)); }

// Fills columns x0..x1 and rows y0..y1 (inclusive) with dark ink.
void ink(RgbImage& img, int x0, int y0, int x1, int y1, cv::Scalar c = {0, 0, 0}) {
  cv::rectangle(img, cv::Point(x0, y0), cv::Point(x1, y1), c, cv::FILLED);
}

// Where the result came from in the source: the offset of its top-left corner
// is recovered by finding the block.
struct Crop {
  int w, h;
};

Crop crop_of(const RgbImage& img, AutocropOptions o = {}) {
  RgbImage r = snug_diagram_autocrop(img, o);
  return {r.cols, r.rows};
}

TEST(SnugAutocrop, BlockGetsAsymmetricMargins) {
  RgbImage img = white(200, 100);
  ink(img, 50, 40, 99, 59);
  RgbImage r = snug_diagram_autocrop(img);
  // Columns 40..109 and rows 30..75.
  ASSERT_EQ(r.cols, 70);
  ASSERT_EQ(r.rows, 46);
  EXPECT_TRUE(pixel_equal(r, img(cv::Range(30, 76), cv::Range(40, 110))));
  EXPECT_NE(r.data, img.data);
}

TEST(SnugAutocrop, BandRulesDropPageRulesButKeepInnerLines) {
  RgbImage img = white(200, 100);
  ink(img, 50, 40, 99, 59);
  RgbImage with_top_rule = img.clone();
  ink(with_top_rule, 110, 5, 169, 6);  // in the top band, thin, a quarter of the width
  EXPECT_TRUE(pixel_equal(snug_diagram_autocrop(with_top_rule), img(cv::Range(30, 76), cv::Range(40, 110))));

  RgbImage with_inner_line = img.clone();
  ink(with_inner_line, 110, 50, 169, 51);  // touches no band: retained
  RgbImage r = snug_diagram_autocrop(with_inner_line);
  EXPECT_EQ(r.cols, 180 - 40);  // columns 40..179
  EXPECT_EQ(r.rows, 46);

  RgbImage with_sliver = img.clone();
  ink(with_sliver, 150, 10, 152, 89);  // 3 px wide, 80 % of the height, anywhere
  EXPECT_EQ(crop_of(with_sliver).w, 70);

  RgbImage with_side_rule = img.clone();
  ink(with_side_rule, 190, 20, 193, 60);  // right band, <= 5 wide, >= a quarter high
  EXPECT_EQ(crop_of(with_side_rule).w, 70);
}

TEST(SnugAutocrop, WholeImageComesBack) {
  struct Case {
    const char* name;
    RgbImage img;
    AutocropOptions opts;
  };
  RgbImage tiny = white(300, 14);
  ink(tiny, 100, 3, 120, 9);
  RgbImage specks = white(100, 100);
  ink(specks, 10, 10, 10, 12);  // 3 pixels
  ink(specks, 50, 50, 50, 50);
  RgbImage light = white(100, 100);
  ink(light, 20, 20, 60, 60, {250, 250, 250});
  RgbImage dark = white(100, 100);
  ink(dark, 20, 20, 60, 60);
  std::vector<Case> cases;
  cases.push_back({"14 px high", tiny, {}});
  cases.push_back({"blank", white(50, 50), {}});
  cases.push_back({"specks only", specks, {}});
  cases.push_back({"all channels >= threshold", light, {.bg_thresh = 248}});
  cases.push_back({"threshold 0: all background", dark, {.bg_thresh = 0}});
  cases.push_back({"threshold 256: one component covering everything", dark, {.bg_thresh = 256}});
  for (const auto& c : cases) {
    RgbImage r = snug_diagram_autocrop(c.img, c.opts);
    EXPECT_TRUE(pixel_equal(r, c.img)) << c.name;
    EXPECT_NE(r.data, c.img.data) << c.name << ": result must not share the caller's pixels";
  }
}

// The specks, slivers and rules are judged by whole pieces of ink: pixels
// joined at an edge or a corner, however the rows meet.
TEST(SnugAutocrop, InkPiecesJoinAtEdgesAndCorners) {
  struct Case {
    const char* name;
    RgbImage img;
    cv::Rect kept;
  };
  const cv::Rect whole(0, 0, 200, 100);
  std::vector<Case> cases;

  RgbImage corner = white(200, 100);
  ink(corner, 50, 50, 51, 50);
  ink(corner, 52, 51, 53, 51);  // meets the first pair at a corner only: one piece of 4
  cases.push_back({"pairs meeting at a corner", corner, cv::Rect(40, 40, 4 + 20, 2 + 10 + 16)});
  RgbImage apart = white(200, 100);
  ink(apart, 50, 50, 51, 50);
  ink(apart, 53, 51, 54, 51);  // one column apart: two specks of 2
  cases.push_back({"pairs one column apart", apart, whole});

  // Tall hairlines are slivers on their own; joined at the bottom (their
  // pieces meet late, in one run of the last rows) they are a drawing.
  RgbImage arms = white(200, 100);
  ink(arms, 40, 10, 42, 89);
  ink(arms, 100, 10, 102, 89);
  ink(arms, 150, 10, 152, 89);
  cases.push_back({"three slivers", arms.clone(), whole});
  RgbImage w_shape = arms.clone();
  ink(w_shape, 100, 88, 152, 89);
  ink(w_shape, 40, 86, 101, 87);
  cases.push_back({"slivers joined at the bottom", w_shape, cv::Rect(30, 0, 113 + 20, 100)});
  RgbImage diagonal = arms.clone();
  ink(diagonal, 43, 90, 43, 90);  // below the first arm's corner
  ink(diagonal, 99, 90, 99, 90);  // below the second arm's corner
  ink(diagonal, 44, 91, 98, 91);  // meets both from below, at their corners
  cases.push_back({"slivers joined through corners", diagonal, cv::Rect(30, 0, 63 + 20, 100)});

  // Ink up to the last column of a row whose width is no multiple of 16.
  RgbImage right = white(203, 100);
  ink(right, 150, 60, 202, 99);
  cases.push_back({"ink at the right and bottom edges", right, cv::Rect(140, 50, 63, 50)});

  for (const auto& c : cases)
    EXPECT_EQ(snug_diagram_autocrop_rect(c.img, {}), c.kept) << c.name;
}

TEST(SnugAutocrop, MarginsFollowPaddingAndClampAtEdges) {
  RgbImage img = white(200, 100);
  ink(img, 50, 40, 99, 59);
  EXPECT_EQ(crop_of(img, {.padding_px = 10}).w, 50 + 12 * 2);
  EXPECT_EQ(crop_of(img, {.padding_px = 10}).h, 20 + 12 + 18);
  EXPECT_EQ(crop_of(img, {.padding_px = -50}).h, 20 + 10 + 16);

  RgbImage edge = white(200, 100);
  ink(edge, 0, 0, 59, 29);  // touches the left and top edges
  RgbImage r = snug_diagram_autocrop(edge);
  EXPECT_EQ(r.cols, 60 + 10);
  EXPECT_EQ(r.rows, 30 + 16);
}

TEST(SnugAutocrop, DecodedInputsOfAnyFormat) {
  cv::Mat bgra(60, 60, CV_8UC4, cv::Scalar(255, 255, 255, 0));
  cv::rectangle(bgra, cv::Point(20, 20), cv::Point(39, 39), cv::Scalar(255, 0, 0, 255), cv::FILLED);
  RgbImage r = snug_diagram_autocrop_decoded(bgra);
  ASSERT_EQ(r.type(), CV_8UC3);
  EXPECT_EQ(r.cols, 40);
  EXPECT_EQ(r.at<cv::Vec3b>(15, 15), cv::Vec3b(0, 0, 255));  // BGR blue became RGB blue
  EXPECT_THROW(snug_diagram_autocrop(std::string("/no/such/file.png")), EngineError);
}

}  // namespace
}  // namespace ee
