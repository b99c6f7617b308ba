#pragma once
// The image codecs behind image_io.h, one file per format family. Decoders
// take the whole file in memory and return an 8-bit RgbImage (alpha dropped,
// not composited; 16-bit samples divided by 257 and rounded). Encoders take an
// 8-bit image of 1 (grey), 3 (RGB) or 4 (RGBA) channels.
#include "common/errors.h"
#include "common/image.h"
#include "common/image_io.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ee::codecs {

using Bytes = std::vector<std::uint8_t>;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
};

inline void check_header_size(std::uint64_t width, std::uint64_t height) { check_image_header_size(width, height); }

// "W x H pixels, more than the limit of N pixels"
std::string size_over_limit(std::uint64_t width, std::uint64_t height);

RgbImage decode_png(Input in);
RgbImage decode_jpeg(Input in);
RgbImage decode_tiff(Input in);
RgbImage decode_webp(Input in);
RgbImage decode_netpbm(Input in);

// 16-bit sample to 8 bits: v / 257 rounded to nearest.
inline std::uint8_t sample16_to_8(unsigned v) { return static_cast<std::uint8_t>((v + 128) / 257); }

Bytes encode_jpeg(const cv::Mat& img, int quality);
Bytes encode_tiff(const cv::Mat& img);
Bytes encode_webp(const cv::Mat& img, bool lossless, float quality);
Bytes encode_bmp(const cv::Mat& img);
enum class Netpbm { kPbm, kPgm, kPpm, kAny, kPam };
Bytes encode_netpbm(const cv::Mat& img, Netpbm kind);

}  // namespace ee::codecs
