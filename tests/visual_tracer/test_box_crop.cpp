#include "visual_tracer/box_crop.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace ee {
namespace {

// Pixels per metre of a PNG's pHYs chunk (x), or -1 when there is none.
long png_phys_x(const std::vector<std::uint8_t>& png) {
  for (std::size_t i = 8; i + 12 <= png.size();) {
    const std::size_t len = (std::size_t(png[i]) << 24) | (std::size_t(png[i + 1]) << 16) |
                            (std::size_t(png[i + 2]) << 8) | std::size_t(png[i + 3]);
    if (std::string(png.begin() + long(i) + 4, png.begin() + long(i) + 8) == "pHYs") {
      return (long(png[i + 8]) << 24) | (long(png[i + 9]) << 16) | (long(png[i + 10]) << 8) | long(png[i + 11]);
    }
    i += 12 + len;
  }
  return -1;
}

// A 1000 x 500 white page with two black blocks: one in the middle
// (x 300..399, y 100..149) and one touching the right edge (x 900..999,
// y 50..99).
std::string write_page(const std::string& dir) {
  RgbImage page(500, 1000, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(page, {300, 100}, {399, 149}, cv::Scalar(0, 0, 0), cv::FILLED);
  cv::rectangle(page, {900, 50}, {999, 99}, cv::Scalar(0, 0, 0), cv::FILLED);
  const std::string path = path_join(dir, "page.png");
  write_image_file(path, page);
  return path;
}

TEST(CropByBox2d, CutsTheBoxTrimsItAndRecords600Dpi) {
  const std::string dir = test::make_temp_dir("boxcrop");
  const std::string page = write_page(dir);
  const std::string out = path_join(dir, "sub/q1_opt_1.png");
  // Seeds y 75..175, x 250..450: the middle block with white around it.
  EXPECT_EQ(crop_by_box2d(page, {150, 250, 350, 450}, out), out);
  const auto bytes = read_file_bytes(out);
  EXPECT_EQ(png_phys_x(bytes), 23622);  // 600 / 0.0254
  const RgbImage img = decode_image_bytes(bytes);
  // The 100 x 50 block plus the trim margins: 10 on the sides and top, 16 below.
  ASSERT_EQ(img.cols, 120);
  ASSERT_EQ(img.rows, 76);
  EXPECT_EQ(img.at<cv::Vec3b>(10, 10), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(img.at<cv::Vec3b>(59, 109), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(img.at<cv::Vec3b>(9, 9), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(img.at<cv::Vec3b>(60, 110), cv::Vec3b(255, 255, 255));
}

TEST(CropByBox2d, BoxPartlyOutsideTheImageIsClamped) {
  const std::string dir = test::make_temp_dir("boxcrop");
  const std::string page = write_page(dir);
  const std::string out = path_join(dir, "edge.png");
  // Reaches above the top and past the right edge: the crop is x 800..999,
  // y 0..149, holding the right-edge block only.
  crop_by_box2d(page, {-100, 800, 300, 1200}, out);
  const RgbImage img = decode_image_file(out);
  // Block x 100..199 and y 50..99 of the crop; no margin beyond the image's
  // right edge.
  EXPECT_EQ(img.cols, 110);
  EXPECT_EQ(img.rows, 76);
  EXPECT_EQ(img.at<cv::Vec3b>(10, 109), cv::Vec3b(0, 0, 0));
}

TEST(CropByBox2d, FailuresRaiseAndWriteNothing) {
  const std::string dir = test::make_temp_dir("boxcrop");
  const std::string page = write_page(dir);
  const std::string not_image = path_join(dir, "notes.txt");
  write_file_bytes(not_image, std::vector<std::uint8_t>{'h', 'i'});
  struct Case {
    const char* name;
    std::string src;
    std::vector<double> box;
    std::string out;
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {"below the image", page, {1200, 0, 1500, 1000}, path_join(dir, "a.png"), "leaves no pixel"},
      {"zero height", page, {300, 100, 300, 900}, path_join(dir, "b.png"), "leaves no pixel"},
      {"inverted", page, {300, 600, 400, 500}, path_join(dir, "c.png"), "leaves no pixel"},
      {"three numbers", page, {1, 2, 3}, path_join(dir, "d.png"), ""},
      {"missing image", path_join(dir, "nope.png"), {0, 0, 500, 500}, path_join(dir, "e.png"), "nope.png"},
      {"not an image", not_image, {0, 0, 500, 500}, path_join(dir, "f.png"), "notes.txt"},
      {"output below a file", page, {150, 250, 350, 450}, path_join(not_image, "g.png"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      crop_by_box2d(c.src, c.box, c.out);
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
    EXPECT_FALSE(path_exists(c.out));
  }
}

}  // namespace
}  // namespace ee
