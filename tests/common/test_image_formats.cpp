// Every image format the engine reads and writes, through the engine's own
// decode_image_bytes / encode_image, against files written by each format's
// own library (tests/support/image_fixture.h).
#include "common/errors.h"
#include "common/image.h"
#include "common/image_io.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include "image_fixture.h"

#include <cstring>
#include <functional>

namespace ee {
namespace {

using test::Bytes;
using test::Rgb;

// A small image with every kind of edge: flat areas, a gradient, saturated
// colours and noise. Odd sizes exercise row padding.
RgbImage sample_rgb(int w = 37, int h = 23) {
  // OpenCV takes rows before columns, so h comes first. The default width of 37 gives 111 colour
  // bytes a row, which is no multiple of 4, so formats such as BMP must add a padding byte.
  RgbImage img(h, w, CV_8UC3);
  // The fixed seed makes the noise the same on each call, so a failure can be repeated and two
  // calls of one size give equal images.
  cv::RNG rng(7);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      cv::Vec3b p;
      // With the default width of 37 the bounds are 12 and 24: columns 0 to 11 are white, 12 to 23
      // hold the gradient and 24 to 36 the noise.
      if (x < w / 3) {
        p = cv::Vec3b(255, 255, 255);
      } else if (x < 2 * w / 3) {
        // The casts wrap modulo 256. At 37 x 23 the products stay in range (22 * 11 = 242), but at
        // 64 x 48 they pass it: 41 * 7 = 287 becomes 31, which adds sharp edges to the gradient.
        p = cv::Vec3b(static_cast<uchar>(x * 7), static_cast<uchar>(y * 11), static_cast<uchar>((x + y) * 5));
      } else {
        p = cv::Vec3b(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
      }
      img.at<cv::Vec3b>(y, x) = p;
    }
  }
  // Pure red, green and blue pixels reveal a swapped channel order in the exact comparisons. They
  // overwrite white pixels, so the image must be at least three columns wide.
  img.at<cv::Vec3b>(0, 0) = cv::Vec3b(255, 0, 0);
  img.at<cv::Vec3b>(0, 1) = cv::Vec3b(0, 255, 0);
  img.at<cv::Vec3b>(0, 2) = cv::Vec3b(0, 0, 255);
  return img;
}

// Lossy formats are checked on smooth content, where their error is small.
RgbImage smooth_rgb(int w = 37, int h = 23) {
  RgbImage img(h, w, CV_8UC3);
  // At the default size red falls from 255 to 147 and green rises from 100 to 188. Neighbours
  // differ by at most 4 and nothing wraps, so there is no sharp edge for a lossy encoder to blur.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(255 - x * 3), static_cast<uchar>(100 + y * 4), 180);
  return img;
}

// Averages the absolute difference over the pixels and three channels. A constant error of 4 in
// one channel alone gives 4 / 3, about 1.33. Both images must have the same size and type, so
// callers assert the size first. Being a mean, it can hide a few badly wrong pixels among many
// good ones.
double mean_abs_diff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  // absdiff takes the distance without a sign; a plain 8-bit subtraction would clip negative
  // differences to 0 and lose half of the errors.
  cv::absdiff(a, b, d);
  cv::Scalar m = cv::mean(d);
  return (m[0] + m[1] + m[2]) / 3.0;
}

// ---- Writing: every extension the engine writes, read back ----

struct WriteCase {
  // Includes the leading dot, as encode_image expects it; the test name generator skips that first
  // character.
  const char* ext;
  // Chooses both the content and the check: smooth pixels within a mean difference of 4.0, or the
  // sharp sample compared exactly.
  bool lossy;
};

// Names the case by its extension (the default prints the struct's bytes).
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.ext; }

// Holds no state of its own. The parameter is the sole input, and each test builds its images
// afresh.
class WritableFormat : public ::testing::TestWithParam<WriteCase> {};

// Round trip through the engine's own encoder and decoder. It proves that the two agree; the files
// written by other libraries further down check the decoder on its own.
TEST_P(WritableFormat, RgbImageReadsBackAsWritten) {
  const WriteCase c = GetParam();
  const RgbImage img = c.lossy ? smooth_rgb() : sample_rgb();
  // Both settings must keep the image. For WebP they differ in kind: the default is lossless and
  // the smallest setting is not, which is why its case is marked lossy.
  for (bool smallest : {false, true}) {
    const Bytes bytes = encode_image(img, c.ext, {.smallest = smallest});
    const RgbImage back = decode_image_bytes(bytes);
    // Type and size are asserted, not just expected, because the pixel comparisons below need
    // images of the same shape.
    ASSERT_EQ(back.type(), CV_8UC3) << c.ext;
    ASSERT_EQ(back.size(), img.size()) << c.ext;
    if (c.lossy) {
      EXPECT_LT(mean_abs_diff(back, img), 4.0) << c.ext << " smallest=" << smallest;
    } else {
      EXPECT_TRUE(pixel_equal(back, img)) << c.ext << " smallest=" << smallest;
    }
  }
}

// The encoder accepts one, three or four channels, while the decoder returns RGB. Each input is
// therefore paired with the RGB image it should come back as.
TEST_P(WritableFormat, GreyAndRgbaImagesAreWrittenAsTheirColours) {
  const WriteCase c = GetParam();
  const RgbImage rgb = c.lossy ? smooth_rgb() : sample_rgb();
  GrayImage grey = rgb_to_gray(rgb);
  cv::Mat rgba;
  cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
  // Alpha is to be dropped, not applied: the expected image is the plain RGB one, so an encoder
  // that blacked out transparent pixels would fail here.
  for (int y = 0; y < rgba.rows; ++y) rgba.at<cv::Vec4b>(y, 5)[3] = 0;  // a transparent column
  RgbImage grey_rgb;
  cv::cvtColor(grey, grey_rgb, cv::COLOR_GRAY2RGB);
  // Grey comes back as three equal channels, hence grey_rgb, and RGBA comes back as its colours
  // without alpha.
  const std::vector<std::pair<cv::Mat, RgbImage>> inputs = {{grey, grey_rgb}, {rgba, rgb}};
  for (const auto& [in, expected] : inputs) {
    const RgbImage back = decode_image_bytes(encode_image(in, c.ext));
    ASSERT_EQ(back.size(), expected.size()) << c.ext << " channels " << in.channels();
    if (c.lossy) {
      EXPECT_LT(mean_abs_diff(back, expected), 4.0) << c.ext << " channels " << in.channels();
    } else {
      EXPECT_TRUE(pixel_equal(back, expected)) << c.ext << " channels " << in.channels();
    }
  }
}

// Test names may not contain a dot, so the last argument passes ext + 1, turning ".png" into
// "png". The grey-only .pgm and .pbm are absent because these tests write colour images too; they
// have a test of their own.
INSTANTIATE_TEST_SUITE_P(Formats, WritableFormat,
                         ::testing::Values(WriteCase{".png", false}, WriteCase{".jpg", true},
                                           WriteCase{".jpeg", true}, WriteCase{".jpe", true},
                                           WriteCase{".bmp", false}, WriteCase{".dib", false},
                                           WriteCase{".tif", false}, WriteCase{".tiff", false},
                                           WriteCase{".webp", true}, WriteCase{".ppm", false},
                                           WriteCase{".pnm", false}, WriteCase{".pam", false}),
                         [](const auto& info) { return std::string(info.param.ext + 1); });

// The quality setting cannot be read off the decoded pixels, so it is inferred from the file size,
// which grows with quality on the same image.
TEST(ImageFormats, JpegIsWrittenAtQuality75AndWebpLosslessUnlessSmallest) {
  const RgbImage img = sample_rgb(64, 48);
  // Quality 75 lies between 70 and 80 in size on the same pixels.
  const auto q = [&](int quality) { return test::jpeg_file(img, quality).size(); };
  // No options are passed, so this measures the default settings that callers get when they ask
  // for nothing.
  const std::size_t ours = encode_image(img, ".jpg").size();
  EXPECT_GT(ours, q(70));
  EXPECT_LT(ours, q(80));
  // Exact equality on an image with noise tells lossless from lossy, which the tolerant WebP round
  // trip above cannot do.
  EXPECT_TRUE(pixel_equal(decode_image_bytes(encode_image(img, ".webp")), img));
}

TEST(ImageFormats, GreyOnlyNetpbmFormatsRefuseColourAndKeepGrey) {
  const RgbImage rgb = sample_rgb();
  const GrayImage grey = rgb_to_gray(rgb);
  RgbImage grey_rgb;
  cv::cvtColor(grey, grey_rgb, cv::COLOR_GRAY2RGB);
  // The decoder returns three channels even for a grey file, so the comparison is with the grey
  // image expanded to RGB.
  EXPECT_TRUE(pixel_equal(decode_image_bytes(encode_image(grey, ".pgm")), grey_rgb));
  // These formats have no room for colour. An error is required in place of a silent conversion to
  // grey, which would lose the colours unnoticed.
  EXPECT_THROW(encode_image(rgb, ".pgm"), EngineError);
  EXPECT_THROW(encode_image(rgb, ".pbm"), EngineError);
  // A bitmap keeps black and white.
  GrayImage bw(9, 11, CV_8UC1, cv::Scalar(255));
  // Black covers columns 2 to 5 of rows 3 and 4. The image is 11 pixels wide, so a packed row
  // takes two bytes with 5 bits unused, and the block would move if bits were read in the wrong
  // order.
  bw(cv::Rect(2, 3, 4, 2)).setTo(0);
  RgbImage bw_rgb;
  cv::cvtColor(bw, bw_rgb, cv::COLOR_GRAY2RGB);
  EXPECT_TRUE(pixel_equal(decode_image_bytes(encode_image(bw, ".pbm")), bw_rgb));
}

// ---- Reading: files written by each format's library ----

struct ReadCase {
  // Shown in the trace of a failure; the tests do not look cases up by it.
  std::string name;
  // Builds the file when called. The decoding test calls it inside its try block, so an exception
  // from the building is reported under this case's name and the remaining cases still run.
  std::function<Bytes()> file;
  // The pixels the file stands for, computed from the same formulas as its samples and not by
  // decoding anything.
  std::function<RgbImage()> expected;
  double max_mean_diff = 0;  // 0: pixel-exact
};

// The callback takes column then row, the reverse of the row-first order of at(). Swapping them
// would transpose the picture, which 13 x 7 images make visible.
RgbImage from_fn(int w, int h, const std::function<cv::Vec3b(int, int)>& f) {
  RgbImage img(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.at<cv::Vec3b>(y, x) = f(x, y);
  return img;
}

// Expects 0 to 255; the cast would wrap a larger value instead of clipping it.
cv::Vec3b grey3(int v) { return cv::Vec3b(static_cast<uchar>(v), static_cast<uchar>(v), static_cast<uchar>(v)); }

// 16-bit samples become 8-bit by dividing by 257 and rounding.
int to8(int v16) { return (v16 + 128) / 257; }

// The Netpbm headers in read_cases spell the size out as 13 and 7, so they must change together
// with these constants. An odd width leaves unused bits at the row end for 1-, 2- and 4-bit
// samples: 13 bits take two bytes, 52 bits take seven.
const int kW = 13;
const int kH = 7;
// Spreads samples over the 16-bit range so that rounding matters. At x 0, y 1, c 0 the value is
// 9128, which to8 turns into 36, while merely keeping the high byte would give 35.
int v16(int x, int y, int c) { return (x * 5003 + y * 9001 + c * 20011 + 127) % 65536; }
// Has 8 entries because pal_index returns 0 to 7; change the two together.
const std::vector<Rgb> kPalette = {{255, 255, 255}, {0, 0, 0}, {200, 30, 40}, {10, 220, 90},
                                   {30, 60, 250},   {128, 128, 0}, {7, 8, 9}, {250, 240, 10}};
// Steps of 3 modulo 8 reach all eight entries within a 13-pixel row and give neighbours different
// colours, so a pixel shifted sideways is noticed. The largest index, 7, also fits the 4-bit
// files.
int pal_index(int x, int y) { return (x * 3 + y) % 8; }
cv::Vec3b pal_rgb(int x, int y) {
  const Rgb& c = kPalette[static_cast<std::size_t>(pal_index(x, y))];
  return cv::Vec3b(c[0], c[1], c[2]);
}

// Packs samples from the highest bit down and starts each row on a new byte. It works for 1, 2, 4
// and 8 bits, where no sample crosses a byte, and each value must fit in that many bits.
Bytes pack_bits(int w, int h, int bits, const std::function<int(int, int)>& v) {
  // Rounds up to whole bytes: 13 samples of 2 bits are 26 bits, and (26 + 7) / 8 gives 4 bytes.
  const std::size_t rb = (static_cast<std::size_t>(w) * bits + 7) / 8;
  // The bytes must begin as zero, since samples are merged in with OR; unused bits at a row's end
  // therefore stay 0.
  Bytes rows(rb * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits);
      // With 4-bit samples, x = 3 starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, so it lands in
      // the low half. The sample before it, x = 2, is shifted by 4 into the high half.
      rows[rb * static_cast<std::size_t>(y) + bit / 8] |=
          static_cast<std::uint8_t>(v(x, y) << (8 - bits - static_cast<int>(bit % 8)));
    }
  return rows;
}

// Writes the channels of each pixel side by side, with no padding between rows. With one channel
// the callback gets c = 0, so rgb8 then yields its red plane. Byte order has no effect on 1-byte
// samples.
Bytes interleave(int w, int h, int channels, int bytes_per_sample, bool big_endian,
                 const std::function<int(int, int, int)>& v) {
  Bytes rows;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const int s = v(x, y, c);
        if (bytes_per_sample == 1) {
          rows.push_back(static_cast<std::uint8_t>(s));
        } else if (big_endian) {
          // High byte first, the order in which PNG and binary Netpbm files store 16-bit samples.
          rows.push_back(static_cast<std::uint8_t>(s >> 8));
          rows.push_back(static_cast<std::uint8_t>(s & 0xFF));
        } else {
          // The other choice is the machine's own byte order, not fixed little-endian. The TIFF
          // cases pass their samples this way, and copying the bytes keeps it right on either kind
          // of machine.
          std::uint16_t n = static_cast<std::uint16_t>(s);
          std::uint8_t b[2];
          std::memcpy(b, &n, 2);
          rows.push_back(b[0]);
          rows.push_back(b[1]);
        }
      }
  return rows;
}

// The channels are 80 apart modulo 256, so swapping two of them changes each pixel. Pixel (0, 0)
// is 0, 80, 160 and pixel (1, 0) is 19, 99, 179.
int rgb8(int x, int y, int c) { return (x * 19 + y * 37 + c * 80) % 256; }
cv::Vec3b rgb8v(int x, int y) {
  return cv::Vec3b(static_cast<uchar>(rgb8(x, y, 0)), static_cast<uchar>(rgb8(x, y, 1)), static_cast<uchar>(rgb8(x, y, 2)));
}

// The size is fixed at kW x kH, so rows must have been built for that size and for the given depth
// and channel count.
Bytes png_of(int bits, int type, Bytes rows, std::vector<Rgb> pal = {}, Bytes trns = {}, bool interlaced = false) {
  return test::png_file({.width = kW, .height = kH, .bit_depth = bits, .color_type = type, .rows = std::move(rows),
                         .palette = std::move(pal), .trns = std::move(trns), .interlaced = interlaced});
}

// Joins the parts without checking them. The header must end in one whitespace character, as the
// samples start right after it. A body shorter than the header promises is allowed, which the size
// limit test uses.
Bytes netpbm(const std::string& header, const Bytes& body) {
  Bytes b(header.begin(), header.end());
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Builds the table shared by the exact decoding test and the damage test, so a format added here
// is covered by both.
std::vector<ReadCase> read_cases() {
  const RgbImage rgb_expected = from_fn(kW, kH, rgb8v);
  // Copying a cv::Mat shares its pixels, so the captured image stays alive after this function
  // returns. The clone gives each caller its own pixels, and changing them cannot affect another
  // case.
  const auto rgb_exp = [rgb_expected] { return rgb_expected.clone(); };
  // Takes channel 0 because the grey files are made by interleave with one channel, which asks
  // rgb8 for c = 0.
  const auto grey_exp = [] { return from_fn(kW, kH, [](int x, int y) { return grey3(rgb8(x, y, 0)); }); };
  const auto pal_exp = [] { return from_fn(kW, kH, pal_rgb); };
  const auto rgb16_exp = [] {
    return from_fn(kW, kH, [](int x, int y) {
      return cv::Vec3b(static_cast<uchar>(to8(v16(x, y, 0))), static_cast<uchar>(to8(v16(x, y, 1))),
                       static_cast<uchar>(to8(v16(x, y, 2))));
    });
  };
  const auto grey16_exp = [] { return from_fn(kW, kH, [](int x, int y) { return grey3(to8(v16(x, y, 0))); }); };
  // 1 stands for white here. Formats in which 1 means black, MINISWHITE TIFF and P4, are given 1 -
  // bit, so that they all share bilevel_exp.
  const auto bit = [](int x, int y) { return (x + 2 * y) % 3 == 0 ? 1 : 0; };
  const auto bilevel_exp = [bit] { return from_fn(kW, kH, [bit](int x, int y) { return grey3(bit(x, y) ? 255 : 0); }); };
  // Values run from 0 to 144 and from 80 to 200, without wrapping, to keep JPEG's error under the
  // tolerance of 3.0.
  const auto smooth = [] {
    return from_fn(kW, kH, [](int x, int y) { return cv::Vec3b(static_cast<uchar>(x * 12), static_cast<uchar>(200 - y * 20), 90); });
  };
  const Bytes pal8 = pack_bits(kW, kH, 8, pal_index);
  const Bytes pal4 = pack_bits(kW, kH, 4, pal_index);

  // Several cases carry an alpha that is zero, low or varying and still expect the plain colours,
  // because the decoder is to discard alpha, not blend with it.
  std::vector<ReadCase> cases = {
      {"png_rgb8", [] { return png_of(8, PNG_COLOR_TYPE_RGB, interleave(kW, kH, 3, 1, true, rgb8)); }, rgb_exp},
      {"png_rgb8_interlaced",
       [] { return png_of(8, PNG_COLOR_TYPE_RGB, interleave(kW, kH, 3, 1, true, rgb8), {}, {}, true); }, rgb_exp},
      {"png_grey8", [] { return png_of(8, PNG_COLOR_TYPE_GRAY, interleave(kW, kH, 1, 1, true, rgb8)); }, grey_exp},
      {"png_grey1", [bit] { return png_of(1, PNG_COLOR_TYPE_GRAY, pack_bits(kW, kH, 1, bit)); }, bilevel_exp},
      {"png_grey2",
       [] { return png_of(2, PNG_COLOR_TYPE_GRAY, pack_bits(kW, kH, 2, [](int x, int y) { return (x + y) % 4; })); },
       [] { return from_fn(kW, kH, [](int x, int y) { return grey3(((x + y) % 4) * 85); }); }},
      {"png_palette8", [pal8] { return png_of(8, PNG_COLOR_TYPE_PALETTE, pal8, kPalette); }, pal_exp},
      {"png_palette4", [pal4] { return png_of(4, PNG_COLOR_TYPE_PALETTE, pal4, kPalette); }, pal_exp},
      // Transparent palette entries keep their colour: alpha is dropped.
      {"png_palette8_trns", [pal8] { return png_of(8, PNG_COLOR_TYPE_PALETTE, pal8, kPalette, {0, 128, 255, 0}); },
       pal_exp},
      {"png_rgba8",
       [] {
         // Alpha runs from 0 in the first column to 240 in the last, so blending with any
         // background would alter most columns.
         return png_of(8, PNG_COLOR_TYPE_RGB_ALPHA,
                       interleave(kW, kH, 4, 1, true, [](int x, int y, int c) { return c == 3 ? (x * 20) % 256 : rgb8(x, y, c); }));
       },
       rgb_exp},
      {"png_grey_alpha8",
       [] {
         // The whole picture is transparent, yet its grey values must come back unchanged.
         return png_of(8, PNG_COLOR_TYPE_GRAY_ALPHA,
                       interleave(kW, kH, 2, 1, true, [](int x, int y, int c) { return c == 1 ? 0 : rgb8(x, y, 0); }));
       },
       grey_exp},
      {"png_rgb8_trns",
       [] { return png_of(8, PNG_COLOR_TYPE_RGB, interleave(kW, kH, 3, 1, true, rgb8), {}, {0, 0, 0, 19, 0, 80}); },
       rgb_exp},
      {"png_rgb16", [] { return png_of(16, PNG_COLOR_TYPE_RGB, interleave(kW, kH, 3, 2, true, v16)); }, rgb16_exp},
      {"png_rgba16",
       [] {
         return png_of(16, PNG_COLOR_TYPE_RGB_ALPHA,
                       interleave(kW, kH, 4, 2, true, [](int x, int y, int c) { return c == 3 ? 1000 : v16(x, y, c); }));
       },
       rgb16_exp},
      {"png_grey16", [] { return png_of(16, PNG_COLOR_TYPE_GRAY, interleave(kW, kH, 1, 2, true, v16)); }, grey16_exp},

      {"jpeg_rgb", [smooth] { return test::jpeg_file(smooth(), 95); }, smooth, 3.0},
      {"jpeg_grey",
       [grey_exp] {
         // The three channels are equal, so the conversion returns that same value and the JPEG is
         // written from a single channel.
         GrayImage g;
         cv::cvtColor(grey_exp(), g, cv::COLOR_RGB2GRAY);
         return test::jpeg_file(g, 95);
       },
       grey_exp, 3.0},
      // Adobe CMYK JPEGs store inverted inks; white paper stays white.
      {"jpeg_cmyk",
       [] {
         cv::Mat cmyk(kH, kW, CV_8UC4, cv::Scalar(255, 255, 255, 255));  // no ink (inverted)
         // The black band is 4 columns wide, the same 4 that the expected image tests for. Its
         // edge falls inside an 8 x 8 JPEG block, where compression smears it a little, hence the
         // tolerance of 4.0.
         cmyk(cv::Rect(0, 0, 4, kH)).setTo(cv::Scalar(255, 255, 255, 0));  // full black (inverted)
         return test::jpeg_file(cmyk, 95);
       },
       [] { return from_fn(kW, kH, [](int x, int) { return grey3(x < 4 ? 0 : 255); }); }, 4.0},

      {"tiff_rgb8_lzw",
       [] { return test::tiff_file(kW, kH, {.compression = COMPRESSION_LZW}, interleave(kW, kH, 3, 1, true, rgb8)); },
       rgb_exp},
      {"tiff_rgb8_deflate_separate",
       [] {
         // Separate planes hold all red samples, then all green, then all blue: three runs of 13 *
         // 7 = 91 bytes. The inner callback ignores its own channel argument and uses the captured
         // c.
         Bytes planes;
         for (int c = 0; c < 3; ++c) {
           Bytes p = interleave(kW, kH, 1, 1, true, [c](int x, int y, int) { return rgb8(x, y, c); });
           planes.insert(planes.end(), p.begin(), p.end());
         }
         return test::tiff_file(kW, kH, {.compression = COMPRESSION_ADOBE_DEFLATE, .planar = PLANARCONFIG_SEPARATE},
                                planes);
       },
       rgb_exp},
      {"tiff_grey8",
       [] {
         return test::tiff_file(kW, kH, {.photometric = PHOTOMETRIC_MINISBLACK, .samples = 1},
                                interleave(kW, kH, 1, 1, true, rgb8));
       },
       grey_exp},
      {"tiff_rgba8",
       [] {
         // Alpha is 0 throughout, so a decoder that multiplied the colours by it would return
         // black.
         return test::tiff_file(kW, kH, {.extra_alpha = true},
                                interleave(kW, kH, 4, 1, true, [](int x, int y, int c) { return c == 3 ? 0 : rgb8(x, y, c); }));
       },
       rgb_exp},
      {"tiff_rgb16",
       [] { return test::tiff_file(kW, kH, {.bits = 16}, interleave(kW, kH, 3, 2, false, v16)); }, rgb16_exp},
      {"tiff_grey16",
       [] {
         return test::tiff_file(kW, kH, {.bits = 16, .photometric = PHOTOMETRIC_MINISBLACK, .samples = 1},
                                interleave(kW, kH, 1, 2, false, v16));
       },
       grey16_exp},
      {"tiff_bilevel_g4",
       [bit] {
         // In this photometric kind 0 is white, so the bits are inverted before packing;
         // bilevel_exp still describes the picture as seen.
         return test::tiff_file(kW, kH,
                                {.bits = 1, .photometric = PHOTOMETRIC_MINISWHITE, .compression = COMPRESSION_CCITTFAX4,
                                 .samples = 1},
                                pack_bits(kW, kH, 1, [bit](int x, int y) { return 1 - bit(x, y); }));
       },
       bilevel_exp},
      {"tiff_palette8",
       [pal8] {
         std::vector<std::array<std::uint16_t, 3>> cmap;
         // TIFF colour maps hold 16-bit values. Multiplying by 257 maps 255 to 65535 and 200 to
         // 51400, which scale back to exactly 255 and 200.
         for (const Rgb& c : kPalette)
           cmap.push_back({static_cast<std::uint16_t>(c[0] * 257), static_cast<std::uint16_t>(c[1] * 257),
                           static_cast<std::uint16_t>(c[2] * 257)});
         return test::tiff_file(kW, kH, {.photometric = PHOTOMETRIC_PALETTE, .samples = 1, .colormap = cmap}, pal8);
       },
       pal_exp},

      {"webp_lossless_alpha",
       [rgb_expected] {
         cv::Mat rgba;
         cv::cvtColor(rgb_expected, rgba, cv::COLOR_RGB2RGBA);
         // Column 3 becomes mostly transparent while its colours stay. The file is lossless, so
         // the comparison can be exact.
         for (int y = 0; y < kH; ++y) rgba.at<cv::Vec4b>(y, 3)[3] = 40;
         return test::webp_lossless_rgba(rgba);
       },
       rgb_exp},

      {"bmp_24", [rgb_expected] { return test::bmp_file(rgb_expected); }, rgb_exp},
      {"bmp_8_palette",
       [pal8] { return test::bmp_indexed(kW, kH, 8, kPalette, pack_bits(kW, kH, 8, pal_index)); }, pal_exp},
      {"bmp_4_palette",
       [] { return test::bmp_indexed(kW, kH, 4, kPalette, pack_bits(kW, kH, 8, pal_index)); }, pal_exp},
      {"bmp_1",
       [bit] {
         // Indices are handed over one per byte, as for the other BMP depths, although this file
         // has 1 bit per pixel. Entry 0 is black and entry 1 white, which matches the meaning of
         // bit.
         return test::bmp_indexed(kW, kH, 1, {{0, 0, 0}, {255, 255, 255}}, pack_bits(kW, kH, 8, bit));
       },
       bilevel_exp},

      {"pnm_p6", [] { return netpbm("P6\n13 7\n255\n", interleave(kW, kH, 3, 1, true, rgb8)); }, rgb_exp},
      {"pnm_p5", [] { return netpbm("P5 13 7 255\n", interleave(kW, kH, 1, 1, true, rgb8)); }, grey_exp},
      {"pnm_p4", [bit] { return netpbm("P4\n# a comment\n13 7\n", pack_bits(kW, kH, 1, [bit](int x, int y) { return 1 - bit(x, y); })); },
       bilevel_exp},
      {"pnm_p3_ascii",
       [] {
         std::string s = "P3\n13 7\n255\n";
         // Numbers are separated by spaces and each pixel ends its line; the format accepts any
         // whitespace between samples.
         for (int y = 0; y < kH; ++y)
           for (int x = 0; x < kW; ++x)
             for (int c = 0; c < 3; ++c) s += std::to_string(rgb8(x, y, c)) + (c == 2 ? "\n" : " ");
         return Bytes(s.begin(), s.end());
       },
       rgb_exp},
      {"pnm_p6_16bit", [] { return netpbm("P6\n13 7\n65535\n", interleave(kW, kH, 3, 2, true, v16)); }, rgb16_exp},
      {"pam_rgb_alpha",
       [] {
         return netpbm("P7\nWIDTH 13\nHEIGHT 7\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                       interleave(kW, kH, 4, 1, true, [](int x, int y, int c) { return c == 3 ? 0 : rgb8(x, y, c); }));
       },
       rgb_exp},

      {"gif_palette",
       [] {
         // One index per byte, row by row from the top.
         Bytes idx;
         for (int y = 0; y < kH; ++y)
           for (int x = 0; x < kW; ++x) idx.push_back(static_cast<std::uint8_t>(pal_index(x, y)));
         return test::gif_file(kW, kH, kPalette, idx);
       },
       pal_exp},
      {"gif_transparent_index",
       [] {
         Bytes idx;
         for (int y = 0; y < kH; ++y)
           for (int x = 0; x < kW; ++x) idx.push_back(static_cast<std::uint8_t>(pal_index(x, y)));
         // Pixels of index 2, such as (0, 2), must still come out as palette colour 200, 30, 40
         // and not as a background.
         return test::gif_file(kW, kH, kPalette, idx, 2);
       },
       pal_exp},
  };
  return cases;
}

TEST(ImageFormats, FilesOfEachFormatDecodeToTheirPixels) {
  for (const ReadCase& c : read_cases()) {
    SCOPED_TRACE(c.name);
    RgbImage got;
    // An exception is recorded against its case and the loop goes on, so one broken format does
    // not hide the results of the others.
    try {
      got = decode_image_bytes(c.file());
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
      continue;
    }
    const RgbImage want = c.expected();
    // The engine promises 8-bit RGB whatever the file's depth or channel count. These two checks
    // also come before the comparisons because those need equal shapes.
    ASSERT_EQ(got.type(), CV_8UC3);
    ASSERT_EQ(got.size(), want.size());
    // 0 is the field's default and no computed value, so testing it for equality is exact.
    if (c.max_mean_diff == 0) {
      EXPECT_TRUE(pixel_equal(got, want)) << c.name << "\n got " << got << "\nwant " << want;
    } else {
      EXPECT_LT(mean_abs_diff(got, want), c.max_mean_diff) << c.name;
    }
  }
}

TEST(ImageFormats, TruncatedAndDamagedFilesFailCleanly) {
  for (const ReadCase& c : read_cases()) {
    SCOPED_TRACE(c.name);
    const Bytes whole = c.file();
    // Only the header: nothing to decode. A JPEG cut short still decodes (the
    // rest is filled in), so only the outcome "result or EngineError" matters.
    for (std::size_t keep : {std::size_t{3}, std::size_t{12}, whole.size() / 2}) {
      Bytes cut(whole.begin(), whole.begin() + static_cast<long>(std::min(keep, whole.size())));
      try {
        // Decoding may succeed, but then it must still give an 8-bit RGB image. An exception of
        // any type other than EngineError leaves the handler and fails the test.
        RgbImage img = decode_image_bytes(cut);
        EXPECT_EQ(img.type(), CV_8UC3);
      } catch (const EngineError&) {
      }
    }
  }
  EXPECT_THROW(decode_image_bytes(Bytes{}), EngineError);
  // The GIF signature is six bytes long; this input ends after four of them, so a reader must
  // check the length before comparing.
  EXPECT_THROW(decode_image_bytes(Bytes{'G', 'I', 'F', '8'}), EngineError);
}

// ---- PNG files put together chunk by chunk ----
//
// Every row filter on every 8-bit colour type, several IDAT chunks, and the
// irregular files a reader must treat exactly as libpng does: a damaged
// ancillary chunk is skipped, a damaged IDAT chunk, an unknown filter type or
// an unknown critical chunk fail.

void put_be32(Bytes& b, std::uint32_t v) {
  // Sends the highest byte first: 31 becomes 0, 0, 0, 31. The counter is signed so that it can
  // drop below 0 and end the loop.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// Appends one complete chunk: length, type, data, checksum. It adds to what the buffer holds, so
// chunks can be gathered in advance and inserted later, as before_idat is.
void add_chunk(Bytes& png, const char* type, const Bytes& data, bool damage_crc = false) {
  // The length counts the data alone, whereas the checksum further down covers the type and the
  // data but not the length.
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
  // Flipping one bit guarantees a mismatch while the chunk's length and data stay intact.
  put_be32(png, damage_crc ? crc ^ 1u : crc);
}

// Picks the neighbour nearest to a + b - c, preferring a, then b, then c on ties. For 15, 0, 10
// the estimate is 5 and the distances are 10, 5, 5, so b = 0 wins; a reader that took c would be
// off by 10. The estimate can be negative or exceed 255, so it needs int.
int paeth_predictor(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Describes a PNG file to build. The defaults give a valid RGB file with mixed filters in one IDAT
// chunk, so a test names just what it wants changed.
struct ChunkedPng {
  int color_type = PNG_COLOR_TYPE_RGB;
  int filter = -1;           // 0..4 on every row, -1: row y uses filter y % 5
  std::size_t idat_split = 0;  // bytes per IDAT chunk, 0: one chunk
  Bytes before_idat{};       // chunks placed between IHDR and IDAT
  bool damage_idat_crc = false;
  int force_first_filter = -1;  // a filter type byte written as it is
};

// Seventeen rows give each of the five filter types at least three rows when they rotate.
const int kChunkW = 31, kChunkH = 17;

// Noise-like samples, so every predictor meets ties and wrap-arounds.
int chunk_sample(int x, int y, int c) {
  // The arithmetic is unsigned, so the products may overflow with a defined result, and the
  // picture is the same on each platform.
  const unsigned h = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^
                     (static_cast<unsigned>(c) * 83492791u);
  return static_cast<int>((h >> 7) & 255u);
}

// Filters the rows, compresses them as one zlib stream and wraps that in chunks by hand, so that
// filter choice, chunk borders and checksums are under the test's control.
Bytes chunked_png(const ChunkedPng& layout) {
  const int ch = layout.color_type == PNG_COLOR_TYPE_GRAY ? 1
                 : layout.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                 : layout.color_type == PNG_COLOR_TYPE_RGB ? 3 : 4;
  const std::size_t rb = static_cast<std::size_t>(kChunkW * ch);
  // prev stands for the row above. It starts as zeros because the format treats the row above the
  // first one as zero.
  Bytes raw, prev(rb, 0);
  for (int y = 0; y < kChunkH; ++y) {
    Bytes row(rb);
    for (int x = 0; x < kChunkW; ++x)
      for (int c = 0; c < ch; ++c) row[static_cast<std::size_t>(x * ch + c)] = static_cast<std::uint8_t>(chunk_sample(x, y, c));
    const int f = layout.filter >= 0 ? layout.filter : y % 5;
    // Replaces just the type byte of the first row; the row's data are still filtered with f. A
    // reader therefore meets an invalid type in an otherwise well-formed stream.
    raw.push_back(static_cast<std::uint8_t>(y == 0 && layout.force_first_filter >= 0 ? layout.force_first_filter : f));
    for (std::size_t i = 0; i < rb; ++i) {
      // a is the same channel of the pixel to the left, so it lies ch bytes back, and it counts as
      // 0 in the first pixel. The predictors use unfiltered bytes, which is why row and prev keep
      // the originals.
      const int a = i >= static_cast<std::size_t>(ch) ? row[i - static_cast<std::size_t>(ch)] : 0;
      const int b = prev[i];
      const int c = i >= static_cast<std::size_t>(ch) ? prev[i - static_cast<std::size_t>(ch)] : 0;
      // The average is taken in int: 255 and 255 give 255, where an 8-bit sum would wrap to 254
      // and halve to 127.
      const int pred = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? paeth_predictor(a, b, c) : 0;
      // Stored modulo 256: a sample of 5 predicted as 10 is written as 251, and the reader gets
      // 251 + 10 = 261, which is 5 again.
      raw.push_back(static_cast<std::uint8_t>(row[i] - pred));
    }
    prev = row;
  }
  // zlen goes in as the buffer's capacity and comes back as the compressed length, to which the
  // buffer is then cut.
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(zlen);
  compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6);
  z.resize(zlen);

  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_be32(ihdr, kChunkW);
  put_be32(ihdr, kChunkH);
  // Bit depth 8, the colour type, then the compression method, filter method and interlacing, all
  // 0.
  for (int v : {8, layout.color_type, 0, 0, 0}) ihdr.push_back(static_cast<std::uint8_t>(v));
  add_chunk(png, "IHDR", ihdr);
  png.insert(png.end(), layout.before_idat.begin(), layout.before_idat.end());
  // Without a split the step is the whole stream, so the loop runs once. With a split the chunk
  // borders fall anywhere in the stream, and the reader has to join the pieces before inflating.
  const std::size_t step = layout.idat_split ? layout.idat_split : z.size();
  for (std::size_t at = 0; at < z.size(); at += step) {
    // Damage goes into the final IDAT chunk, so with several chunks the reader has accepted the
    // earlier ones before it meets the bad one.
    const bool last = at + step >= z.size();
    add_chunk(png, "IDAT", Bytes(z.begin() + static_cast<long>(at), z.begin() + static_cast<long>(std::min(z.size(), at + step))),
              last && layout.damage_idat_crc);
  }
  add_chunk(png, "IEND", {});
  return png;
}

RgbImage chunked_expected(int color_type) {
  return from_fn(kChunkW, kChunkH, [color_type](int x, int y) {
    // The second sample of a grey-alpha pixel is alpha and is left out, just as the fourth one is
    // for RGBA below.
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) return grey3(chunk_sample(x, y, 0));
    return cv::Vec3b(static_cast<uchar>(chunk_sample(x, y, 0)), static_cast<uchar>(chunk_sample(x, y, 1)),
                     static_cast<uchar>(chunk_sample(x, y, 2)));
  });
}

TEST(ImageFormats, PngRowFiltersAndChunkLayoutsDecodeToTheirPixels) {
  Bytes text, damaged_text, unknown_ancillary;
  add_chunk(text, "tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'});
  add_chunk(damaged_text, "tEXt", {'a', 0, 'b'}, true);
  // In PNG the case of a type's first letter says whether a reader may skip the chunk: lower case
  // means that it may. ABCD below starts with a capital, so an unknown chunk of that name must be
  // refused.
  add_chunk(unknown_ancillary, "vpAg", {1, 2, 3});
  for (int color : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
    const RgbImage want = chunked_expected(color);
    const std::vector<std::pair<std::string, ChunkedPng>> layouts = {
        {"filter none", {.color_type = color, .filter = 0}},
        {"filter sub", {.color_type = color, .filter = 1}},
        {"filter up", {.color_type = color, .filter = 2}},
        {"filter average", {.color_type = color, .filter = 3}},
        {"filter paeth", {.color_type = color, .filter = 4}},
        {"filters mixed, 7-byte IDAT chunks", {.color_type = color, .idat_split = 7}},
        {"text chunk", {.color_type = color, .before_idat = text}},
        {"damaged ancillary chunk", {.color_type = color, .before_idat = damaged_text}},
        {"unknown ancillary chunk", {.color_type = color, .before_idat = unknown_ancillary}},
    };
    for (const auto& [name, layout] : layouts) {
      SCOPED_TRACE("colour type " + std::to_string(color) + ", " + name);
      RgbImage got;
      // The decoding must be accepted before the pixels are compared; otherwise got would be
      // empty.
      ASSERT_NO_THROW(got = decode_image_bytes(chunked_png(layout)));
      EXPECT_TRUE(pixel_equal(got, want)) << "\n got " << got << "\nwant " << want;
    }
  }
  Bytes unknown_critical;
  add_chunk(unknown_critical, "ABCD", {1});
  // These use the default RGB layout with one thing wrong each, so a refusal can be traced to that
  // one thing.
  const std::vector<std::pair<std::string, ChunkedPng>> broken = {
      {"damaged IDAT chunk", {.damage_idat_crc = true}},
      {"damaged last of several IDAT chunks", {.idat_split = 9, .damage_idat_crc = true}},
      {"unknown filter type", {.force_first_filter = 5}},
      {"unknown critical chunk", {.before_idat = unknown_critical}},
  };
  for (const auto& [name, layout] : broken) {
    SCOPED_TRACE(name);
    EXPECT_THROW(decode_image_bytes(chunked_png(layout)), EngineError);
  }
}

// Headers that declare more pixels than the engine holds, for every decoder:
// refused from the header with the size and the limit named, before any
// pixel buffer exists (the files are small; the images they declare are not).
TEST(ImageFormats, HeadersDeclaringTooManyPixelsAreRefusedBeforeDecoding) {
  // Most files below start as valid 16 x 8 images and have just their size fields overwritten,
  // which leaves the rest of each header intact.
  const RgbImage small = smooth_rgb(16, 8);
  auto put16le = [](Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32le = [&](Bytes& b, std::size_t at, std::uint32_t v) {
    put16le(b, at, v & 0xFFFF);
    put16le(b, at + 2, v >> 16);
  };
  struct Case {
    const char* name;
    Bytes file;
    // The text that the error message must contain, so a size misread from the header fails the
    // test even if the file is refused.
    const char* size;
  };
  std::vector<Case> cases;
  // 30000 * 30000 is 900 million pixels, against the limit of 120 million.
  cases.push_back({"png", test::white_bilevel_png(30000, 30000), "30000 x 30000"});
  {
    // A baseline JPEG's frame header holds height and width (big-endian).
    Bytes j = test::jpeg_file(small, 90);
    for (std::size_t i = 2; i + 9 < j.size(); ++i) {
      if (j[i] == 0xFF && j[i + 1] == 0xC0) {
        // After the two marker bytes come a 2-byte length and a 1-byte precision, so height starts
        // at i + 5 and width at i + 7. 0xEA60 is 60000.
        j[i + 5] = 0xEA, j[i + 6] = 0x60;  // 60000
        j[i + 7] = 0xEA, j[i + 8] = 0x60;
        break;
      }
    }
    cases.push_back({"jpeg", j, "60000 x 60000"});
  }
  {
    Bytes t = test::tiff_file(16, 8, {}, interleave(16, 8, 3, 1, true, rgb8));
    // Little-endian IFD: patch the ImageWidth (256) and ImageLength (257) entries.
    const std::uint32_t ifd = t[4] | (t[5] << 8) | (t[6] << 16) | (static_cast<std::uint32_t>(t[7]) << 24);
    // The directory starts with a 2-byte entry count, followed by entries of 12 bytes: tag, type,
    // count and value, with the value at offset 8.
    const unsigned n = t[ifd] | (t[ifd + 1] << 8);
    for (unsigned e = 0; e < n; ++e) {
      const std::size_t at = ifd + 2 + 12 * e;
      const unsigned tag = t[at] | (t[at + 1] << 8);
      const unsigned type = t[at + 2] | (t[at + 3] << 8);
      if (tag == 256 || tag == 257) {
        // Type 3 is a 16-bit value held in the first two bytes of the field, and other types are
        // written as 32 bits. 50000 fits both.
        if (type == 3) {
          put16le(t, at + 8, 50000);
        } else {
          put32le(t, at + 8, 50000);
        }
      }
    }
    cases.push_back({"tiff", t, "50000 x 50000"});
  }
  {
    cv::Mat rgba;
    cv::cvtColor(small, rgba, cv::COLOR_RGB2RGBA);
    Bytes w = test::webp_lossless_rgba(rgba);
    // VP8L header after the 0x2f signature: 14 bits width - 1, 14 bits height - 1.
    const std::uint32_t keep = static_cast<std::uint32_t>(w[24] & 0xF0) << 24;
    // Setting all 14 bits of each field states 16383 + 1 = 16384, the largest side the format can
    // declare. The top four bits of the word are not part of the size and are put back from keep.
    put32le(w, 21, keep | 0x3FFF | (0x3FFFu << 14));
    cases.push_back({"webp", w, "16384 x 16384"});
  }
  {
    Bytes b = test::bmp_file(small);
    // Width and height follow the 14-byte file header and the 4-byte size of the info header, at
    // offsets 18 and 22.
    put32le(b, 18, 40000);
    put32le(b, 22, 40000);
    cases.push_back({"bmp", b, "40000 x 40000"});
  }
  {
    Bytes idx(16 * 8, 1);
    Bytes g = test::gif_file(16, 8, kPalette, idx);
    // The logical screen size follows the 6-byte signature. It is changed together with the
    // image's own size below, so here both agree.
    put16le(g, 6, 60000);
    put16le(g, 8, 60000);
    // The image descriptor follows the 256-entry colour table.
    const std::size_t desc = 13 + 3 * 256;
    put16le(g, desc + 5, 60000);
    put16le(g, desc + 7, 60000);
    cases.push_back({"gif", g, "60000 x 60000"});
    // A small screen holding a huge first image: the decoder would pad it
    // out to its declared size. (Images after the first are never decoded.)
    Bytes first = test::gif_file(16, 8, kPalette, idx);
    // The screen keeps its 16 x 8, so a check of the screen size alone would let this file
    // through; the message must name the image's size.
    put16le(first, desc + 5, 60000);
    put16le(first, desc + 7, 60000);
    cases.push_back({"gif_image", first, "60000 x 60000"});
  }
  cases.push_back({"ppm", netpbm("P6\n20000 20000\n255\n", Bytes(30, 0)), "20000 x 20000"});
  cases.push_back({"pam", netpbm("P7\nWIDTH 100000\nHEIGHT 2000\nDEPTH 3\nMAXVAL 255\nENDHDR\n", Bytes(30, 0)),
                   "100000 x 2000"});
  // One side past the limit on its own, with a tiny other side.
  cases.push_back({"ppm_wide", netpbm("P6\n4000000000 1\n255\n", Bytes(30, 0)), "4000000000 x 1"});
  for (const Case& c : cases) {
    try {
      decode_image_bytes(c.file);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const EngineError& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(c.size), std::string::npos) << c.name << ": " << msg;
      // Finding the limit in the message proves that the file was refused for its size and not for
      // its missing or damaged pixel data.
      EXPECT_NE(msg.find("120000000"), std::string::npos) << c.name << ": " << msg;
    }
  }
  // Just under the limit is not refused by the header check (this one fails
  // only for its missing pixel data).
  try {
    // 12000 * 10000 is 120000000, the very number the messages name, so a picture of exactly that
    // many pixels passes the size check.
    decode_image_bytes(netpbm("P5\n12000 10000\n255\n", Bytes(30, 0)));
  } catch (const EngineError& e) {
    EXPECT_EQ(std::string(e.what()).find("120000000"), std::string::npos) << e.what();
  }
}

// A GIF of several images is its first: the images after it, which an
// animation lays over it one by one, are never decoded, so a file costs no
// more for its frame count and a huge or damaged later image changes nothing.
TEST(ImageFormats, MultiFrameGifIsItsFirstFrame) {
  // Later frames are one flat colour, unlike the pattern of the first, so showing or blending any
  // of them would change the result.
  Bytes first, later(16 * 8, 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) first.push_back(static_cast<std::uint8_t>(pal_index(x, y)));
  const RgbImage expected = from_fn(16, 8, pal_rgb);
  auto expect_first = [&](const Bytes& file, const char* what) {
    const RgbImage img = decode_image_bytes(file);
    ASSERT_EQ(img.size(), expected.size()) << what;
    // The infinity norm is the largest difference of any sample, so 0 means identical pixels. It
    // needs equal sizes, hence the assertion before it.
    EXPECT_EQ(cv::norm(img, expected, cv::NORM_INF), 0.0) << what;
  };
  expect_first(test::gif_frames(16, 8, kPalette, {first, later}), "two frames");
  expect_first(test::gif_frames(16, 8, kPalette, std::vector<Bytes>(1, first)), "one frame");
  std::vector<Bytes> many(300, later);
  many.front() = first;
  expect_first(test::gif_frames(16, 8, kPalette, many), "300 frames");

  Bytes huge = test::gif_file(16, 8, kPalette, first);
  huge.pop_back();  // the trailer, written again after a second image of 60000 x 60000
  huge.insert(huge.end(), {0x2C, 0, 0, 0, 0, 0x60, 0xEA, 0x60, 0xEA, 0, 8, 2, 0x00, 0x01, 0, 0x3B});
  expect_first(huge, "a huge second image");
  Bytes cut = test::gif_frames(16, 8, kPalette, {first, later});
  cut.erase(cut.end() - 40, cut.end());  // the second image's data cut short, no trailer
  expect_first(cut, "a damaged second image");
}

// A TIFF of several pages is its first page: the pages after it are never
// read, so a file costs no more for its page count, and a damaged page after
// the first changes nothing.
TEST(ImageFormats, MultiPageTiffIsItsFirstPage) {
  const RgbImage expected = from_fn(kW, kH, rgb8v);
  const Bytes grey_page(8 * 5, 90);
  const test::TiffSpec grey{.photometric = PHOTOMETRIC_MINISBLACK, .samples = 1};
  std::vector<test::TiffPage> pages = {{kW, kH, {}, interleave(kW, kH, 3, 1, true, rgb8)}};
  // The later pages differ from the first in size and colour kind, so decoding the wrong page
  // already fails on the size.
  for (int i = 0; i < 40; ++i) pages.push_back({8, 5, grey, grey_page});
  Bytes file = test::tiff_pages(pages);
  const RgbImage img = decode_image_bytes(file);
  ASSERT_EQ(img.size(), expected.size());
  EXPECT_EQ(cv::norm(img, expected, cv::NORM_INF), 0.0);

  // The second page's directory, found through the first one's link to it
  // (little-endian file: count, 12-byte entries, next offset), smashed.
  ASSERT_EQ(file[0], 'I');
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
           std::uint32_t{file[at + 3]} << 24;
  };
  const std::size_t ifd1 = u32(4);
  const std::size_t count = std::size_t{file[ifd1]} | std::size_t{file[ifd1 + 1]} << 8;
  // The offset of the next directory stands right after the entries: 2 bytes of count plus 12 for
  // each entry.
  const std::size_t ifd2 = u32(ifd1 + 2 + 12 * count);
  ASSERT_GT(ifd2, 0u);
  // Makes sure that the 64 bytes overwritten below lie inside the file; writing past its end would
  // be undefined.
  ASSERT_LT(ifd2 + 64, file.size());
  // The directory now claims 65535 entries of unknown tags. A reader that followed the link would
  // meet them, while one that stops after the first page sees no change.
  std::fill(file.begin() + static_cast<long>(ifd2), file.begin() + static_cast<long>(ifd2 + 64), 0xFF);
  const RgbImage again = decode_image_bytes(file);
  ASSERT_EQ(again.size(), expected.size());
  EXPECT_EQ(cv::norm(again, expected, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace ee
