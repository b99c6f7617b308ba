// End-to-end: image files whose headers declare more pixels than the engine
// holds fail through autocrop and deskew-image with the size and the limit,
// before memory is spent on them; the input is left as it was.
#include "common/files.h"
#include "common/image.h"
#include "common/image_io.h"
#include "common/json.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include "image_fixture.h"
#include "pdf_fixture.h"

namespace ee {
namespace {

TEST(CliImageLimits, HugeDeclaredImagesFailFromTheHeader) {
  const std::string dir = test::make_temp_dir("cli_limits");
  // 151 KB on disk, 900 million pixels declared.
  const std::string png = path_join(dir, "white.png");
  write_file_bytes(png, test::white_bilevel_png(30000, 30000));
  // A BMP header declaring 40,000 x 40,000 with hardly any data behind it.
  test::Bytes bmp = test::bmp_file(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(255)));
  for (int i = 0; i < 4; ++i) {
    bmp[18 + i] = static_cast<std::uint8_t>(40000u >> (8 * i));
    bmp[22 + i] = static_cast<std::uint8_t>(40000u >> (8 * i));
  }
  const std::string bmp_path = path_join(dir, "declared.bmp");
  write_file_bytes(bmp_path, bmp);
  struct Case {
    std::string path;
    const char* size;
  };
  for (const Case& c : {Case{png, "30000 x 30000"}, Case{bmp_path, "40000 x 40000"}}) {
    const auto before = read_file_bytes(c.path);
    for (const char* command : {"autocrop", "deskew-image"}) {
      const auto r = test::run_engine({command, c.path, path_join(dir, "out.png")}, 60);
      EXPECT_EQ(r.status, 1) << command << " " << c.path << "\n" << r.out << r.err;
      const Json j = parse_json(r.out.substr(r.out.rfind('{')));
      EXPECT_EQ(j["success"], false);
      const std::string error = j["error"].get<std::string>();
      EXPECT_NE(error.find(c.size), std::string::npos) << command << ": " << error;
      EXPECT_NE(error.find("120000000"), std::string::npos) << command << ": " << error;
      EXPECT_NE(error.find(c.path), std::string::npos) << command << ": " << error;
    }
    EXPECT_EQ(read_file_bytes(c.path), before);
    EXPECT_FALSE(path_exists(path_join(dir, "out.png")));
  }
}

// Binary noise is the hardest input for deflate (long match searches that find
// only short matches); autocrop and deskew-image must still write it back as a
// PNG holding the same pixels, with nothing to trim and no skew found. How long
// it takes is measured in bench/run; the limit here only guards against a hang.
TEST(CliImageLimits, BinaryNoisePagesAreWrittenBackWhole) {
  const std::string dir = test::make_temp_dir("cli_noise");
  cv::Mat noise(2500, 2500, CV_8UC1);
  cv::RNG rng(11);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 2);
  noise *= 255;
  const std::string in = path_join(dir, "noise.png");
  write_image_file(in, noise);
  RgbImage expected;
  cv::cvtColor(noise, expected, cv::COLOR_GRAY2RGB);
  struct Case {
    const char* command;
    const char* key;
  };
  for (const Case& c : {Case{"autocrop", "new_width"}, Case{"deskew-image", "deskew_angle"}}) {
    const std::string out = path_join(dir, std::string(c.command) + ".png");
    const auto r = test::run_engine({c.command, in, out}, 300);
    ASSERT_EQ(r.status, 0) << c.command << "\n" << r.out << r.err;
    const Json j = parse_json(r.out.substr(r.out.rfind('{')));
    EXPECT_EQ(j["success"], true) << r.out;
    if (std::string(c.key) == "new_width") {
      EXPECT_EQ(j["new_width"], 2500) << r.out;
      EXPECT_EQ(j["new_height"], 2500) << r.out;
    } else {
      EXPECT_EQ(j["deskew_angle"], 0.0) << r.out;
    }
    EXPECT_TRUE(pixel_equal(decode_image_file(out), expected)) << c.command;
  }
}

}  // namespace
}  // namespace ee
