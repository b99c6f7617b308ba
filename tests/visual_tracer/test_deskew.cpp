// Deskew cascade: the first tier that recognises its structure decides alone,
// the deadband, the log line, and the rotation (size kept, corners white).
#include "visual_tracer/deskew.h"

#include "visual_tracer/baseline_skew.h"
#include "visual_tracer/box_skew.h"
#include "visual_tracer/line_skew.h"

#include "common/image.h"
#include "test_skew_fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace ee {
namespace {

using test::skew::blank;
using test::skew::draw_frame;
using test::skew::fifth_frame;
using test::skew::draw_stroke;
using test::skew::draw_text_rows;
using test::skew::turned_cw;

// The "+" flag prints a sign for positive angles too, so 1.5 becomes "+1.50" and -2 becomes
// "-2.00". The result ends with the newline because tests compare the whole captured text, not a
// part of it.
std::string straightened_line(double angle, const char* tier) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.2f", angle);
  return std::string("[SafeDeskew] Straightened diagram by ") + buf + " deg via " + tier + " (0-degree leveled)\n";
}

// Pairs the outcome with everything written to stderr during the call, so an empty err shows that
// the cascade logged nothing.
struct CascadeRun {
  DeskewResult result;
  std::string err;
};

CascadeRun run_cascade(const cv::Mat& img) {
  // The capture has to be open before the cascade runs and closed before returning, since
  // GoogleTest allows one stderr capture at a time. Callers therefore must not hold a capture of
  // their own.
  testing::internal::CaptureStderr();
  CascadeRun r{safe_orthogonal_diagram_deskew(img), {}};
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

cv::Mat text_page(double deg) {
  cv::Mat img = blank(1000, 1400);
  draw_text_rows(img, cv::Rect(120, 100, 1160, 800), deg);
  return img;
}

TEST(Deskew, TooSmallOrEmptyComesBackUntouched) {
  // 34 rows is one below the 35-pixel floor, and the 400 columns do not make up for it.
  const cv::Mat tiny = turned_cw(blank(34, 400), 0.0);
  const CascadeRun r = run_cascade(tiny);
  EXPECT_TRUE(same_image(r.result.image, tiny));
  EXPECT_EQ(r.result.angle, 0.0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(safe_orthogonal_diagram_deskew(cv::Mat()).image.empty());
}

// Text turned by `text_deg` with a frame (a fifth of the page) turned by
// `frame_deg` standing clear of it by a white margin.
cv::Mat frame_over_text(double text_deg, double frame_deg) {
  cv::Mat img = text_page(text_deg);
  // The white stroke goes first because it is 34 wide while the two outlines lie only 15 pixels
  // apart on each side. Drawn second, it could paint over the black frame.
  draw_frame(img, {700, 500}, 590, 530, frame_deg, 34, cv::Scalar::all(255));
  draw_frame(img, {700, 500}, 560, 500, frame_deg, 4);
  return img;
}

TEST(Deskew, UprightFrameOverTiltedTextDecidesAlone) {
  const cv::Mat img = frame_over_text(2.0, 0.0);
  ASSERT_NEAR(detect_safe_text_baseline_skew(img), 2.0, 0.15);  // what tier 3 alone would do
  const CascadeRun r = run_cascade(img);
  EXPECT_TRUE(same_image(r.result.image, img));
  EXPECT_EQ(r.result.angle, 0.0);
  // Angle 0.0 alone would not tell a level frame from no structure at all; the tier name shows
  // that the frame made the decision.
  EXPECT_EQ(r.result.tier, "Tier 1 (Box)");
  EXPECT_EQ(r.err, "");
}

TEST(Deskew, FrameBeyondTheBandDecidesAlone) {
  // 5 degrees is past the 3.5 limit, so the box detector reports found with angle 0.0. That must
  // still stop the cascade, or the text would turn the page by 2 degrees.
  const cv::Mat img = frame_over_text(2.0, 5.0);
  const CascadeRun r = run_cascade(img);
  EXPECT_TRUE(same_image(r.result.image, img));
  EXPECT_EQ(r.result.tier, "Tier 1 (Box)");
}

TEST(Deskew, AxesAgreeingBelowTheDeadbandDecideAlone) {
  // Word bars at 2 degrees never pair with axes at 0.3 (they differ by 1.7).
  cv::Mat img = text_page(2.0);
  // Both axes stay clear of the text area (x 120..1279, y 100..899): one runs below it at y 940,
  // the other left of it at x 60.
  draw_stroke(img, {100, 940}, {1300, 940}, 4, {700, 940}, 0.3);
  draw_stroke(img, {60, 80}, {60, 900}, 4, {60, 490}, 0.3);
  // These two preconditions leave tier 2 as the reason for an unchanged image: no box is found,
  // and the text alone would cause a rotation.
  ASSERT_FALSE(detect_orthogonal_box_skew_found(img).found);
  ASSERT_NE(detect_safe_text_baseline_skew(img), 0.0);
  const CascadeRun r = run_cascade(img);
  EXPECT_TRUE(same_image(r.result.image, img));
  EXPECT_EQ(r.result.tier, "Tier 2 (Lines)");
  EXPECT_EQ(r.err, "");
}

TEST(Deskew, AxesAgreeingOnATiltAreStraightened) {
  cv::Mat img = blank(600, 700);
  draw_stroke(img, {100, 520}, {600, 520}, 4, {350, 520}, -1.2);
  draw_stroke(img, {80, 80}, {80, 500}, 4, {80, 290}, -1.2);
  const CascadeRun r = run_cascade(img);
  EXPECT_NEAR(r.result.angle, -1.2, 0.15);
  EXPECT_EQ(r.result.tier, "Tier 2 (Lines)");
  // The expected line is built from the measured angle, which may differ from -1.2 by up to 0.15.
  EXPECT_EQ(r.err, straightened_line(r.result.angle, "Tier 2 (Lines)"));
}

TEST(Deskew, TextTurnedClockwiseIsRotatedBackByTier3) {
  const cv::Mat img = text_page(1.5);
  const CascadeRun r = run_cascade(img);
  // The sweep advances in 0.1 degree steps from -3.5, so step 50 lands on 1.5 and the test can ask
  // for equality instead of a tolerance.
  EXPECT_DOUBLE_EQ(r.result.angle, 1.5);
  EXPECT_EQ(r.result.tier, "Tier 3 (Text Baseline)");
  EXPECT_EQ(r.err, "[SafeDeskew] Straightened diagram by +1.50 deg via Tier 3 (Text Baseline) (0-degree leveled)\n");
  EXPECT_EQ(r.result.image.size(), img.size());
  // The rows are level now.
  EXPECT_EQ(detect_safe_text_baseline_skew(r.result.image), 0.0);
}

TEST(Deskew, FramesTurnedBothWaysAreLevelledByTier1) {
  for (double deg : {2.0, -2.0}) {
    const cv::Mat img = fifth_frame(deg);
    const CascadeRun r = run_cascade(img);
    EXPECT_NEAR(r.result.angle, deg, 0.15) << deg;
    EXPECT_EQ(r.result.tier, "Tier 1 (Box)");
    EXPECT_EQ(r.err, straightened_line(r.result.angle, "Tier 1 (Box)"));
    // Rotating by the reported angle levels the frame (a wrong sign would
    // double the tilt).
    const SkewDetection after = detect_orthogonal_box_skew_found(r.result.image);
    // A missing frame also reports 0.0, so found is checked separately.
    EXPECT_TRUE(after.found);
    EXPECT_EQ(after.angle, 0.0) << deg;
  }
  // Spelling the line out pins the sign and the two decimals independently of the helper's
  // formatting.
  const CascadeRun ccw = run_cascade(fifth_frame(-2.0));
  EXPECT_EQ(ccw.err, "[SafeDeskew] Straightened diagram by -2.00 deg via Tier 1 (Box) (0-degree leveled)\n");
}

TEST(Deskew, RotationKeepsSizeAndFillsCornersWhiteForEveryChannelCount) {
  // Light grey paper so white corners can only come from the border fill.
  const cv::Mat rgb = fifth_frame(-2.0, 230);
  cv::Mat gray, rgba;
  cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
  cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
  for (const cv::Mat& img : {gray, rgb, rgba}) {
    const CascadeRun r = run_cascade(img);
    ASSERT_NEAR(r.result.angle, -2.0, 0.15) << img.channels();
    const cv::Mat& out = r.result.image;
    EXPECT_EQ(out.size(), img.size());
    EXPECT_EQ(out.type(), img.type());
    for (cv::Point corner : {cv::Point(0, 0), cv::Point(img.cols - 1, 0), cv::Point(0, img.rows - 1),
                             cv::Point(img.cols - 1, img.rows - 1)}) {
      // Channels are interleaved 8-bit values, so column x starts at byte x * channels; column 10
      // of an RGB row starts at byte 30.
      const uchar* px = out.ptr<uchar>(corner.y) + corner.x * img.channels();
      for (int c = 0; c < img.channels(); ++c) EXPECT_EQ(px[c], 255) << img.channels() << " ch at " << corner;
    }
    // The middle of the paper keeps its grey.
    EXPECT_EQ(out.ptr<uchar>(img.rows / 2)[img.cols / 2 * img.channels()], 230);
  }
}

TEST(Deskew, SafeDeskewRunsOnlyForNoisyScans) {
  const cv::Mat img = text_page(1.5);
  // This page would be turned by 1.5 degrees if the cascade ran, so getting it back unchanged
  // shows that the false flag skips it.
  EXPECT_TRUE(same_image(safe_orthogonal_deskew(img, false), img));
  testing::internal::CaptureStderr();
  const cv::Mat straightened = safe_orthogonal_deskew(img);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(same_image(straightened, img));
  EXPECT_NE(err.find("+1.50"), std::string::npos);
  EXPECT_TRUE(safe_orthogonal_deskew(cv::Mat()).empty());
}

TEST(Deskew, InputIsNeverModified) {
  const cv::Mat img = fifth_frame(2.0);
  // Assigning a cv::Mat shares its pixels, so only a clone can reveal a write to the input.
  const cv::Mat before = img.clone();
  const CascadeRun r = run_cascade(img);
  // Confirms that a rotation really happened; otherwise the comparison below would pass without
  // testing anything.
  ASSERT_FALSE(same_image(r.result.image, img));
  EXPECT_TRUE(pixel_equal(img, before));
}

}  // namespace
}  // namespace ee
