/*
 * Exercises path joining, image encoding and decoding, and whole-file reads and writes, judging
 * results by the bytes and pixels that come back. PNG output is inspected at two levels: the tests
 * walk the chunk list by hand, and libpng or the engine's decoder then reads the pixels. Tests
 * that need a disk write into a folder from make_temp_dir. Failures are expected as EngineError,
 * so callers can depend on one exception type.
 */
#include "common/errors.h"
#include "common/files.h"
#include "common/image.h"
#include "common/image_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "pdf_fixture.h"

namespace ee {
namespace {

// Reads the pHYs chunk of a PNG (pixels per metre, x), or -1 when absent.
long png_phys_x(const std::vector<std::uint8_t>& png) {
  // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, its data and
  // a 4-byte CRC, so 12 bytes is the smallest one the loop can read.
  for (std::size_t i = 8; i + 12 <= png.size();) {
    std::uint32_t len = (png[i] << 24) | (png[i + 1] << 16) | (png[i + 2] << 8) | png[i + 3];
    std::string type(png.begin() + static_cast<long>(i) + 4, png.begin() + static_cast<long>(i) + 8);
    if (type == "pHYs") {
      const auto* d = &png[i + 8];
      // The first four data bytes hold the horizontal density, most significant byte first.
      return static_cast<long>((d[0] << 24) | (d[1] << 16) | (d[2] << 8) | d[3]);
    }
    i += 12 + len;
  }
  return -1;
}

TEST(PathJoin, PlatformRule) {
#ifndef _WIN32
  EXPECT_EQ(path_join("out", "page_1.png"), "out/page_1.png");
  EXPECT_EQ(path_join("out/", "page_1.png"), "out/page_1.png");
  EXPECT_EQ(path_join("", "page_1.png"), "page_1.png");
  // An absolute second path replaces the folder instead of being appended to it.
  EXPECT_EQ(path_join("out", "/abs/x.png"), "/abs/x.png");
#endif
}

TEST(ImageFiles, PngRoundTripKeepsRgbOrderAndRecordsResolution) {
  // The arguments are rows, then columns: 4 high, 5 wide. Three different channel values make a
  // swapped order visible.
  RgbImage img(4, 5, CV_8UC3, cv::Scalar(10, 20, 30));
  img.at<cv::Vec3b>(1, 2) = cv::Vec3b(255, 0, 0);  // pure red in RGB order
  auto png = encode_png(img, {.dpi = 600.0, .smallest = true});
  EXPECT_EQ(png_phys_x(png), 23622);  // 600 / 0.0254 rounded
  EXPECT_EQ(png_phys_x(encode_png(img)), -1);
  RgbImage back = decode_image_bytes(png);
  // This alone would pass if encoder and decoder both swapped red and blue, so libpng reads the
  // same bytes next.
  EXPECT_TRUE(pixel_equal(img, back));
  // libpng itself must see red first in the stored samples.
  png_image raw{};
  raw.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&raw, png.data(), png.size()));
  raw.format = PNG_FORMAT_RGB;
  // The size macro depends on the chosen format, so raw.format has to be set first.
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(raw));
  ASSERT_TRUE(png_image_finish_read(&raw, nullptr, px.data(), 0, nullptr));
  // Row 1, column 2 of a 5-pixel-wide image gives byte (5 + 2) * 3 = 21, with no row padding.
  const std::size_t at = (1 * 5 + 2) * 3;
  EXPECT_EQ(px[at], 255);
  EXPECT_EQ(px[at + 1], 0);
  EXPECT_EQ(px[at + 2], 0);
}

// The encoder writes the PNG container itself: every chunk must carry the
// CRC-32 of its type and data, image data past 1 MB spans several IDAT chunks,
// and the file must still end in IEND and decode to the same pixels.
TEST(ImageFiles, PngChunksCarryTheirCrcAndLargeDataSpansSeveralIdatChunks) {
  RgbImage noise(700, 700, CV_8UC3);
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);  // incompressible: about 1.4 MB of image data
  for (const bool smallest : {false, true}) {
    const auto png = encode_png(noise, {.dpi = 300.0, .smallest = smallest});
    std::vector<std::string> types;
    std::size_t i = 8;
    while (i + 12 <= png.size()) {
      const std::uint32_t len = (std::uint32_t{png[i]} << 24) | (png[i + 1] << 16) | (png[i + 2] << 8) | png[i + 3];
      // Must hold before the CRC is read, because its last byte lies at i + 11 + len.
      ASSERT_LE(i + 12 + len, png.size());
      const std::uint32_t crc = (std::uint32_t{png[i + 8 + len]} << 24) | (png[i + 9 + len] << 16) |
                                (png[i + 10 + len] << 8) | png[i + 11 + len];
      // The CRC covers type and data but not the length field, hence len + 4 bytes from i + 4.
      EXPECT_EQ(crc, crc32(0, &png[i + 4], len + 4)) << "chunk " << types.size();
      types.emplace_back(png.begin() + static_cast<long>(i) + 4, png.begin() + static_cast<long>(i) + 8);
      i += 12 + len;
    }
    EXPECT_EQ(i, png.size());
    // IHDR, pHYs, at least two IDAT and IEND make five.
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types[1], "pHYs");
    EXPECT_EQ(types.back(), "IEND");
    EXPECT_GE(std::count(types.begin(), types.end(), "IDAT"), 2);
    EXPECT_TRUE(pixel_equal(decode_image_bytes(png), noise)) << "smallest=" << smallest;
  }
}

TEST(ImageFiles, AlphaIsDroppedNotComposited) {
  test::Bytes rows;
  // Nine pixels fill the 3 x 3 image. Blending with a background would change the 200, which must
  // survive.
  for (int i = 0; i < 9; ++i) rows.insert(rows.end(), {200, 0, 0, 0});  // fully transparent red
  const auto bytes = test::png_file({.width = 3, .height = 3, .color_type = PNG_COLOR_TYPE_RGB_ALPHA, .rows = rows});
  RgbImage rgb = decode_image_bytes(bytes);
  ASSERT_EQ(rgb.type(), CV_8UC3);
  EXPECT_EQ(rgb.at<cv::Vec3b>(0, 0), cv::Vec3b(200, 0, 0));
}

TEST(ImageFiles, NonAsciiPathsAndFormatsByExtension) {
  std::string dir = path_join(test::make_temp_dir("img"), "\xed\x95\x9c\xea\xb8\x80 \xed\x8f\xb4\xeb\x8d\x94");
  RgbImage img(8, 8, CV_8UC3, cv::Scalar(0, 128, 255));
  std::string png = path_join(dir, "\xea\xb7\xb8\xeb\xa6\xbc.png");
  // The folder does not exist yet; the later writes in this test rely on it being created here.
  write_image_file(png, img, {}, /*create_dirs=*/true);
  EXPECT_TRUE(pixel_equal(decode_image_file(png), img));
  std::string jpg = path_join(dir, "a.JPG");
  write_image_file(jpg, img);
  RgbImage j = decode_image_file(jpg);
  EXPECT_EQ(j.size(), img.size());
  // Channel 2 is blue, 255 in the source; swapped channels would give about 0, far outside the
  // JPEG tolerance.
  EXPECT_NEAR(j.at<cv::Vec3b>(4, 4)[2], 255, 8);
  EXPECT_THROW(write_image_file(path_join(dir, "a.nosuchformat"), img), EngineError);
  EXPECT_THROW(write_image_file(path_join(dir, "noext"), img), EngineError);
  EXPECT_THROW(decode_image_file(path_join(dir, "missing.png")), EngineError);
  std::string junk = path_join(dir, "junk.png");
  write_file_bytes(junk, std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_THROW(decode_image_file(junk), EngineError);
}

// A file name that begins with a dot is a name, not an extension: its format
// and settings come from its last extension, as for any other name.
TEST(ImageFiles, DotFileNamesTakeTheirFormatFromTheLastExtension) {
  RgbImage img(40, 40, CV_8UC3);
  cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(256));
  const EncodeOptions smallest{.smallest = true};
  // Comparing encoded bytes checks the settings as well as the format.
  EXPECT_EQ(encode_image(img, ".thumb.jpg"), encode_image(img, ".jpg"));
  EXPECT_EQ(encode_image(img, ".thumb.png", smallest), encode_image(img, ".png", smallest));
  EXPECT_EQ(encode_image(img, ".thumb.png", {.dpi = 600}), encode_image(img, "x.png", {.dpi = 600}));
}

TEST(FileRead, ADirectoryOrMissingFileFailsWithEngineErrorNamingIt) {
  std::string dir = test::make_temp_dir("readdir");
  std::string sub = path_join(dir, "exam.json");  // a folder with a file's name
  make_dirs(sub);
  for (const std::string& p : {sub, path_join(dir, "missing.json")}) {
    try {
      read_file_bytes(p);
      ADD_FAILURE() << "read of " << p << " succeeded";
    } catch (const EngineError& e) {
      // The message must contain the path, for a directory as well as for a missing file.
      EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not an EngineError: " << e.what();
    }
  }
}

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporary) {
  std::string dir = test::make_temp_dir("atomic");
  std::string p = path_join(dir, "vector_meta.json");
  // The longer first text would leave a tail behind "second" if the file were overwritten without
  // being cut.
  atomic_write_file(p, "first version, longer");
  atomic_write_file(p, "second");
  EXPECT_EQ(read_file_text(p), "second");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(fs_path(dir))) {
    (void)e;
    ++entries;
  }
  // A leftover temporary file would make this two.
  EXPECT_EQ(entries, 1);
  // Missing parent folders are an error here; they are not created.
  EXPECT_THROW(atomic_write_file(path_join(dir, "no/such/dir/x.json"), "x"), EngineError);
}

}  // namespace
}  // namespace ee
