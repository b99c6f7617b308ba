// WebP decoding and encoding through libwebp.
#include "codecs.h"

#include "common/errors.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <opencv2/imgproc.hpp>

namespace ee::codecs {

RgbImage decode_webp(Input in) {
  WebPBitstreamFeatures f{};
  // Reads only the header, so animations and unacceptable sizes are refused before the image is
  // allocated.
  if (WebPGetFeatures(in.data, in.size, &f) != VP8_STATUS_OK) throw EngineError("Cannot decode WebP: damaged header");
  if (f.has_animation) throw EngineError("Cannot decode WebP: animated images are not supported");
  check_header_size(static_cast<std::uint64_t>(f.width), static_cast<std::uint64_t>(f.height));
  RgbImage out(f.height, f.width, CV_8UC3);
  // RGB output leaves colours as stored: alpha is dropped, not applied.
  if (!WebPDecodeRGBInto(in.data, in.size, out.data, out.step[0] * static_cast<std::size_t>(out.rows),
                         static_cast<int>(out.step[0])))
    throw EngineError("Cannot decode WebP: damaged image data");
  return out;
}

// Expects 8-bit grey, RGB or RGBA pixels; quality is used only when lossless is false.
Bytes encode_webp(const cv::Mat& img, bool lossless, float quality) {
  cv::Mat src = img;
  // The libwebp calls below take three or four channels, so grey is widened first. The result goes
  // into a new buffer, leaving img unchanged.
  if (img.channels() == 1) cv::cvtColor(img, src, cv::COLOR_GRAY2RGB);
  if (!src.isContinuous()) src = src.clone();
  // libwebp allocates this buffer; it is released with WebPFree after the bytes are copied out.
  std::uint8_t* out = nullptr;
  std::size_t n = 0;
  const int stride = static_cast<int>(src.step[0]);
  if (src.channels() == 4) {
    n = lossless ? WebPEncodeLosslessRGBA(src.data, src.cols, src.rows, stride, &out)
                 : WebPEncodeRGBA(src.data, src.cols, src.rows, stride, quality, &out);
  } else {
    n = lossless ? WebPEncodeLosslessRGB(src.data, src.cols, src.rows, stride, &out)
                 : WebPEncodeRGB(src.data, src.cols, src.rows, stride, quality, &out);
  }
  // The encoders signal failure by a size of 0; WebPFree accepts the pointer even if it is still
  // null.
  if (n == 0) {
    WebPFree(out);
    throw EngineError("WebP encoding failed (at most 16383 x 16383 pixels)");
  }
  Bytes b(out, out + n);
  WebPFree(out);
  return b;
}

}  // namespace ee::codecs
