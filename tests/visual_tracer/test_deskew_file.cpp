// deskew_image_file: what is read, written and returned for missing,
// unchanged, straightened, undecodable and unwritable files.
#include "visual_tracer/deskew.h"

#include "common/files.h"
#include "common/image_io.h"
#include "pdf_fixture.h"
#include "test_skew_fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace ee {
namespace {

using test::skew::fifth_frame;

// Pairs the report with the stderr text of the same call, so a test can check the returned values
// and the log together.
struct Captured {
  DeskewFileReport report;
  std::string err;
};

Captured run_file(const std::string& in, const std::optional<std::string>& out = std::nullopt) {
  // Capture has to start before the call and be collected after it. The braced initialiser runs
  // the call with err still empty, and the text is filled in afterwards.
  testing::internal::CaptureStderr();
  Captured c{deskew_image_file_report(in, out), {}};
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

class DeskewFile : public testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so this initialiser runs again every
  // time and the directory exists before put is called.
  std::string dir = test::make_temp_dir("deskew");
  // Writes img under dir and returns the full path. A repeated name targets the same path, which
  // the loop over "in.png" in the unwritable test relies on.
  std::string put(const std::string& name, const cv::Mat& img, const EncodeOptions& opts = {}) {
    const std::string p = path_join(dir, name);
    write_image_file(p, img, opts);
    return p;
  }
};

TEST_F(DeskewFile, MissingInputReturnsItSilentlyAndCreatesNothing) {
  const std::string in = path_join(dir, "absent.png");
  const std::string out = path_join(path_join(dir, "new_dir"), "out.png");
  const Captured c = run_file(in, out);
  EXPECT_EQ(c.report.path, in);
  EXPECT_EQ(c.report.angle, 0.0);
  EXPECT_TRUE(c.report.input_missing);
  EXPECT_FALSE(c.report.error);
  EXPECT_EQ(c.err, "");
  EXPECT_FALSE(path_exists(path_join(dir, "new_dir")));
  EXPECT_EQ(deskew_image_file(in, out), std::make_pair(in, 0.0));
}

TEST_F(DeskewFile, UnchangedImageIsNotRewrittenOverItself) {
  // Fast compression, so a rewrite with the smallest setting would differ.
  const std::string in = put("level.png", fifth_frame(0.0), {.smallest = false});
  // Bytes are compared, not pixels: PNG is lossless, so a re-encoded file would still decode to
  // the same picture.
  const auto before = read_file_bytes(in);
  const Captured c = run_file(in);
  EXPECT_EQ(c.report.path, in);
  EXPECT_EQ(c.report.angle, 0.0);
  EXPECT_FALSE(c.report.error);
  EXPECT_EQ(read_file_bytes(in), before);
  EXPECT_EQ(c.err, "");
}

TEST_F(DeskewFile, UnchangedImageIsCopiedToANewDirectory) {
  const cv::Mat img = fifth_frame(0.0);
  const std::string in = put("level.png", img);
  // Neither "a" nor "b" exists yet, so more than one directory level has to be created.
  const std::string out = path_join(path_join(path_join(dir, "a"), "b"), "level_out.png");
  const Captured c = run_file(in, out);
  EXPECT_EQ(c.report.path, out);
  EXPECT_EQ(c.report.angle, 0.0);
  ASSERT_TRUE(path_exists(out));
  EXPECT_TRUE(pixel_equal(decode_image_file(out), img));
}

TEST_F(DeskewFile, TiltedImageIsStraightenedIntoTheOutput) {
  const cv::Mat img = fifth_frame(-2.0);
  const std::string in = put("tilted.png", img);
  const auto before = read_file_bytes(in);
  const std::string out = path_join(path_join(dir, "out"), "straight.png");
  const Captured c = run_file(in, out);
  EXPECT_EQ(c.report.path, out);
  // The sign follows the fixture, where clockwise is positive: a picture turned by -2.0 must
  // report between -2.15 and -1.85.
  EXPECT_NEAR(c.report.angle, -2.0, 0.15);
  EXPECT_NE(c.err.find("[SafeDeskew] Straightened diagram by -"), std::string::npos);
  const cv::Mat written = decode_image_file(out);
  EXPECT_EQ(written.size(), img.size());
  EXPECT_FALSE(pixel_equal(written, img));
  EXPECT_EQ(read_file_bytes(in), before);  // the input is left alone
  // Written with the strongest compression: the same as encoding it so.
  EXPECT_EQ(read_file_bytes(out), encode_image(written, out, {.smallest = true}));
}

TEST_F(DeskewFile, TiltedImageWithoutOutputPathReplacesTheInput) {
  const std::string in = put("tilted.png", fifth_frame(2.0));
  // The result is held in v so that the capture can be closed before returning; otherwise it would
  // still be active when the next one starts.
  const auto r = [&] {
    testing::internal::CaptureStderr();
    auto v = deskew_image_file(in);
    testing::internal::GetCapturedStderr();
    return v;
  }();
  EXPECT_EQ(r.first, in);
  EXPECT_NEAR(r.second, 2.0, 0.15);
  // The input file has been overwritten by now, so the tilted picture is drawn afresh for the
  // comparison.
  EXPECT_FALSE(pixel_equal(decode_image_file(in), fifth_frame(2.0)));
}

TEST_F(DeskewFile, NonAsciiPathsWork) {
  const std::string in = put("\xed\x95\x9c\xea\xb8\x80.png", fifth_frame(2.0));  // 한글.png
  const std::string out = path_join(path_join(dir, "\xea\xb2\xb0\xea\xb3\xbc"), "\xed\x95\x9c.png");
  const Captured c = run_file(in, out);
  EXPECT_FALSE(c.report.error);
  EXPECT_NEAR(c.report.angle, 2.0, 0.15);
  EXPECT_TRUE(path_exists(out));
}

TEST_F(DeskewFile, UndecodableInputIsReportedAndLogged) {
  const std::string in = path_join(dir, "broken.png");
  const std::string junk = "not an image";
  write_file_bytes(in, junk.data(), junk.size());
  const std::string out = path_join(path_join(dir, "never"), "x.png");
  const Captured c = run_file(in, out);
  EXPECT_EQ(c.report.path, out);
  EXPECT_EQ(c.report.angle, 0.0);
  // An ASSERT, because the log check below dereferences the optional error.
  ASSERT_TRUE(c.report.error);
  EXPECT_FALSE(c.report.input_missing);
  EXPECT_EQ(c.err, "[SafeDeskew] Error in deskew_image_file for " + in + ": " + *c.report.error + "\n");
  EXPECT_FALSE(path_exists(out));
  // The never-raise wrapper returns the output path with 0.0.
  testing::internal::CaptureStderr();
  // The pair carries no error: (out, 0.0) is also what an unchanged image copied to out gives, so
  // only the report tells the two apart.
  EXPECT_EQ(deskew_image_file(in, out), std::make_pair(out, 0.0));
  testing::internal::GetCapturedStderr();
}

TEST_F(DeskewFile, UnwritableOutputIsReportedAndLogged) {
  // The output's parent is a file, so neither the directory nor the file can
  // be made; once for a straightened image and once for an unchanged copy.
  const std::string blocker = path_join(dir, "blocker");
  write_file_bytes(blocker, "x", 1);
  for (double deg : {2.0, 0.0}) {
    const std::string in = put("in.png", fifth_frame(deg));
    const std::string out = path_join(blocker, "out.png");
    const Captured c = run_file(in, out);
    EXPECT_EQ(c.report.path, out) << deg;
    // Zero is expected for the 2.0 degree picture too: when the write fails, the detected tilt is
    // not reported.
    EXPECT_EQ(c.report.angle, 0.0) << deg;
    ASSERT_TRUE(c.report.error) << deg;
    // Only the prefix with the input path is matched, leaving the wording of the failure open.
    EXPECT_NE(c.err.find("[SafeDeskew] Error in deskew_image_file for " + in + ": "), std::string::npos) << c.err;
  }
}

}  // namespace
}  // namespace ee
