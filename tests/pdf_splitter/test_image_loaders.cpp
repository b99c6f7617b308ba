// MuPDF's image loaders behind the page model, and how common's image
// decoding reaches them.
#include "pdf_splitter/image_loaders.h"

#include "common/errors.h"
#include "common/image_io.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "image_fixture.h"

namespace ee {
namespace {

// The red step of 9 and green step of 13 stay below 256 at the sizes used here (17 x 9 gives at
// most 144 and 104), so red names the column and green the row. A flipped, shifted or
// channel-swapped image cannot compare equal.
cv::Mat gradient(int w, int h) {
  cv::Mat img(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 9), uchar(y * 13), uchar(x + y));
  return img;
}

// Size and type are compared first because OpenCV cannot compare matrices of different shape. The
// reshape to one channel is needed since countNonZero takes single-channel input only.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

// Restores the engine's loaders after a test that takes them away.
struct LoadersRestored {
  ~LoadersRestored() { install_mupdf_image_loaders(); }
};

TEST(ImageLoaders, CommonDecodesBmpAndGifThroughTheInstalledLoader) {
  const cv::Mat rgb = gradient(17, 9);
  const test::Bytes bmp = test::bmp_file(rgb);
  EXPECT_TRUE(same_pixels(decode_image_with_mupdf(bmp.data(), bmp.size()), rgb));
  EXPECT_TRUE(same_pixels(decode_image_bytes(bmp), rgb));

  const std::vector<test::Rgb> palette = {{10, 20, 30}, {200, 100, 50}, {255, 255, 255}};
  test::Bytes idx(8 * 4);
  // Indices run 0, 1, 2, 0, ... along the rows, so the pixel at row 0, column 1 takes palette
  // entry 1, which is (200, 100, 50).
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint8_t>(i % 3);
  const test::Bytes gif = test::gif_file(8, 4, palette, idx);
  const RgbImage g = decode_image_bytes(gif);
  ASSERT_EQ(g.cols, 8);
  EXPECT_EQ(g.at<cv::Vec3b>(0, 1), cv::Vec3b(200, 100, 50));
  EXPECT_TRUE(same_pixels(g, decode_image_with_mupdf(gif.data(), gif.size())));
}

TEST(ImageLoaders, WithoutALoaderTheFormatsAreRefusedAndOthersStillDecode) {
  const LoadersRestored restore;
  set_image_loader(nullptr);
  const cv::Mat rgb = gradient(5, 4);
  try {
    decode_image_bytes(test::bmp_file(rgb));
    ADD_FAILURE() << "decoded";
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(), "Cannot decode image: no decoder for BMP, GIF or JPEG 2000 is installed");
  }
  EXPECT_TRUE(same_pixels(decode_image_bytes(encode_png(rgb)), rgb));
}

TEST(ImageLoaders, RefusalsKeepTheirKinds) {
  // A header declaring 40000 x 40000 pixels is refused as too large before
  // MuPDF allocates anything; a damaged file with MuPDF's own reason.
  test::Bytes big = test::bmp_file(gradient(4, 4));
  for (int k = 0; k < 2; ++k) {
    const std::uint32_t v = 40000;
    // A BMP header keeps width at byte 18 and height at byte 22, both little-endian: 40000 is
    // 0x9C40, stored as 40 9C 00 00.
    for (int b = 0; b < 4; ++b) big[18 + 4 * k + b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
  EXPECT_THROW(decode_image_with_mupdf(big.data(), big.size()), ImageTooLarge);
  const test::Bytes damaged = {'G', 'I', 'F', '8', '9', 'a', 1, 0};
  try {
    decode_image_with_mupdf(damaged.data(), damaged.size());
    ADD_FAILURE() << "decoded";
  } catch (const ImageTooLarge&) {
    // Caught ahead of EngineError, so the wrong kind of refusal fails by name.
    ADD_FAILURE() << "refused as too large";
  } catch (const EngineError& e) {
    // rfind with position 0 is a prefix test; the reason after the prefix is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot decode image: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace ee
