/*
 * Checks which images validate_image_physical_integrity accepts and which it refuses, with the
 * exact wording of most refusals. Small synthetic images sit on or just beside each limit, so a
 * shifted limit or a changed comparison makes a test fail. Most tests go through a helper that
 * turns the thrown refusal into a string, while others read the returned report or catch the
 * exception themselves. The last test writes files to a temporary directory and passes paths
 * instead of pixels.
 */
#include "image_validator/image_validator.h"

#include "common/files.h"
#include "common/image_io.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace ee {
namespace {

// The cv::Mat constructor takes rows before columns, so the height goes first although the helper
// takes the width first.
RgbImage filled(int w, int h, cv::Scalar c = {255, 255, 255}) { return RgbImage(h, w, CV_8UC3, c); }

// A white image with a black frame: plenty of ink and contrast.
RgbImage framed(int w, int h) {
  RgbImage img = filled(w, h);
  // Both corners are inclusive, hence w - 1 and h - 1.
  cv::rectangle(img, cv::Point(0, 0), cv::Point(w - 1, h - 1), cv::Scalar(0, 0, 0), 2);
  return img;
}

// White 100 x 100 with `n` black pixels along the first rows.
RgbImage with_ink_pixels(int n) {
  RgbImage img = filled(100, 100);
  // Fills row by row: n = 30 blackens columns 0..29 of row 0, and i = 100 would start row 1. n
  // must not exceed 10,000, since at() would then index past the last row.
  for (int i = 0; i < n; ++i) img.at<cv::Vec3b>(i / 100, i % 100) = cv::Vec3b(0, 0, 0);
  return img;
}

// Returns the message of the refusal, or an empty string when the image is accepted. Other
// exception types pass through and fail the calling test.
std::string refusal(const cv::Mat& img) {
  try {
    validate_image_physical_integrity(img);
  } catch (const ImageIntegrityError& e) {
    return e.what();
  }
  return "";
}

TEST(ImageIntegrity, SizeAndElongationLimits) {
  EXPECT_EQ(refusal(framed(19, 100)), "[FAIL: TOO_SMALL] Size is 19x100 px (Minimum: 20x15)");
  EXPECT_EQ(refusal(framed(100, 14)), "[FAIL: TOO_SMALL] Size is 100x14 px (Minimum: 20x15)");
  EXPECT_EQ(refusal(framed(20, 15)), "");
  // An image without pixels has to get the size refusal too, before its height can serve as a
  // divisor or its pixels are read.
  EXPECT_EQ(refusal(RgbImage()), "[FAIL: TOO_SMALL] Size is 0x0 px (Minimum: 20x15)");

  // 600 / 24 is exactly 25: accepted.
  IntegrityReport r = validate_image_physical_integrity(framed(600, 24));
  EXPECT_EQ(r.aspect_ratio, 25.0);
  // The ratio is longer side over shorter, so a tall image meets the same limit as a wide one.
  EXPECT_EQ(refusal(framed(24, 600)), "");
  // 626 / 25 = 25.04, shown with one decimal.
  EXPECT_EQ(refusal(framed(626, 25)), "[FAIL: EXTREME_DISTORTION] Aspect ratio 1:25.0 (626x25 px)");
  EXPECT_EQ(refusal(framed(25, 640)), "[FAIL: EXTREME_DISTORTION] Aspect ratio 1:25.6 (25x640 px)");
}

TEST(ImageIntegrity, BlankImagesAreRefusedWithTheirCounts) {
  EXPECT_EQ(refusal(filled(100, 100)),
            "[FAIL: PURE_WHITE_OR_BLANK_IMAGE] Ink ratio: 0.000% (Min required: 0.3%), Ink pixels: 0/10000, "
            "Unique colors: 1 (<in-memory image>)");
  // 30 of 10,000 is exactly the minimum share.
  EXPECT_EQ(refusal(with_ink_pixels(30)), "");
  EXPECT_EQ(refusal(with_ink_pixels(29)),
            "[FAIL: PURE_WHITE_OR_BLANK_IMAGE] Ink ratio: 0.290% (Min required: 0.3%), Ink pixels: 29/10000, "
            "Unique colors: 2 (<in-memory image>)");
  // A stricter minimum appears in the message under its own value.
  try {
    // The option is a fraction while the message shows percent: 0.05 prints as 5.0%, and 30 of
    // 10,000 pixels as 0.300%.
    validate_image_physical_integrity(with_ink_pixels(30), {.min_ink_ratio = 0.05});
    ADD_FAILURE() << "accepted below a 5 % minimum";
  } catch (const ImageIntegrityError& e) {
    EXPECT_NE(std::string(e.what()).find("Ink ratio: 0.300% (Min required: 5.0%)"), std::string::npos) << e.what();
  }
}

TEST(ImageIntegrity, InkIsAnyChannelBelowTheThreshold) {
  RgbImage cyanish = filled(100, 100);
  RgbImage light_grey = filled(100, 100);
  for (int i = 0; i < 100; ++i) {
    // 247 in a single channel is enough to count as ink, while 248 in all three is not, which pins
    // the threshold between them.
    cyanish.at<cv::Vec3b>(i, i) = cv::Vec3b(247, 255, 255);
    light_grey.at<cv::Vec3b>(i, i) = cv::Vec3b(248, 248, 248);
  }
  // 100 ink pixels pass the ink test and then fail only on contrast.
  EXPECT_EQ(refusal(cyanish).rfind("[FAIL: LOW_CONTRAST]", 0), 0u) << refusal(cyanish);
  EXPECT_EQ(refusal(light_grey).rfind("[FAIL: PURE_WHITE_OR_BLANK_IMAGE] Ink ratio: 0.000%", 0), 0u);
}

TEST(ImageIntegrity, FlatGreyHasNoContrast) {
  // Grey 128 makes every pixel ink, so the blank test passes and only the zero deviation can
  // refuse the image.
  EXPECT_EQ(refusal(filled(100, 100, {128, 128, 128})), "[FAIL: LOW_CONTRAST] Std dev: 0.00");
}

TEST(ImageIntegrity, ReportOfAnAcceptedImage) {
  // 200 x 100 white with a 50 x 40 black block: 2000 ink pixels of 20000.
  RgbImage img = filled(200, 100);
  // cv::Rect takes a width and a height, not a second corner, so exactly 50 * 40 pixels turn
  // black.
  cv::rectangle(img, cv::Rect(10, 10, 50, 40), cv::Scalar(0, 0, 0), cv::FILLED);
  IntegrityReport r = validate_image_physical_integrity(img);
  EXPECT_EQ(r.status, "PASSED");
  EXPECT_EQ(r.width, 200);
  EXPECT_EQ(r.height, 100);
  EXPECT_EQ(r.ink_pixels, 2000);
  EXPECT_EQ(r.total_pixels, 20000);
  EXPECT_EQ(r.ink_ratio_pct, 10.0);
  // Values 0 (10 %) and 255 (90 %): std = 255 * sqrt(0.1 * 0.9) = 76.5.
  EXPECT_EQ(r.std_dev, 76.5);
  EXPECT_EQ(r.aspect_ratio, 2.0);
}

TEST(ImageIntegrity, OtherPixelFormatsAreTakenAsRgb) {
  cv::Mat gray(100, 100, CV_8UC1, cv::Scalar(255));
  // The sub-matrix shares its pixels with gray, so setTo blackens 10 x 10 pixels of the image
  // itself.
  gray(cv::Rect(0, 0, 10, 10)).setTo(0);
  EXPECT_EQ(validate_image_physical_integrity(gray).ink_pixels, 100);
  // Alpha is 0 everywhere: if it were read as a colour channel, every pixel would be ink and the
  // blank refusal would not appear.
  cv::Mat rgba(100, 100, CV_8UC4, cv::Scalar(255, 255, 255, 0));
  EXPECT_EQ(refusal(rgba).rfind("[FAIL: PURE_WHITE_OR_BLANK_IMAGE]", 0), 0u);
}

TEST(ImageIntegrity, FilesAreCheckedByPath) {
  const std::string dir = test::make_temp_dir("validator");
  const std::string missing = path_join(dir, "nothing.png");
  try {
    validate_image_physical_integrity(missing);
    ADD_FAILURE() << "a missing file passed";
  } catch (const ImageIntegrityError& e) {
    EXPECT_EQ(std::string(e.what()), "[FAIL: FILE_NOT_FOUND] " + missing);
  }

  const std::string blank = path_join(dir, "blank.png");
  write_image_file(blank, filled(50, 50));
  try {
    validate_image_physical_integrity(blank);
    ADD_FAILURE() << "a blank file passed";
  } catch (const ImageIntegrityError& e) {
    // For a file, the path takes the place of the in-memory label at the end of the message.
    EXPECT_EQ(std::string(e.what()),
              "[FAIL: PURE_WHITE_OR_BLANK_IMAGE] Ink ratio: 0.000% (Min required: 0.3%), Ink pixels: 0/2500, "
              "Unique colors: 1 (" + blank + ")");
  }

  const std::string good = path_join(dir, "good.png");
  write_image_file(good, framed(80, 60));
  EXPECT_EQ(validate_image_physical_integrity(good).width, 80);

  // A file that is no image fails with the decoder's error, not a refusal.
  const std::string junk = path_join(dir, "junk.png");
  write_file_bytes(junk, "not an image", 12);
  try {
    validate_image_physical_integrity(junk);
    ADD_FAILURE() << "junk passed";
  } catch (const ImageIntegrityError&) {
    // This handler comes first, so a refusal cannot reach the EngineError handler below and pass
    // for the expected decoder error.
    ADD_FAILURE() << "junk was refused as an integrity failure";
  } catch (const EngineError&) {
  }
}

}  // namespace
}  // namespace ee
