// End-to-end runs of deskew-image: result keys, the usage line, and failures
// reported as failures (missing, undecodable, unwritable).
#include "common/files.h"
#include "common/image.h"
#include "common/image_io.h"
#include "common/json.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>

#include "pdf_fixture.h"

namespace ee {
namespace {

using test::run_engine;

// A frame covering a fifth of the image, turned clockwise on screen by `deg`.
cv::Mat frame_image(double deg) {
  // The frame covers 200 x 200 of 500 x 400 pixels, and its centre (250, 200) is also the image
  // centre, so a small turn keeps it wholly inside.
  cv::Mat img(400, 500, CV_8UC3, cv::Scalar::all(255));
  cv::rectangle(img, cv::Rect(150, 100, 200, 200), cv::Scalar::all(0), 4);
  cv::Mat out;
  // OpenCV counts positive angles as counter-clockwise, hence the minus sign. The corners
  // uncovered by the turn are filled with white, because the default black would add dark wedges
  // with edges of their own.
  cv::warpAffine(img, out, cv::getRotationMatrix2D(cv::Point2f(250, 200), -deg, 1.0), img.size(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar::all(255));
  return out;
}

TEST(CliDeskew, StraightensIntoTheOutputPath) {
  const std::string dir = test::make_temp_dir("cli_deskew");
  const std::string in = path_join(dir, "tilted.png");
  write_image_file(in, frame_image(2.0));
  // The "sub" folder does not exist yet, so the run must create it before writing.
  const std::string out = path_join(path_join(dir, "sub"), "out.png");
  const auto r = run_engine({"deskew-image", in, out, "ignored"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const Json j = parse_json(r.out);
  // The count is asserted first because the iterator below steps through three entries. Walking
  // them in turn also pins the order of the keys, which is not alphabetical.
  ASSERT_EQ(j.size(), 3u);
  auto it = j.begin();
  EXPECT_EQ(it.key(), "success");
  EXPECT_EQ(*it, true);
  ++it;
  EXPECT_EQ(it.key(), "output_path");
  EXPECT_EQ(*it, out);
  ++it;
  EXPECT_EQ(it.key(), "deskew_angle");
  ASSERT_TRUE(it->is_number_float());
  // A clockwise tilt is reported as a positive angle; the tolerance allows for measuring it from
  // interpolated pixels.
  EXPECT_NEAR(it->get<double>(), 2.0, 0.15);
  EXPECT_NE(r.err.find("[SafeDeskew] Straightened diagram by +"), std::string::npos);
  EXPECT_TRUE(path_exists(out));
}

TEST(CliDeskew, UnchangedImageReportsZeroAndSecondTokenIsAlwaysThePath) {
  const std::string dir = test::make_temp_dir("cli_deskew");
  const std::string in = path_join(dir, "level.png");
  write_image_file(in, frame_image(0.0));
  const auto before = read_file_bytes(in);
  const auto r = run_engine({"deskew-image", in});
  EXPECT_EQ(r.status, 0);
  // With no output path the input path is reported back. Comparing the whole line also pins the
  // spacing and the angle's form, 0.0 rather than 0.
  EXPECT_EQ(r.out, "{\"success\": true, \"output_path\": " + json_quote(in) + ", \"deskew_angle\": 0.0}\n");
  EXPECT_EQ(read_file_bytes(in), before);
  // "--out" is the output path, not an option: a file name without an
  // extension names no image format, so the copy fails and says so.
  const auto r2 = run_engine({"deskew-image", in, "--out"});
  EXPECT_EQ(r2.status, 1);
  EXPECT_EQ(parse_json(r2.out)["success"], false);
  EXPECT_NE(r2.out.find("--out"), std::string::npos) << r2.out;
  EXPECT_NE(r2.err.find("[SafeDeskew] Error in deskew_image_file for "), std::string::npos);
}

TEST(CliDeskew, FailuresAreReportedAsFailures) {
  const std::string dir = test::make_temp_dir("cli_deskew");
  {
    const auto r = run_engine({"deskew-image"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"success\": false, \"error\": \"Usage: deskew-image <image_path> [<out_path>]\"}\n");
  }
  {
    const std::string in = path_join(dir, "absent.png");
    const std::string out_dir = path_join(dir, "made");
    const auto r = run_engine({"deskew-image", in, path_join(out_dir, "o.png")});
    EXPECT_EQ(r.status, 1);
    const Json j = parse_json(r.out);
    EXPECT_EQ(j["success"], false);
    EXPECT_NE(j["error"].get<std::string>().find(in), std::string::npos);
    // A missing input is reported on stdout alone, and the output folder must not be created for
    // it. An undecodable file, below, also leaves a line on stderr.
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(path_exists(out_dir));
  }
  {
    const std::string in = path_join(dir, "broken.png");
    write_file_bytes(in, "garbage", 7);
    const auto r = run_engine({"deskew-image", in});
    EXPECT_EQ(r.status, 1);
    const Json j = parse_json(r.out);
    EXPECT_EQ(j.size(), 2u);
    EXPECT_EQ(j["success"], false);
    // rfind with position 0 is a starts-with test: it can match only at the very beginning of
    // stderr.
    EXPECT_EQ(r.err.rfind("[SafeDeskew] Error in deskew_image_file for " + in + ": ", 0), 0u) << r.err;
  }
  {
    const std::string in = path_join(dir, "tilted.png");
    write_image_file(in, frame_image(2.0));
    // A regular file stands where the output path needs a folder, so the write cannot succeed
    // whatever the user's permissions. The input itself is readable and tilted, which leaves the
    // output as the cause.
    const std::string blocker = path_join(dir, "blocker");
    write_file_bytes(blocker, "x", 1);
    const auto r = run_engine({"deskew-image", in, path_join(blocker, "o.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(parse_json(r.out)["success"], false);
    EXPECT_NE(r.err.find("[SafeDeskew] Error in deskew_image_file for "), std::string::npos);
  }
}

}  // namespace
}  // namespace ee
