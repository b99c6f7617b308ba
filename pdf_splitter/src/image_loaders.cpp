// BMP, GIF and JPEG 2000 decoding through MuPDF's image loaders.
#include "pdf_splitter/image_loaders.h"

#include "common/errors.h"
#include "common/image_io.h"
#include "pdf_page_impl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace ee {
namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
};

// The colour a GIF stores for its transparent index (from the first image's
// own table, else the global one), or none. MuPDF hands transparent pixels
// over as transparent black; dropping alpha means giving them this colour.
std::optional<std::array<std::uint8_t, 3>> gif_transparent_colour(Input in) {
  const std::uint8_t* p = in.data;
  const std::size_t n = in.size;
  if (n < 13) return std::nullopt;
  std::size_t pos = 13;
  const std::uint8_t* table = nullptr;
  std::size_t entries = 0;
  if (p[10] & 0x80) {
    table = p + pos;
    entries = std::size_t{2} << (p[10] & 7);
    pos += 3 * entries;
  }
  int transparent = -1;
  while (pos < n) {
    if (p[pos] == 0x21 && pos + 1 < n) {  // extension: graphic control holds the index
      if (p[pos + 1] == 0xF9 && pos + 7 < n && p[pos + 2] == 4 && (p[pos + 3] & 1)) transparent = p[pos + 6];
      pos += 2;
      while (pos < n && p[pos] != 0) pos += 1 + p[pos];
      ++pos;
    } else if (p[pos] == 0x2C && pos + 9 < n) {  // the first image
      if (p[pos + 9] & 0x80) {
        table = p + pos + 10;
        entries = std::size_t{2} << (p[pos + 9] & 7);
      }
      if (transparent < 0 || !table || static_cast<std::size_t>(transparent) >= entries ||
          table + 3 * entries > p + n)
        return std::nullopt;
      const std::uint8_t* c = table + 3 * static_cast<std::size_t>(transparent);
      return std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Where a GIF's first image starts (its descriptor) and where its data ends
// (after the empty sub-block that closes it); none where the file is cut or
// damaged before that, which MuPDF then reports itself.
struct GifLayout {
  std::optional<std::size_t> first_image;
  std::optional<std::size_t> first_image_end;
};

GifLayout gif_layout(Input in) {
  const std::uint8_t* p = in.data;
  const std::size_t n = in.size;
  GifLayout layout;
  if (n < 13) return layout;
  std::size_t pos = 13 + ((p[10] & 0x80) ? 3 * (std::size_t{2} << (p[10] & 7)) : 0);
  // Skips sub-blocks up to and past their terminator; false when the file
  // ends first.
  auto skip_sub_blocks = [&] {
    while (pos < n && p[pos] != 0) pos += 1 + std::size_t{p[pos]};
    if (pos >= n) return false;
    ++pos;
    return true;
  };
  while (pos < n) {
    if (p[pos] == 0x21) {  // extension: label, then sub-blocks
      pos += 2;
      if (!skip_sub_blocks()) return layout;
    } else if (p[pos] == 0x2C && n - pos >= 10) {
      layout.first_image = pos;
      const std::uint8_t flags = p[pos + 9];
      pos += 10 + ((flags & 0x80) ? 3 * (std::size_t{2} << (flags & 7)) : 0) + 1;  // local table, code size
      if (pos <= n && skip_sub_blocks()) layout.first_image_end = pos;
      return layout;
    } else {
      return layout;  // the trailer before any image, or damage
    }
  }
  return layout;
}

// The bytes MuPDF is given for a GIF: the file up to the end of its first
// image, then the trailer. MuPDF's loader decodes every image of a file and
// lays each over the last, so an animation of a thousand frames cost a
// thousand decodes; the engine uses the first frame, and now decodes that one
// alone. Any other file, and a GIF damaged before its first image ends, is
// given as it is.
std::vector<std::uint8_t> first_gif_frame(Input in) {
  if (in.size < 13 || std::memcmp(in.data, "GIF8", 4) != 0) return {};
  const GifLayout layout = gif_layout(in);
  if (!layout.first_image_end || *layout.first_image_end >= in.size) return {};
  if (in.data[*layout.first_image_end] == 0x3B) return {};  // a single image
  std::vector<std::uint8_t> bytes(in.data, in.data + *layout.first_image_end);
  bytes.push_back(0x3B);
  return bytes;
}

// The size a BMP or GIF header declares, read before MuPDF sees the file
// (MuPDF refuses some huge sizes itself, with messages that name no limit).
void check_declared_size(Input in) {
  const std::uint8_t* p = in.data;
  auto le16 = [p](std::size_t at) { return static_cast<std::uint32_t>(p[at] | (p[at + 1] << 8)); };
  auto le32 = [&](std::size_t at) { return le16(at) | (le16(at + 2) << 16); };
  if (in.size >= 26 && p[0] == 'B' && p[1] == 'M') {
    const std::uint32_t header = le32(14);
    std::int64_t w = 0, h = 0;
    if (header == 12) {
      w = le16(18);
      h = le16(20);
    } else if (header >= 40) {
      w = static_cast<std::int32_t>(le32(18));
      h = static_cast<std::int32_t>(le32(22));  // negative: rows top-down
    }
    if (w > 0 && h != 0) check_image_header_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h < 0 ? -h : h));
  } else if (in.size >= 13 && std::memcmp(p, "GIF8", 4) == 0) {
    const std::uint32_t w = le16(6), h = le16(8);
    if (w > 0 && h > 0) check_image_header_size(w, h);
    // The first image declares a size of its own, and MuPDF pads its pixels
    // out to it, however small the screen they are clipped to (a 65535 x
    // 65535 image on a 64 x 48 screen costs 4 GB): it is held to the limit
    // too. The images after it are never decoded.
    const GifLayout layout = gif_layout(in);
    if (layout.first_image) {
      const std::size_t at = *layout.first_image;
      const std::uint32_t iw = le16(at + 5), ih = le16(at + 7);
      if (iw > 0 && ih > 0) check_image_header_size(iw, ih);
    }
  }
}

// The file decoded by MuPDF's loaders, its declared sizes already checked.
RgbImage decode_checked(const Input in) {
  // Straight from the C allocator, not the pool of page-sized buffers: a
  // decoded image's buffers are of any size, and a fresh one is what the
  // loaders have always been given.
  const pdf_detail::ContextHolder c(pdf_detail::ContextAllocator::plain);
  fz_context* ctx = c.ctx;
  fz_buffer* buf = nullptr;
  fz_image* image = nullptr;
  fz_pixmap* pix = nullptr;
  fz_pixmap* rgb = nullptr;
  std::string error;
  // The refusal of the declared size, thrown after the cleanup.
  std::exception_ptr refused;
  RgbImage out;
  fz_var(buf);
  fz_var(image);
  fz_var(pix);
  fz_var(rgb);
  fz_var(refused);
  fz_try(ctx) {
    buf = fz_new_buffer_from_shared_data(ctx, in.data, in.size);
    image = fz_new_image_from_buffer(ctx, buf);  // reads the header only
    const auto declared_w = static_cast<std::uint64_t>(std::max(image->w, 0));
    const auto declared_h = static_cast<std::uint64_t>(std::max(image->h, 0));
    // No C++ exception may cross MuPDF's try: the verdict is taken here and
    // thrown after the cleanup.
    try {
      check_image_header_size(declared_w, declared_h);
    } catch (...) {
      refused = std::current_exception();
    }
    if (refused) fz_throw(ctx, FZ_ERROR_GENERIC, "too large");
    pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
    if (pix->colorspace != fz_device_rgb(ctx) || pix->n != 3 + pix->alpha) {
      rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
    } else {
      rgb = fz_keep_pixmap(ctx, pix);
    }
  }
  fz_catch(ctx) {
    if (!refused) error = "Cannot decode image: " + pdf_detail::caught_message(ctx);
  }
  const auto clear = (in.size >= 4 && std::memcmp(in.data, "GIF8", 4) == 0) ? gif_transparent_colour(in) : std::nullopt;
  if (!refused && error.empty()) {
    const int w = rgb->w, h = rgb->h, n = rgb->n;
    out.create(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
      const unsigned char* s = rgb->samples + static_cast<std::size_t>(y) * rgb->stride;
      std::uint8_t* d = out.ptr<std::uint8_t>(y);
      for (int x = 0; x < w; ++x, s += n, d += 3) {
        // MuPDF premultiplies alpha; undo it to drop alpha without compositing.
        const int a = rgb->alpha ? s[3] : 255;
        if (a == 0 && clear) {
          std::memcpy(d, clear->data(), 3);
          continue;
        }
        for (int k = 0; k < 3; ++k)
          d[k] = (a == 255 || a == 0) ? s[k] : static_cast<std::uint8_t>(std::min(255, (s[k] * 255 + a / 2) / a));
      }
    }
  }
  fz_drop_pixmap(ctx, rgb);
  fz_drop_pixmap(ctx, pix);
  fz_drop_image(ctx, image);
  fz_drop_buffer(ctx, buf);
  if (refused) std::rethrow_exception(refused);
  if (!error.empty()) throw EngineError(error);
  return out;
}

}  // namespace

RgbImage decode_image_with_mupdf(const std::uint8_t* data, std::size_t size) {
  check_declared_size({data, size});
  const std::vector<std::uint8_t> first_frame = first_gif_frame({data, size});
  return decode_checked(first_frame.empty() ? Input{data, size} : Input{first_frame.data(), first_frame.size()});
}

void install_mupdf_image_loaders() { set_image_loader(decode_image_with_mupdf); }

}  // namespace ee
