#include "common/image_io.h"

#include "common/errors.h"
#include "common/files.h"
#include "codecs.h"

#include <png.h>

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <csetjmp>
#include <string>

namespace ee {

namespace {

bool starts_with(const std::vector<std::uint8_t>& b, std::initializer_list<int> sig, std::size_t at = 0) {
  if (b.size() < at + sig.size()) return false;
  std::size_t i = at;
  for (int v : sig) {
    if (b[i++] != static_cast<std::uint8_t>(v)) return false;
  }
  return true;
}

}  // namespace

namespace codecs {

std::string size_over_limit(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the limit of " +
         std::to_string(kMaxImagePixels) + " pixels";
}

ImageTooLarge::ImageTooLarge(std::uint64_t w, std::uint64_t h)
    : EngineError("Image too large: " + size_over_limit(w, h)), width(w), height(h) {}

void check_header_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) throw EngineError("Cannot decode image: it declares no pixels");
  // Each side alone within the limit keeps the product far from overflowing.
  if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels)
    throw ImageTooLarge(width, height);
}

}  // namespace codecs

RgbImage decode_image_bytes(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) throw EngineError("Cannot decode image: empty data");
  const codecs::Input in{bytes.data(), bytes.size()};
  // The format is told by the file's first bytes, never by its name.
  if (starts_with(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return codecs::decode_png(in);
  if (starts_with(bytes, {0xFF, 0xD8, 0xFF})) return codecs::decode_jpeg(in);
  if (starts_with(bytes, {'I', 'I', 0x2A, 0}) || starts_with(bytes, {'M', 'M', 0, 0x2A}) ||
      starts_with(bytes, {'I', 'I', 0x2B, 0}) || starts_with(bytes, {'M', 'M', 0, 0x2B}))
    return codecs::decode_tiff(in);
  if (starts_with(bytes, {'R', 'I', 'F', 'F'}) && starts_with(bytes, {'W', 'E', 'B', 'P'}, 8))
    return codecs::decode_webp(in);
  if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' && std::isspace(bytes[2]))
    return codecs::decode_netpbm(in);
  if (starts_with(bytes, {'B', 'M'}) || starts_with(bytes, {'G', 'I', 'F', '8'}) ||
      starts_with(bytes, {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}) ||
      starts_with(bytes, {0xFF, 0x4F, 0xFF, 0x51}))
    return codecs::decode_with_mupdf(in);
  throw EngineError("Cannot decode image: unknown or damaged format");
}

namespace {
std::string size_over_limit_text(const codecs::ImageTooLarge& e) { return codecs::size_over_limit(e.width, e.height); }
}  // namespace

RgbImage decode_image_file(const std::string& path) {
  if (!is_regular_file(path)) throw EngineError("Image file not found: " + path);
  auto bytes = read_file_bytes(path);
  try {
    return decode_image_bytes(bytes);
  } catch (const codecs::ImageTooLarge& e) {
    throw EngineError("Image file too large: " + path + " is " + size_over_limit_text(e));
  } catch (const EngineError&) {
    throw EngineError("Cannot decode image file: " + path);
  }
}

namespace {

struct PngWriteState {
  std::vector<std::uint8_t>* out;
  std::string error;
};

void png_write_cb(png_structp png, png_bytep data, png_size_t len) {
  auto* st = static_cast<PngWriteState*>(png_get_io_ptr(png));
  st->out->insert(st->out->end(), data, data + len);
}

void png_flush_cb(png_structp) {}

void png_error_cb(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngWriteState*>(png_get_error_ptr(png));
  if (st) st->error = msg ? msg : "PNG error";
  png_longjmp(png, 1);
}

void png_warning_cb(png_structp, png_const_charp) {}

}  // namespace

std::vector<std::uint8_t> encode_png(const cv::Mat& img_in, const EncodeOptions& opts) {
  if (img_in.empty()) throw EngineError("Cannot encode an empty image");
  cv::Mat img = img_in;
  if (img.depth() != CV_8U) img_in.convertTo(img, CV_8U);
  int color_type;
  switch (img.channels()) {
    case 1: color_type = PNG_COLOR_TYPE_GRAY; break;
    case 3: color_type = PNG_COLOR_TYPE_RGB; break;
    case 4: color_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default: throw EngineError("Cannot encode an image with " + std::to_string(img.channels()) + " channels");
  }
  // Checked before the encoder exists: a throw past this point would leak it.
  if (opts.dpi && (!(*opts.dpi > 0) || *opts.dpi / 0.0254 > 4294967295.0))
    throw EngineError("Cannot record a resolution of " + std::to_string(*opts.dpi) + " dpi in a PNG");
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(img.total() * img.elemSize()) / 4 + 1024);
  PngWriteState st{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, png_error_cb, png_warning_cb);
  if (!png) throw EngineError("Cannot start PNG encoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw EngineError("Cannot start PNG encoder");
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(img.rows));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw EngineError("PNG encoding failed: " + st.error);
  }
  png_set_write_fn(png, &st, png_write_cb, png_flush_cb);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.cols), static_cast<png_uint_32>(img.rows), 8, color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (opts.dpi) {
    auto ppm = static_cast<png_uint_32>(std::lround(*opts.dpi / 0.0254));
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_set_compression_level(png, opts.smallest ? 9 : 6);
  // Rendered exam pages, scans and crops are mostly flat white with
  // anti-aliased edges: unfiltered rows deflate smaller than libpng's adaptive
  // filter choice (measured 10-15 % on corpus pages and scans) and encode about
  // twice as fast.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < img.rows; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(img.ptr<png_byte>(y));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> encode_image(const cv::Mat& img, const std::string& path_or_ext,
                                       const EncodeOptions& opts) {
  std::string ext = path_or_ext;
  // A bare extension is one dot and a suffix; ".thumb.jpg" is a file name.
  if (ext.empty() || ext[0] != '.' || ext.find_first_of("/\\.", 1) != std::string::npos) {
    ext = file_extension_lower(path_or_ext);
  } else {
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (ext.empty()) throw EngineError("No image format for output without an extension: " + path_or_ext);
  if (ext == ".png") return encode_png(img, opts);

  cv::Mat img8 = img;
  if (img.depth() != CV_8U) img.convertTo(img8, CV_8U);
  if (img8.channels() != 1 && img8.channels() != 3 && img8.channels() != 4)
    throw EngineError("Cannot encode an image with " + std::to_string(img8.channels()) + " channels");
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe") return codecs::encode_jpeg(img8, 75);
  if (ext == ".bmp" || ext == ".dib") return codecs::encode_bmp(img8);
  if (ext == ".tif" || ext == ".tiff") return codecs::encode_tiff(img8);
  // Lossless by default; the smallest setting trades it for lossy quality 100.
  if (ext == ".webp") return codecs::encode_webp(img8, !opts.smallest, 100.0f);
  if (ext == ".pbm") return codecs::encode_netpbm(img8, codecs::Netpbm::kPbm);
  if (ext == ".pgm") return codecs::encode_netpbm(img8, codecs::Netpbm::kPgm);
  if (ext == ".ppm") return codecs::encode_netpbm(img8, codecs::Netpbm::kPpm);
  if (ext == ".pnm") return codecs::encode_netpbm(img8, codecs::Netpbm::kAny);
  if (ext == ".pam") return codecs::encode_netpbm(img8, codecs::Netpbm::kPam);
  throw EngineError("Unknown image format for extension " + ext);
}

void write_image_file(const std::string& path, const cv::Mat& img, const EncodeOptions& opts, bool create_dirs) {
  auto bytes = encode_image(img, path, opts);
  if (create_dirs) make_parent_dirs(path);
  atomic_write_file(path, bytes);
}

}  // namespace ee
