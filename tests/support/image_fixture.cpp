/*
 * Produces small image files in memory, each returned as a byte vector. PNG, JPEG, TIFF and WebP
 * go through their libraries, with the pixel layout taken from the caller's description, while GIF
 * and BMP are assembled field by field. The TIFF path alone goes through the disk, by way of
 * make_temp_dir. Row data is not checked against the declared size, so callers must supply enough
 * bytes for the width, height and depth they state.
 */
#include "image_fixture.h"

#include "pdf_fixture.h"

#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

namespace ee::test {
namespace {

// The io pointer is the output vector that was passed to png_set_write_fn.
void png_append(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}
// Nothing is buffered here, but the callback is still needed: given null, libpng falls back to its
// own flush, which expects a FILE.
void png_no_flush(png_structp) {}

// Frees the libpng structures on normal return and also when the setjmp branch throws.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngWriter() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info = png_create_info_struct(png);
  }
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

std::size_t png_row_bytes(const PngSpec& s) {
  int channels = 1;
  switch (s.color_type) {
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    default: channels = 1;
  }
  // Rounded up to whole bytes: 10 one-bit grey pixels take 2 bytes, 3 RGB pixels of 16 bits take
  // 18. Palette images count as one channel.
  return (static_cast<std::size_t>(s.width) * channels * s.bit_depth + 7) / 8;
}

}  // namespace

Bytes png_file(const PngSpec& s) {
  Bytes out;
  PngWriter w;
  // libpng's default error handler jumps back here, so this has to be set before the calls that
  // can fail.
  if (setjmp(png_jmpbuf(w.png))) throw std::runtime_error("png fixture failed");
  png_set_write_fn(w.png, &out, png_append, png_no_flush);
  png_set_IHDR(w.png, w.info, s.width, s.height, s.bit_depth, s.color_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  for (const Rgb& c : s.palette) pal.push_back(png_color{c[0], c[1], c[2]});
  if (!pal.empty()) png_set_PLTE(w.png, w.info, pal.data(), static_cast<int>(pal.size()));
  png_color_16 trans_colour{};
  if (!s.trns.empty()) {
    if (s.color_type == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(w.png, w.info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
    } else {
      // Joins channel i's two bytes, high byte first: 0x01, 0x02 gives 258. A grey image needs 2
      // bytes in trns, an RGB one 6.
      auto v = [&](std::size_t i) { return static_cast<png_uint_16>((s.trns[2 * i] << 8) | s.trns[2 * i + 1]); };
      if (s.color_type == PNG_COLOR_TYPE_GRAY) {
        trans_colour.gray = v(0);
      } else {
        trans_colour.red = v(0);
        trans_colour.green = v(1);
        trans_colour.blue = v(2);
      }
      png_set_tRNS(w.png, w.info, nullptr, 0, &trans_colour);
    }
  }
  png_set_compression_level(w.png, s.compression_level);
  png_write_info(w.png, w.info);
  const std::size_t rb = png_row_bytes(s);
  // Pointers to whole rows, which lie in s.rows without gaps. png_write_image needs the full set,
  // because for an interlaced file it goes over the rows once per pass.
  std::vector<png_bytep> rows(static_cast<std::size_t>(s.height));
  for (int y = 0; y < s.height; ++y)
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(s.rows.data() + rb * static_cast<std::size_t>(y));
  png_write_image(w.png, rows.data());
  png_write_end(w.png, nullptr);
  return out;
}

Bytes white_bilevel_png(int width, int height) {
  Bytes out;
  PngWriter w;
  if (setjmp(png_jmpbuf(w.png))) throw std::runtime_error("png fixture failed");
  png_set_write_fn(w.png, &out, png_append, png_no_flush);
  png_set_IHDR(w.png, w.info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(w.png, 9);
  // The rows are constant, so unfiltered they are already one long run of the same byte.
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(w.png, w.info);
  // One row serves for the whole image, so memory use does not grow with the height. A width of 10
  // gives 2 bytes, the spare bits set as well.
  Bytes row((static_cast<std::size_t>(width) + 7) / 8, 0xFF);
  for (int y = 0; y < height; ++y) png_write_row(w.png, row.data());
  png_write_end(w.png, nullptr);
  return out;
}

Bytes jpeg_file(const cv::Mat& img, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer with size 0 makes libjpeg allocate its own with malloc, and that is why it is
  // released with free.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(img.cols);
  c.image_height = static_cast<JDIMENSION>(img.rows);
  c.input_components = img.channels();
  // Must be set before jpeg_set_defaults, which derives the file's colour space from it.
  c.in_color_space = img.channels() == 1 ? JCS_GRAYSCALE : img.channels() == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // next_scanline is moved on by the library with each row written.
    JSAMPROW row = const_cast<JSAMPROW>(img.ptr<std::uint8_t>(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // mem and size are final only after jpeg_finish_compress, so the copy is made here.
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

Bytes tiff_file(int width, int height, const TiffSpec& s, const Bytes& rows) {
  return tiff_pages({{width, height, s, rows}});
}

Bytes tiff_pages(const std::vector<TiffPage>& pages) {
  // libtiff writes to a file: one in a folder of this call's own, since test
  // processes run side by side (and under the sanitizers their addresses,
  // once part of the name here, repeat from process to process).
  auto path = std::filesystem::path(make_temp_dir("tiff")) / "fixture.tif";
  TIFF* t = TIFFOpen(path.string().c_str(), "w");
  if (!t) throw std::runtime_error("tiff fixture: cannot open");
  for (const TiffPage& page : pages) {
    const int width = page.width, height = page.height;
    const TiffSpec& s = page.layout;
    const Bytes& rows = page.rows;
    const int samples = s.samples + (s.extra_alpha ? 1 : 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    // Small strips make even a small picture span several: 10 rows give 4 strips.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
    if (s.extra_alpha) {
      std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<std::uint16_t> r, g, b;
    if (!s.colormap.empty()) {
      for (const auto& e : s.colormap) {
        r.push_back(e[0]);
        g.push_back(e[1]);
        b.push_back(e[2]);
      }
      // libtiff reads 2^bits entries from each array, 16 for 4 bits, so a shorter map is filled up
      // with zeros and a longer one cut.
      r.resize(std::size_t{1} << s.bits);
      g.resize(r.size());
      b.resize(r.size());
      TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? samples : 1;
    // Separate planes hold one sample per pixel in a row, contiguous data holds them together. At
    // width 5 with three 8-bit samples that is three planes of 5-byte rows, or one of 15-byte
    // rows.
    const std::size_t rb = s.planar == PLANARCONFIG_SEPARATE
                               ? (static_cast<std::size_t>(width) * s.bits + 7) / 8
                               : (static_cast<std::size_t>(width) * samples * s.bits + 7) / 8;
    std::size_t off = 0;
    for (int p = 0; p < planes; ++p) {
      // off is not reset between planes, since each plane follows the last in `rows`.
      for (int y = 0; y < height; ++y, off += rb) {
        if (TIFFWriteScanline(t, const_cast<std::uint8_t*>(rows.data() + off), static_cast<std::uint32_t>(y),
                              static_cast<std::uint16_t>(p)) < 0)
          throw std::runtime_error("tiff fixture: write failed");
      }
    }
    // Finishes this page so that the next one's tags open a new directory. For a single page
    // TIFFClose does it.
    if (pages.size() > 1 && !TIFFWriteDirectory(t)) throw std::runtime_error("tiff fixture: write failed");
  }
  // Closing writes out what is pending, so it must come before the file is read back.
  TIFFClose(t);
  std::ifstream in(path, std::ios::binary);
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return out;
}

Bytes webp_lossless_rgba(const cv::Mat& rgba) {
  std::uint8_t* out = nullptr;
  // The row step is passed separately, so a matrix with gaps between its rows is read correctly.
  std::size_t n = WebPEncodeLosslessRGBA(rgba.ptr<std::uint8_t>(0), rgba.cols, rgba.rows,
                                         static_cast<int>(rgba.step[0]), &out);
  if (n == 0) throw std::runtime_error("webp fixture failed");
  Bytes b(out, out + n);
  WebPFree(out);
  return b;
}

namespace {

Bytes gif_image_file(int width, int height, const std::vector<Rgb>& palette, const std::vector<Bytes>& frames,
                     int transparent) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  // Low byte first: 300 is written as 0x2C, 0x01.
  auto u16 = [&](int v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  u16(width);
  u16(height);
  b.push_back(0xF7);  // global colour table of 256 entries
  b.push_back(0);
  b.push_back(0);
  // The table size is fixed by the flag byte above, so a short palette is filled up with black.
  for (int i = 0; i < 256; ++i) {
    Rgb c = i < static_cast<int>(palette.size()) ? palette[static_cast<std::size_t>(i)] : Rgb{0, 0, 0};
    b.insert(b.end(), c.begin(), c.end());
  }
  if (transparent >= 0) {
    // This block applies only to the image right after it. The 1 after the length byte turns on
    // the transparent index.
    const std::uint8_t gce[] = {0x21, 0xF9, 4, 1, 0, 0, static_cast<std::uint8_t>(transparent), 0};
    b.insert(b.end(), std::begin(gce), std::end(gce));
  }
  for (const Bytes& indices : frames) {
    b.push_back(0x2C);
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    b.push_back(0);
    b.push_back(8);  // minimum code size
    // 9-bit codes: a clear code before every 200 literals keeps the table small.
    Bytes data;
    std::uint32_t acc = 0;
    int nbits = 0;
    // Packs codes from the low bit up. After 256 a zero byte is out and one bit is left; 5 then
    // gives 0x0B with two bits left. Fewer than 8 bits remain after each call, so acc cannot
    // overflow.
    auto emit = [&](int code) {
      acc |= static_cast<std::uint32_t>(code) << nbits;
      nbits += 9;
      while (nbits >= 8) {
        data.push_back(static_cast<std::uint8_t>(acc & 0xFF));
        acc >>= 8;
        nbits -= 8;
      }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
      // New table entries start at 258 and codes widen only near 512. With 200 literals between
      // clears the table stays well below that.
      if (i % 200 == 0) emit(256);
      emit(indices[i]);
    }
    // 257 ends the data; the bits still held are then sent as a last byte padded with zeros.
    emit(257);
    if (nbits > 0) data.push_back(static_cast<std::uint8_t>(acc & 0xFF));
    // A length byte reaches 255 at most, so 600 bytes go out as 255, 255 and 90. The zero after
    // the loop closes the image.
    for (std::size_t i = 0; i < data.size(); i += 255) {
      std::size_t n = std::min<std::size_t>(255, data.size() - i);
      b.push_back(static_cast<std::uint8_t>(n));
      b.insert(b.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    b.push_back(0);
  }
  b.push_back(0x3B);
  return b;
}

}  // namespace

Bytes gif_file(int width, int height, const std::vector<Rgb>& palette, const Bytes& indices, int transparent) {
  return gif_image_file(width, height, palette, {indices}, transparent);
}

Bytes gif_frames(int width, int height, const std::vector<Rgb>& palette, const std::vector<Bytes>& frames) {
  return gif_image_file(width, height, palette, frames, -1);
}

namespace {

void le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void le16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

Bytes bmp_header(int width, int height, int bits, std::size_t palette_entries, std::size_t row_bytes) {
  // The pixels follow the two headers and the palette: at 54 without a palette, at 1078 with 256
  // entries.
  const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette_entries * 4);
  const std::uint32_t image = static_cast<std::uint32_t>(row_bytes * static_cast<std::size_t>(height));
  Bytes b = {'B', 'M'};
  le32(b, offset + image);
  le32(b, 0);
  le32(b, offset);
  le32(b, 40);
  le32(b, static_cast<std::uint32_t>(width));
  // A positive height declares the rows bottom-up, which is why both writers loop from the last
  // row.
  le32(b, static_cast<std::uint32_t>(height));
  le16(b, 1);
  le16(b, static_cast<std::uint16_t>(bits));
  le32(b, 0);
  le32(b, image);
  le32(b, 2835);
  le32(b, 2835);
  le32(b, static_cast<std::uint32_t>(palette_entries));
  le32(b, 0);
  return b;
}

}  // namespace

Bytes bmp_file(const cv::Mat& rgb) {
  // Rounded up to a multiple of 4: 5 pixels take 15 bytes and are stored as 16.
  const std::size_t rb = (static_cast<std::size_t>(rgb.cols) * 3 + 3) / 4 * 4;
  Bytes b = bmp_header(rgb.cols, rgb.rows, 24, 0, rb);
  for (int y = rgb.rows - 1; y >= 0; --y) {
    std::size_t start = b.size();
    for (int x = 0; x < rgb.cols; ++x) {
      const auto& p = rgb.at<cv::Vec3b>(y, x);
      // BMP stores blue first, so the RGB pixel is written backwards.
      b.push_back(p[2]);
      b.push_back(p[1]);
      b.push_back(p[0]);
    }
    b.resize(start + rb, 0);
  }
  return b;
}

Bytes bmp_indexed(int width, int height, int bits, const std::vector<Rgb>& palette, const Bytes& indices) {
  // 10 pixels take 4 bytes a row at 1 bit and 8 at 4 bits.
  const std::size_t rb = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  Bytes b = bmp_header(width, height, bits, palette.size(), rb);
  for (const Rgb& c : palette) {
    b.push_back(c[2]);
    b.push_back(c[1]);
    b.push_back(c[0]);
    b.push_back(0);
  }
  for (int y = height - 1; y >= 0; --y) {
    Bytes row(rb, 0);
    for (int x = 0; x < width; ++x) {
      const int v = indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
      const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits);
      // The leftmost pixel takes the high bits. At 4 bits, x = 3 starts at bit 12: byte 1, shift
      // 0, the low half. An index must fit in `bits`, or it would spill into its neighbour.
      row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - bits - static_cast<int>(bit % 8)));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

}  // namespace ee::test
