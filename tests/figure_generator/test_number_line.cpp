/*
 * Renders number lines to PNG files, decodes them again and checks pixels at fixed coordinates, so
 * the layout (axis on row 70, ray on row 35, tick at x 210) is part of what is tested. Most
 * drawings go through draw(), which returns the decoded image with the file's stored pixel
 * density. label_ink() then measures where the label landed, while label text and font choice are
 * checked by comparing whole drawings with pixel_equal.
 */
#include "figure_generator/number_line.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ee {
namespace {

// Pixels per metre of a PNG's pHYs chunk (x), or -1 when there is none.
long png_phys_x(const std::vector<std::uint8_t>& png) {
  // Chunks start after the 8-byte signature, and each has a 4-byte length, a 4-byte type, its data
  // and a 4-byte checksum. The bound of 12 bytes also keeps the four data bytes read below inside
  // the buffer.
  for (std::size_t i = 8; i + 12 <= png.size();) {
    const std::size_t len = (std::size_t(png[i]) << 24) | (std::size_t(png[i + 1]) << 16) |
                            (std::size_t(png[i + 2]) << 8) | std::size_t(png[i + 3]);
    if (std::string(png.begin() + long(i) + 4, png.begin() + long(i) + 8) == "pHYs") {
      return (long(png[i + 8]) << 24) | (long(png[i + 9]) << 16) | (long(png[i + 10]) << 8) | long(png[i + 11]);
    }
    // The length counts the data alone, so the other 12 bytes are added: a 13-byte header chunk at
    // offset 8 leads to offset 33.
    i += 12 + len;
  }
  return -1;
}

struct Drawn {
  RgbImage img;
  long phys = -1;
};

Drawn draw(const Json& tick, const std::string& marker, const std::string& direction,
           const NumberLineOptions& opts = {}) {
  // The folder and the counter outlive the call, so every drawing gets its own file and none
  // overwrites an earlier one.
  static const std::string dir = test::make_temp_dir("numline");
  static int n = 0;
  const std::string out = path_join(dir, "nl_" + std::to_string(n++) + ".png");
  EXPECT_TRUE(render_number_line(out, tick, marker, direction, opts));
  const auto bytes = read_file_bytes(out);
  return {decode_image_bytes(bytes), png_phys_x(bytes)};
}

// OpenCV takes the row first; callers here pass x, then y.
cv::Vec3b at(const RgbImage& img, int x, int y) { return img.at<cv::Vec3b>(y, x); }
const cv::Vec3b kBlack(0, 0, 0), kWhite(255, 255, 255), kGrey(80, 80, 80);

int count_colour(const RgbImage& img, int x0, int x1, int y0, int y1, cv::Vec3b c) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += at(img, x, y) == c;
  return n;
}

// Ink box of the label: everything not white below the tick.
struct InkBox {
  // The inverted start values let the first ink pixel set all four edges, and x1 stays -1 if there
  // is none. Edges are inclusive, hence the + 1 below: columns 205 to 214 have their centre at
  // 210.0.
  int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
  bool empty() const { return x1 < 0; }
  double centre_x() const { return (x0 + x1 + 1) / 2.0; }
  int height() const { return y1 - y0 + 1; }
};
InkBox label_ink(const RgbImage& img) {
  InkBox b;
  // Starting at row 80 leaves out the tick but still catches a label set too high, since the tests
  // want its first ink at row 82 or lower.
  for (int y = 80; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x)
      if (at(img, x, y) != kWhite) {
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
  return b;
}

TEST(NumberLine, RaySideMarkerAndLabelFollowTheArguments) {
  struct Case {
    const char* marker;
    const char* direction;
    bool right;
    bool open;
  };
  // Only "right" in any letter case points right: "rightward", "right " with its trailing space
  // and an empty direction all go left. An empty marker is filled.
  const std::vector<Case> cases = {
      {"filled", "right", true, false}, {"Hollow", "Right", true, true}, {"빈 원", "left", false, true},
      {"closed", "rightward", false, false}, {"", "LEFT", false, false}, {"white", "", false, true},
      {"open", "right ", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.marker) + " / " + c.direction);
    const Drawn d = draw("2", c.marker, c.direction);
    ASSERT_EQ(d.img.cols, 420);
    ASSERT_EQ(d.img.rows, 120);
    EXPECT_EQ(d.phys, 11811);  // 300 dpi
    // Axis, both arrow heads, tick and stem in every drawing.
    EXPECT_EQ(at(d.img, 100, 70), kBlack);
    // Three rows off the axis, so these two points test the arrow heads and not the axis line
    // itself.
    EXPECT_EQ(at(d.img, 26, 67), kBlack);
    EXPECT_EQ(at(d.img, 394, 73), kBlack);
    EXPECT_EQ(at(d.img, 210, 76), kBlack);
    EXPECT_EQ(at(d.img, 210, 50), kBlack);
    // The ray, its arrow head and the hatching lie on one side only (the last
    // left hatch line ends just right of the stem, at x 218).
    const int ray_x = c.right ? 300 : 120, other_x = c.right ? 120 : 300;
    EXPECT_EQ(at(d.img, ray_x, 35), kBlack);
    EXPECT_EQ(at(d.img, other_x, 35), kWhite);
    EXPECT_EQ(at(d.img, c.right ? 381 : 40, 35), kBlack);
    // The windows stop short of the stem at x 210 and of the hatch end at x 218, so the empty side
    // must count exactly zero.
    const int grey_right = count_colour(d.img, 225, 385, 40, 66, kGrey);
    const int grey_left = count_colour(d.img, 35, 200, 40, 66, kGrey);
    EXPECT_GT(c.right ? grey_right : grey_left, 300);
    EXPECT_EQ(c.right ? grey_left : grey_right, 0);
    // Marker: a black rim, white inside when open.
    EXPECT_EQ(at(d.img, 210, 35), c.open ? kWhite : kBlack);
    EXPECT_EQ(at(d.img, 210, 29), kBlack);
    EXPECT_EQ(at(d.img, 205, 35), kBlack);
    // The label is there, under the tick and centred on it.
    const InkBox ink = label_ink(d.img);
    // Stops here because an empty box has a huge y0, which would pass the next check.
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.y0, 82);
    EXPECT_NEAR(ink.centre_x(), 210.0, 3.0);
  }
}

TEST(NumberLine, DefaultsDrawZeroFilledToTheRight) {
  // The subfolders do not exist yet, so this also checks that rendering creates them.
  const std::string out = path_join(test::make_temp_dir("numline"), "deeper/dir/nl.png");
  EXPECT_TRUE(render_number_line(out));
  const RgbImage dflt = decode_image_file(out);
  EXPECT_EQ(at(dflt, 300, 35), kBlack);
  EXPECT_EQ(at(dflt, 120, 35), kWhite);
  EXPECT_EQ(at(dflt, 210, 35), kBlack);
  EXPECT_TRUE(pixel_equal(dflt, draw("0", "filled", "right").img));
  // Shows that the comparison does notice a different label, which gives the equality above its
  // meaning.
  EXPECT_FALSE(pixel_equal(dflt, draw("1", "filled", "right").img));
}

TEST(NumberLine, LabelTextIsCleaned) {
  struct Case {
    Json tick;
    const char* label;
  };
  // Null, empty and blank ticks all fall back to "0"; JSON numbers are accepted as well as text.
  const std::vector<Case> cases = {
      {"x ≥ 3", "3"}, {"   ", "0"}, {nullptr, "0"}, {"", "0"}, {"$-\\frac{3}{2}$", "-3/2"},
      {"x >= -12.5", "-12.5"}, {5, "5"}, {2.5, "2.5"}, {"2.50", "2.5"}, {"(가) 60°", "60°"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick.dump());
    EXPECT_EQ(number_line_label(c.tick), c.label);
  }
  // What is drawn is the cleaned label.
  EXPECT_TRUE(pixel_equal(draw("x ≥ 3", "filled", "right").img, draw("3", "filled", "right").img));
  EXPECT_TRUE(pixel_equal(draw("   ", "filled", "right").img, draw("0", "filled", "right").img));
}

TEST(NumberLine, LabelsLongerThanFourCharactersAreSmaller) {
  // 18 px up to four characters, 15 px beyond.
  const InkBox big = label_ink(draw("-3/2", "filled", "right").img);
  const InkBox small = label_ink(draw("-12.5", "filled", "right").img);
  EXPECT_GT(big.height(), small.height());
  // Digits alone make a fairer comparison than the pair above, where the slash can add height of
  // its own.
  const InkBox digits18 = label_ink(draw("1234", "filled", "right").img);
  const InkBox digits15 = label_ink(draw("12345", "filled", "right").img);
  EXPECT_GE(digits18.height() - digits15.height(), 2);
  EXPECT_NEAR(digits15.centre_x(), 210.0, 3.0);
}

TEST(NumberLine, FontsNeverMakeItFail) {
  const std::string dir = test::make_temp_dir("numline");
  const std::string bogus = path_join(dir, "broken.ttf");
  // This file exists but holds no font, so it fails on loading, unlike the missing path.
  write_file_bytes(bogus, std::vector<std::uint8_t>(64, 'x'));
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!path_exists(dejavu)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const RgbImage dejavu_only = draw("7", "filled", "right", {.font_files = {dejavu}}).img;
  // Missing and unloadable files are passed over.
  EXPECT_TRUE(pixel_equal(
      draw("7", "filled", "right", {.font_files = {path_join(dir, "missing.ttf"), bogus, dejavu}}).img,
      dejavu_only));
  // Without any TrueType file the built-in font still labels the tick.
  for (const std::vector<std::string>& fonts : {std::vector<std::string>{}, std::vector<std::string>{bogus}}) {
    const Drawn d = draw("7", "filled", "right", {.font_files = fonts});
    EXPECT_FALSE(pixel_equal(d.img, dejavu_only));
    const InkBox ink = label_ink(d.img);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.y0, 82);
    EXPECT_NEAR(ink.centre_x(), 210.0, 3.0);
  }
}

TEST(NumberLine, UnwritableOutputRaises) {
  const std::string dir = test::make_temp_dir("numline");
  // A regular file used as a folder makes the write fail whatever the user's permissions are.
  const std::string file = path_join(dir, "plain");
  write_file_bytes(file, std::vector<std::uint8_t>{'a'});
  EXPECT_THROW(render_number_line(path_join(file, "nl.png")), EngineError);
}

}  // namespace
}  // namespace ee
