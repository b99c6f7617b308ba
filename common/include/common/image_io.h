#pragma once
// Image files: decoding to RgbImage and encoding by the output extension.
//
// Paths are UTF-8. Files are read into memory and decoded from those bytes (no
// decoder opens a path), so non-ASCII paths work on every platform. The format
// is told by the file's first bytes: PNG (libpng), JPEG (libjpeg), TIFF
// (libtiff), WebP (libwebp), PBM/PGM/PPM/PAM, and BMP, GIF, JPEG 2000
// (MuPDF's loaders, installed by the program: see set_image_loader). EXIF
// orientation is ignored; 16-bit samples are divided by 257 and rounded; alpha
// is dropped, not composited.
#include "common/errors.h"
#include "common/image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ee {

// The most pixels a decoded image may have (a 600 DPI A3 page is 70 million).
// A file whose header declares more is refused before any pixel buffer is
// made, whatever its format.
inline constexpr std::uint64_t kMaxImagePixels = 120'000'000;

// A header that declares more than kMaxImagePixels.
struct ImageTooLarge : EngineError {
  ImageTooLarge(std::uint64_t w, std::uint64_t h);
  std::uint64_t width, height;
};

// Throws ImageTooLarge when a header declares more pixels than the engine
// holds, EngineError when it declares none; every decoder calls it before it
// allocates pixels.
void check_image_header_size(std::uint64_t width, std::uint64_t height);

// BMP, GIF and JPEG 2000 are decoded by MuPDF's image loaders, which belong
// with the page model (pdf_splitter/image_loaders.h installs them): this
// library does not link MuPDF. A loader takes the whole file and throws
// EngineError (ImageTooLarge for a declared size over the limit). Until one is
// installed such files are refused. Installing is meant for program start;
// reading the loader is safe from any thread.
using ImageLoader = RgbImage (*)(const std::uint8_t* data, std::size_t size);
void set_image_loader(ImageLoader loader);

struct EncodeOptions {
  // Resolution recorded in a PNG (pHYs, pixels per metre = dpi / 0.0254
  // rounded); absent records none.
  std::optional<double> dpi{};
  // The encoder's strongest compression setting (for PNG, the stronger of the
  // two deflate levels used; see image_io.cpp).
  bool smallest = false;
};

// Decodes a raster file of any format above into an 8-bit RgbImage.
// Throws EngineError when the file is missing, cannot be decoded, or declares
// more than kMaxImagePixels (the message names the size and the limit).
RgbImage decode_image_file(const std::string& path);

// Decodes an in-memory encoded image (PNG, JPEG, ...) into an 8-bit RgbImage.
RgbImage decode_image_bytes(const std::vector<std::uint8_t>& bytes);

// Encodes by the extension of `path_or_ext` (".png", "x.jpg", ...): PNG (with
// options), JPEG (.jpg .jpeg .jpe) at quality 75, BMP (.bmp .dib), TIFF (.tif
// .tiff, LZW), WebP (lossless; lossy quality 100 with `smallest`), PPM, PNM,
// PAM, and PGM / PBM for grey images (a PBM pixel is black only at 0).
// Accepts RgbImage (3 channels, RGB order), RGBA (4 channels) or gray.
// Throws EngineError for an extension with no known format.
std::vector<std::uint8_t> encode_image(const cv::Mat& img, const std::string& path_or_ext,
                                       const EncodeOptions& opts = {});

// PNG encoding through libpng: 8-bit gray, RGB or RGBA rows as given.
std::vector<std::uint8_t> encode_png(const cv::Mat& img, const EncodeOptions& opts = {});

// Encodes by extension and writes the bytes to `path` (the directory must exist
// unless create_dirs is set, which creates all missing parents first). The
// image is encoded first and the file replaced in one step, so an existing file
// (often the input itself) is never left half-written.
void write_image_file(const std::string& path, const cv::Mat& img,
                      const EncodeOptions& opts = {}, bool create_dirs = false);

}  // namespace ee
