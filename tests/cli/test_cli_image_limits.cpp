// End-to-end: image files whose headers declare more pixels than the engine
// holds fail through autocrop and deskew-image with the size and the limit,
// before memory is spent on them; the input is left as it was.
#include "common/files.h"
#include "common/json.h"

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

}  // namespace
}  // namespace ee
