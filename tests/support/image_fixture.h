#pragma once
// Encoded image files for tests, written with each format's own library (or
// byte by byte where the format is that simple), so that the engine's decoders
// are checked against files it did not write itself.
#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ee::test {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

struct PngSpec {
  int width = 0;
  int height = 0;
  int bit_depth = 8;
  int color_type = 0;  // PNG_COLOR_TYPE_*
  // Rows packed as the PNG stores them (16-bit samples big-endian).
  Bytes rows;
  std::vector<Rgb> palette{};
  Bytes trns{};  // palette alpha, or the 2-byte-per-channel transparent colour
  bool interlaced = false;
  int compression_level = 6;
};
// Written by libpng.
Bytes png_file(const PngSpec& header);

// A 1-bit grey PNG of the declared size whose rows are all white, written row
// by row (the file is small, the image it declares is not).
Bytes white_bilevel_png(int width, int height);

// JPEG written by libjpeg: 1 channel grey, 3 channels RGB, 4 channels CMYK
// (with the Adobe marker, inverted as Adobe writes it).
Bytes jpeg_file(const cv::Mat& img, int quality = 90);

struct TiffSpec {
  int bits = 8;
  int photometric = 2;  // PHOTOMETRIC_*
  int compression = 1;  // COMPRESSION_*
  int samples = 3;
  bool extra_alpha = false;
  int planar = 1;  // PLANARCONFIG_CONTIG / SEPARATE
  std::vector<std::array<std::uint16_t, 3>> colormap{};  // 16-bit entries
};
// Written by libtiff; `rows` packed as the TIFF stores them (native-endian
// 16-bit samples, planes one after the other when separate).
Bytes tiff_file(int width, int height, const TiffSpec& layout, const Bytes& rows);

// A TIFF of several pages (one directory each), in order.
struct TiffPage {
  int width = 0;
  int height = 0;
  TiffSpec layout{};
  Bytes rows;
};
Bytes tiff_pages(const std::vector<TiffPage>& pages);

// Lossless WebP of RGBA pixels (libwebp).
Bytes webp_lossless_rgba(const cv::Mat& rgba);

// A GIF of palette indices (8-bit LZW codes, cleared often enough that the
// code width never grows); transparent < 0 means none.
Bytes gif_file(int width, int height, const std::vector<Rgb>& palette, const Bytes& indices,
               int transparent = -1);
// The same with several images, each covering the whole screen, in order (an
// animation's frames).
Bytes gif_frames(int width, int height, const std::vector<Rgb>& palette, const std::vector<Bytes>& frames);

// Uncompressed BMP (BITMAPINFOHEADER, bottom-up rows padded to 4 bytes):
// 24-bit from RGB, or 1/4/8-bit from indices and a palette.
Bytes bmp_file(const cv::Mat& rgb);
Bytes bmp_indexed(int width, int height, int bits, const std::vector<Rgb>& palette, const Bytes& indices);

}  // namespace ee::test
