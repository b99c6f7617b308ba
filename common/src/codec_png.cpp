// PNG decoding through libpng.
#include "codecs.h"

#include "common/errors.h"
#include "common/image_io.h"

#include <libdeflate.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ee::codecs {
namespace {

struct PngSource {
  Input in;
  std::size_t pos = 0;
  std::string error{};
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


// ---- Plain images without libpng ------------------------------------------
//
// libpng inflates with zlib row by row; a noisy page scan spends most of its
// decode there. The common kind of file (8-bit grey, grey + alpha, RGB or
// RGBA, not interlaced) is inflated here in one call by libdeflate and
// unfiltered directly into the image. The fast path takes a file only when
// every check that libpng would make on the part it reads passes (chunk
// names, lengths and CRCs, a complete zlib stream with its checksum, the
// exact image size, filter types); anything else, including every damaged
// or unusual file, goes to libpng, which then decides and words the error
// as it always has. Unfiltering is defined bit for bit by the format, so the
// pixels are the same either way.

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool chunk_name_is_letters(const std::uint8_t* t) {
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t c = t[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// libpng's default limit on an ancillary chunk it reads before the pixels.
constexpr std::uint32_t kMaxAncillaryChunk = 8000000;
// libpng refuses wider or taller images by default.
constexpr std::uint32_t kMaxSide = 1000000;

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Reverses one row's filter into `out` (n bytes, bpp bytes per pixel); prev
// is the previous unfiltered row, or null for the first row.
bool unfilter_row(int filter, const std::uint8_t* in, const std::uint8_t* prev, std::uint8_t* out, std::size_t n,
                  std::size_t bpp) {
  switch (filter) {
    case 0:
      std::memcpy(out, in, n);
      return true;
    case 1:
      for (std::size_t i = 0; i < bpp && i < n; ++i) out[i] = in[i];
      for (std::size_t i = bpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
      return true;
    case 2:
      if (!prev) {
        std::memcpy(out, in, n);
      } else {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
      }
      return true;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned left = i >= bpp ? out[i - bpp] : 0u;
        const unsigned up = prev ? prev[i] : 0u;
        out[i] = static_cast<std::uint8_t>(in[i] + ((left + up) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? out[i - bpp] : 0;
        const int up = prev ? prev[i] : 0;
        const int up_left = (prev && i >= bpp) ? prev[i - bpp] : 0;
        out[i] = static_cast<std::uint8_t>(in[i] + paeth(left, up, up_left));
      }
      return true;
    default:
      return false;
  }
}

struct Deflater {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ~Deflater() { libdeflate_free_decompressor(d); }
};

std::optional<RgbImage> decode_plain_png(Input in) {
  const std::uint8_t* p = in.data;
  const std::size_t n = in.size;
  static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n < 8 + 25 || std::memcmp(p, kSig, 8) != 0) return std::nullopt;
  // IHDR first, whole and intact.
  std::size_t pos = 8;
  if (be32(p + pos) != 13 || std::memcmp(p + pos + 4, "IHDR", 4) != 0) return std::nullopt;
  if (libdeflate_crc32(0, p + pos + 4, 17) != be32(p + pos + 21)) return std::nullopt;
  const std::uint32_t w = be32(p + pos + 8), h = be32(p + pos + 12);
  const int depth = p[pos + 16], color = p[pos + 17];
  if (depth != 8 || p[pos + 18] != 0 || p[pos + 19] != 0 || p[pos + 20] != 0) return std::nullopt;
  int channels = 0;
  switch (color) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: return std::nullopt;
  }
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide ||
      static_cast<std::uint64_t>(w) * h > kMaxImagePixels)
    return std::nullopt;
  pos += 25;

  // Ancillary chunks up to the first IDAT, then the run of IDAT chunks.
  const std::size_t row_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(channels);
  const std::size_t raw_size = (row_bytes + 1) * h;
  // Room for stored deflate blocks around the filtered rows; within the
  // limit libpng puts on one IDAT chunk.
  const std::size_t idat_limit = raw_size + 6 + 5 * (raw_size / 32566 + 1);
  std::vector<std::pair<std::size_t, std::size_t>> idat;  // offset, length
  std::size_t idat_total = 0;
  for (;;) {
    if (n - pos < 8) {
      if (idat.empty()) return std::nullopt;
      break;
    }
    const std::uint32_t len = be32(p + pos);
    const std::uint8_t* type = p + pos + 4;
    const bool is_idat = std::memcmp(type, "IDAT", 4) == 0;
    if (!is_idat && !idat.empty()) break;  // libpng reads no further
    if (len > 0x7FFFFFFFu || !chunk_name_is_letters(type) || n - pos - 8 < std::size_t{len} + 4) return std::nullopt;
    if (is_idat) {
      if (len > idat_limit) return std::nullopt;
    } else if ((type[0] & 0x20) == 0 || len > kMaxAncillaryChunk) {
      return std::nullopt;  // a critical chunk (PLTE, IEND, unknown) or an outsize one
    }
    if (libdeflate_crc32(0, type, std::size_t{len} + 4) != be32(p + pos + 8 + len)) return std::nullopt;
    if (is_idat) {
      idat.emplace_back(pos + 8, len);
      idat_total += len;
    }
    pos += std::size_t{len} + 12;
  }

  // One zlib stream over the IDAT data, ending exactly at its end with
  // exactly the image's filtered rows.
  std::vector<std::uint8_t> joined;
  const std::uint8_t* z = p + idat[0].first;
  if (idat.size() > 1) {
    joined.reserve(idat_total);
    for (const auto& [off, len] : idat) joined.insert(joined.end(), p + off, p + off + len);
    z = joined.data();
  }
  std::vector<std::uint8_t> raw(raw_size);
  Deflater inflater;
  if (!inflater.d) return std::nullopt;
  std::size_t used = 0;
  if (libdeflate_zlib_decompress_ex(inflater.d, z, idat_total, raw.data(), raw.size(), &used, nullptr) !=
          LIBDEFLATE_SUCCESS ||
      used != idat_total)
    return std::nullopt;

  RgbImage out(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
  std::vector<std::uint8_t> rows;  // two unfiltered rows when they are not the image's own
  if (channels != 3) rows.resize(2 * row_bytes);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* src = raw.data() + static_cast<std::size_t>(y) * (row_bytes + 1);
    std::uint8_t* dst = out.ptr<std::uint8_t>(static_cast<int>(y));
    if (channels == 3) {
      const std::uint8_t* prev = y ? out.ptr<std::uint8_t>(static_cast<int>(y) - 1) : nullptr;
      if (!unfilter_row(src[0], src + 1, prev, dst, row_bytes, 3)) return std::nullopt;
      continue;
    }
    std::uint8_t* cur = rows.data() + (y & 1) * row_bytes;
    const std::uint8_t* prev = y ? rows.data() + ((y - 1) & 1) * row_bytes : nullptr;
    if (!unfilter_row(src[0], src + 1, prev, cur, row_bytes, static_cast<std::size_t>(channels))) return std::nullopt;
    // Alpha is dropped; grey is spread over three channels.
    const std::size_t step = static_cast<std::size_t>(channels);
    if (channels <= 2) {
      for (std::uint32_t x = 0; x < w; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = cur[step * x];
    } else {
      for (std::uint32_t x = 0; x < w; ++x) {
        dst[3 * x] = cur[4 * x];
        dst[3 * x + 1] = cur[4 * x + 1];
        dst[3 * x + 2] = cur[4 * x + 2];
      }
    }
  }
  return out;
}

}  // namespace

RgbImage decode_png(Input in) {
  if (std::optional<RgbImage> plain = decode_plain_png(in)) return std::move(*plain);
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
