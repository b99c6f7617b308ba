#include "common/image_io.h"

#include "common/deflate.h"
#include "common/errors.h"
#include "common/files.h"
#include "codecs.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <cstring>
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

}  // namespace codecs

ImageTooLarge::ImageTooLarge(std::uint64_t w, std::uint64_t h)
    : EngineError("Image too large: " + codecs::size_over_limit(w, h)), width(w), height(h) {}

void check_image_header_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) throw EngineError("Cannot decode image: it declares no pixels");
  // Each side alone within the limit keeps the product far from overflowing.
  if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels)
    throw ImageTooLarge(width, height);
}

namespace {

constinit std::atomic<ImageLoader> g_image_loader{nullptr};

}  // namespace

void set_image_loader(ImageLoader loader) { g_image_loader.store(loader, std::memory_order_release); }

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
      starts_with(bytes, {0xFF, 0x4F, 0xFF, 0x51})) {
    const ImageLoader loader = g_image_loader.load(std::memory_order_acquire);
    if (!loader) throw EngineError("Cannot decode image: no decoder for BMP, GIF or JPEG 2000 is installed");
    return loader(in.data, in.size);
  }
  throw EngineError("Cannot decode image: unknown or damaged format");
}

namespace {
std::string size_over_limit_text(const ImageTooLarge& e) { return codecs::size_over_limit(e.width, e.height); }
}  // namespace

RgbImage decode_image_file(const std::string& path) {
  if (!path_exists(path)) throw EngineError("Image file not found: " + path);
  auto bytes = read_file_bytes(path, kImageFileLimit);
  try {
    return decode_image_bytes(bytes);
  } catch (const ImageTooLarge& e) {
    throw EngineError("Image file too large: " + path + " is " + size_over_limit_text(e));
  } catch (const EngineError&) {
    throw EngineError("Cannot decode image file: " + path);
  }
}

namespace {

// Deflate levels of libdeflate for the two PNG settings. Measured on corpus
// pages, column images and 600 DPI crops (bench_png_deflate, bench/RESULTS.md):
// level 6 is the strongest worth its time, 0.6 % smaller than zlib 9 in total
// at an eighth of its processor time (levels 7-9 come out larger and slower;
// 10-12 are 11-15 % smaller but slower than zlib 9 itself); level 5 is 5 %
// smaller than zlib 6 at half its time. In total, not file by file: some
// text-heavy 600 DPI crops come out up to 8 % larger than zlib 9 would make
// them, which only level 10 and up avoid, at four times a crop's whole
// processor time.
constexpr int kPngLevelDefault = 5;
constexpr int kPngLevelSmallest = 6;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Appends one chunk: length, type, data, CRC-32 of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t len) {
  put_u32(out, static_cast<std::uint32_t>(len));
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (len) out.insert(out.end(), data, data + len);
  put_u32(out, static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + at, len + 4)));
}

}  // namespace

std::vector<std::uint8_t> encode_png(const cv::Mat& img_in, const EncodeOptions& opts) {
  if (img_in.empty()) throw EngineError("Cannot encode an empty image");
  cv::Mat img = img_in;
  if (img.depth() != CV_8U) img_in.convertTo(img, CV_8U);
  std::uint8_t color_type;
  switch (img.channels()) {
    case 1: color_type = 0; break;  // grey
    case 3: color_type = 2; break;  // RGB
    case 4: color_type = 6; break;  // RGB with alpha
    default: throw EngineError("Cannot encode an image with " + std::to_string(img.channels()) + " channels");
  }
  if (opts.dpi && (!(*opts.dpi > 0) || *opts.dpi / 0.0254 > 4294967295.0))
    throw EngineError("Cannot record a resolution of " + std::to_string(*opts.dpi) + " dpi in a PNG");
  if (static_cast<std::uint64_t>(img.cols) > 0x7FFFFFFF || static_cast<std::uint64_t>(img.rows) > 0x7FFFFFFF)
    throw EngineError("Cannot encode an image this large as PNG");

  // Rendered exam pages, scans and crops are mostly flat white with
  // anti-aliased edges: unfiltered rows deflate smaller than adaptive filters
  // (measured 10-15 % on corpus pages and scans) and encode faster.
  const std::size_t row_bytes = static_cast<std::size_t>(img.cols) * img.elemSize();
  std::vector<std::uint8_t> rows((row_bytes + 1) * static_cast<std::size_t>(img.rows));
  for (int y = 0; y < img.rows; ++y) {
    std::uint8_t* d = rows.data() + (row_bytes + 1) * static_cast<std::size_t>(y);
    d[0] = 0;  // filter type None
    std::memcpy(d + 1, img.ptr<std::uint8_t>(y), row_bytes);
  }
  const std::vector<std::uint8_t> z =
      zlib_deflate(rows.data(), rows.size(), opts.smallest ? kPngLevelSmallest : kPngLevelDefault);
  const std::size_t z_len = z.size();
  rows = {};

  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> out(kSignature, kSignature + 8);
  out.reserve(z_len + 128);
  std::vector<std::uint8_t> ihdr;
  put_u32(ihdr, static_cast<std::uint32_t>(img.cols));
  put_u32(ihdr, static_cast<std::uint32_t>(img.rows));
  // Depth 8, the colour type, deflate, adaptive filtering, no interlace.
  for (std::uint8_t b : {std::uint8_t{8}, color_type, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}})
    ihdr.push_back(b);
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
  if (opts.dpi) {
    const auto ppm = static_cast<std::uint32_t>(std::lround(*opts.dpi / 0.0254));
    std::vector<std::uint8_t> phys;
    put_u32(phys, ppm);
    put_u32(phys, ppm);
    phys.push_back(1);  // unit: metre
    put_chunk(out, "pHYs", phys.data(), phys.size());
  }
  // Image data in chunks of at most 1 MB, well inside a chunk's length field.
  constexpr std::size_t kIdatMax = std::size_t{1} << 20;
  for (std::size_t at = 0; at < z_len; at += kIdatMax)
    put_chunk(out, "IDAT", z.data() + at, std::min(kIdatMax, z_len - at));
  put_chunk(out, "IEND", nullptr, 0);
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
