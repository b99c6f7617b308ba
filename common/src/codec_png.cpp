// PNG decoding through libpng.
#include "codecs.h"

#include "common/errors.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace ee::codecs {
namespace {

struct PngSource {
  Input in;
  std::size_t pos = 0;
  std::string error;
};

void read_cb(png_structp png, png_bytep out, png_size_t len) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (len > src->in.size - src->pos) png_error(png, "file ends inside the image data");
  std::memcpy(out, src->in.data + src->pos, len);
  src->pos += len;
}

void error_cb(png_structp png, png_const_charp msg) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  if (src && src->error.empty()) src->error = msg ? msg : "PNG error";
  png_longjmp(png, 1);
}

void warning_cb(png_structp, png_const_charp) {}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

}  // namespace

RgbImage decode_png(Input in) {
  PngSource src{in};
  PngReader r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, error_cb, warning_cb);
  if (!r.png) throw EngineError("Cannot start PNG decoder");
  r.info = png_create_info_struct(r.png);
  if (!r.info) throw EngineError("Cannot start PNG decoder");
  // Objects with destructors live outside the setjmp scope: the error path
  // jumps over nothing that needs unwinding.
  RgbImage out;
  std::vector<std::uint8_t> wide;
  if (setjmp(png_jmpbuf(r.png))) throw EngineError("Cannot decode PNG: " + src.error);
  png_set_read_fn(r.png, &src, read_cb);
  png_read_info(r.png, r.info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(r.png, r.info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
  // Refused here, outside any libpng callback, before a row is allocated.
  check_header_size(w, h);
  // Palettes and grey below 8 bits become 8-bit samples, grey becomes RGB,
  // and any alpha (a channel or tRNS) is stripped, leaving the colours as
  // stored.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if ((color & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  png_set_strip_alpha(r.png);
  if ((color & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(r.png);
  const int passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  const std::size_t row_bytes = png_get_rowbytes(r.png, r.info);
  const int out_depth = png_get_bit_depth(r.png, r.info);
  if (png_get_channels(r.png, r.info) != 3 || row_bytes != static_cast<std::size_t>(w) * 3 * (out_depth / 8))
    png_error(r.png, "unexpected sample layout");
  out.create(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
  if (out_depth == 8) {
    for (int p = 0; p < passes; ++p)
      for (int y = 0; y < out.rows; ++y) png_read_row(r.png, out.ptr<png_byte>(y), nullptr);
    return out;
  }
  // 16-bit: big-endian samples, reduced per row (interlaced images need the
  // whole wide image across their passes).
  const bool whole = passes > 1;
  wide.resize(row_bytes * (whole ? h : 1));
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < out.rows; ++y) {
      png_bytep row = wide.data() + (whole ? row_bytes * static_cast<std::size_t>(y) : 0);
      png_read_row(r.png, row, nullptr);
      if (p + 1 < passes) continue;
      std::uint8_t* d = out.ptr<std::uint8_t>(y);
      for (std::size_t i = 0; i < static_cast<std::size_t>(w) * 3; ++i)
        d[i] = sample16_to_8((static_cast<unsigned>(row[2 * i]) << 8) | row[2 * i + 1]);
    }
  }
  return out;
}

}  // namespace ee::codecs
