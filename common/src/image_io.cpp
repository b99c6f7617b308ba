#include "common/image_io.h"

#include "common/errors.h"
#include "common/files.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <string>

namespace ee {

RgbImage decode_image_bytes(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) throw EngineError("Cannot decode image: empty data");
  cv::Mat decoded;
  try {
    decoded = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1,
                                   const_cast<std::uint8_t*>(bytes.data())),
                           cv::IMREAD_UNCHANGED | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception& e) {
    throw EngineError(std::string("Cannot decode image: ") + e.what());
  }
  if (decoded.empty()) throw EngineError("Cannot decode image: unknown or damaged format");
  return to_rgb_from_decoded(decoded);
}

RgbImage decode_image_file(const std::string& path) {
  if (!is_regular_file(path)) throw EngineError("Image file not found: " + path);
  auto bytes = read_file_bytes(path);
  try {
    return decode_image_bytes(bytes);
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

  // OpenCV encoders expect BGR / BGRA order.
  cv::Mat bgr;
  if (img.channels() == 3) {
    cv::cvtColor(img, bgr, cv::COLOR_RGB2BGR);
  } else if (img.channels() == 4) {
    cv::cvtColor(img, bgr, cv::COLOR_RGBA2BGRA);
  } else {
    bgr = img;
  }
  std::vector<int> params;
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe") {
    params = {cv::IMWRITE_JPEG_QUALITY, 75};
    if (bgr.channels() == 4) cv::cvtColor(bgr, bgr, cv::COLOR_BGRA2BGR);
  } else if (ext == ".webp" && opts.smallest) {
    params = {cv::IMWRITE_WEBP_QUALITY, 100};
  }
  std::vector<std::uint8_t> out;
  bool ok = false;
  try {
    if (!cv::haveImageWriter("x" + ext)) throw EngineError("Unknown image format for extension " + ext);
    ok = cv::imencode(ext, bgr, out, params);
  } catch (const cv::Exception& e) {
    throw EngineError("Cannot encode image as " + ext + ": " + e.what());
  }
  if (!ok) throw EngineError("Cannot encode image as " + ext);
  return out;
}

void write_image_file(const std::string& path, const cv::Mat& img, const EncodeOptions& opts, bool create_dirs) {
  auto bytes = encode_image(img, path, opts);
  if (create_dirs) make_parent_dirs(path);
  atomic_write_file(path, bytes);
}

}  // namespace ee
