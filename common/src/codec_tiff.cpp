// TIFF decoding and encoding through libtiff, on memory buffers.
#include "codecs.h"

#include "common/errors.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace ee::codecs {
namespace {

// libtiff reports through global handlers; they are silenced once and the
// failure is reported by the call that fails.
void silence_libtiff() {
  // The static initialiser runs once, even with concurrent callers. The handlers are global, so
  // this also silences other users of these libtiff handlers in the process.
  static const bool done = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)done;
}

// The I/O state handed to libtiff as its file handle. A non-null dst selects writing, and the size
// then comes from dst, not from size. Both buffers are borrowed and must outlive the TIFF handle.
struct MemFile {
  const std::uint8_t* src = nullptr;  // reading
  Bytes* dst = nullptr;               // writing
  std::size_t size = 0;
  toff_t pos = 0;
};

// Returns a short count at the end of the data. It also works on dst, so libtiff can read back
// what it has written.
tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  const std::size_t size = f->dst ? f->dst->size() : f->size;
  // A seek may leave pos beyond the end; without this test the subtraction below would wrap.
  if (f->pos >= size) return 0;
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), size - f->pos);
  std::memcpy(buf, (f->dst ? f->dst->data() : f->src) + f->pos, k);
  f->pos += k;
  return static_cast<tsize_t>(k);
}

tsize_t mem_write(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (!f->dst) return 0;
  const std::size_t end = f->pos + static_cast<std::size_t>(n);
  // The buffer grows only when a write passes its end. Writes before that overwrite in place,
  // which libtiff needs to go back and fill in offsets.
  if (end > f->dst->size()) f->dst->resize(end);
  std::memcpy(f->dst->data() + f->pos, buf, static_cast<std::size_t>(n));
  f->pos = end;
  return n;
}

// Does not limit the position to the buffer: mem_read answers 0 beyond the end, and mem_write
// grows the buffer.
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  const std::size_t size = f->dst ? f->dst->size() : f->size;
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : size;
  f->pos = base + off;
  return f->pos;
}

// Nothing to release, as the buffers belong to the caller.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) {
  auto* f = static_cast<MemFile*>(h);
  return f->dst ? f->dst->size() : f->size;
}
// Returning 0 tells libtiff that mapping is unavailable, so it uses mem_read.
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// T must be exactly the type libtiff stores for the tag: TIFFGetField is variadic, so the compiler
// cannot catch a pointer of the wrong size.
template <typename T>
T field_or(TIFF* t, ttag_t tag, T fallback) {
  T v{};
  return TIFFGetField(t, tag, &v) ? v : fallback;
}

// Grey or RGB samples of 8 or 16 bits in strips are read as stored (alpha
// and other extra samples dropped); everything else goes through libtiff's
// RGBA reader, which knows palettes, bilevel, YCbCr, CMYK and tiles.
bool read_direct(TIFF* t, RgbImage& out) {
  const auto bits = field_or<std::uint16_t>(t, TIFFTAG_BITSPERSAMPLE, 1);
  const auto spp = field_or<std::uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  const auto photometric = field_or<std::uint16_t>(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  const auto planar = field_or<std::uint16_t>(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const auto format = field_or<std::uint16_t>(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  // False is returned only before any row is read, so the caller can still start the RGBA reader
  // on the same handle; damage found later throws instead.
  if (TIFFIsTiled(t) || (bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT) return false;
  const bool rgb = photometric == PHOTOMETRIC_RGB && spp >= 3;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK && spp >= 1;
  if (!rgb && !grey) return false;
  const int colours = rgb ? 3 : 1;
  const int bytes = bits / 8;
  const std::size_t line = static_cast<std::size_t>(TIFFScanlineSize(t));
  const std::size_t w = static_cast<std::size_t>(out.cols);
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  // A separate-plane line holds one sample per pixel, a contiguous one all of them: 100 pixels of
  // 8-bit RGBA need 100 or 400 bytes.
  const std::size_t need = separate ? w * static_cast<std::size_t>(bytes) : w * spp * static_cast<std::size_t>(bytes);
  // Keeps the sample() calls below inside buf.
  if (line < need) return false;
  std::vector<std::uint8_t> buf(line);
  // The index counts samples, not bytes. libtiff has already put 16-bit samples into host byte
  // order, so they are copied out natively.
  auto sample = [&](std::size_t i) -> std::uint8_t {
    if (bytes == 1) return buf[i];
    std::uint16_t v;
    std::memcpy(&v, buf.data() + 2 * i, 2);
    return sample16_to_8(v);
  };
  // Separate planes are read one after another, each filling one colour of the whole image; planes
  // beyond the colours are not read. Contiguous data takes a single pass.
  for (int plane = 0; plane < (separate ? colours : 1); ++plane) {
    for (int y = 0; y < out.rows; ++y) {
      if (TIFFReadScanline(t, buf.data(), static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(plane)) < 0)
        throw EngineError("Cannot decode TIFF: damaged image data");
      std::uint8_t* d = out.ptr<std::uint8_t>(y);
      for (std::size_t x = 0; x < w; ++x) {
        if (separate) {
          const std::uint8_t v = sample(x);
          if (grey) {
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
          } else {
            d[3 * x + static_cast<std::size_t>(plane)] = v;
          }
        } else if (grey) {
          // Multiplying by spp steps over the extra samples of each pixel.
          d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = sample(x * spp);
        } else {
          for (std::size_t c = 0; c < 3; ++c) d[3 * x + c] = sample(x * spp + c);
        }
      }
    }
  }
  return true;
}

}  // namespace

RgbImage decode_tiff(Input in) {
  silence_libtiff();
  // Declared before t, so it is still alive when t is destroyed and TIFFClose may use the
  // callbacks.
  MemFile f{in.data, nullptr, in.size, 0};
  TiffPtr t(TIFFClientOpen("image", "rm", &f, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap));
  if (!t) throw EngineError("Cannot decode TIFF: damaged header");
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h))
    throw EngineError("Cannot decode TIFF: no image size");
  check_header_size(w, h);
  RgbImage out(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
  if (read_direct(t.get(), out)) return out;
  // TIFFRGBAImageOK writes its reason here and expects a buffer of 1024 bytes.
  char msg[1024] = "";
  if (!TIFFRGBAImageOK(t.get(), msg)) throw EngineError(std::string("Cannot decode TIFF: ") + msg);
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
  // The orientation is requested explicitly because libtiff's plain RGBA call puts the bottom row
  // first.
  if (!TIFFReadRGBAImageOriented(t.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
    throw EngineError("Cannot decode TIFF: damaged image data");
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* d = out.ptr<std::uint8_t>(static_cast<int>(y));
    const std::uint32_t* s = raster.data() + static_cast<std::size_t>(y) * w;
    for (std::uint32_t x = 0; x < w; ++x) {
      // Each raster element packs four 8-bit samples; the macros extract the colours and the alpha
      // is left behind.
      d[3 * x] = static_cast<std::uint8_t>(TIFFGetR(s[x]));
      d[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(s[x]));
      d[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetB(s[x]));
    }
  }
  return out;
}

// Expects 8-bit grey, RGB or RGBA pixels.
Bytes encode_tiff(const cv::Mat& img) {
  silence_libtiff();
  Bytes out;
  MemFile f{nullptr, &out, 0, 0};
  {
    // The inner scope closes the file before out is returned, while f and out, declared outside
    // it, stay valid for whatever TIFFClose still writes.
    TiffPtr t(TIFFClientOpen("image", "w", &f, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap));
    if (!t) throw EngineError("Cannot start TIFF encoder");
    const int n = img.channels();
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(img.cols));
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(img.rows));
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, n);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, n == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Must be set before the predictor, a tag that libtiff knows only once a codec supporting it
    // is selected.
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (n == 4) {
      // Declares the fourth sample as alpha that has not been multiplied into the colours.
      const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // The default depends on the line size, so width, sample size and sample count have to be set
    // first.
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.get(), 0));
    // The predictor works in place on the row it is given: hand it a copy.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(img.cols) * static_cast<std::size_t>(n));
    for (int y = 0; y < img.rows; ++y) {
      // Copies only the pixels, so any padding between the rows of img stays out of the file.
      std::memcpy(row.data(), img.ptr<std::uint8_t>(y), row.size());
      if (TIFFWriteScanline(t.get(), row.data(), static_cast<std::uint32_t>(y), 0) < 0)
        throw EngineError("TIFF encoding failed");
    }
    // Written explicitly because TIFFClose returns nothing and could not report a failure.
    if (!TIFFWriteDirectory(t.get())) throw EngineError("TIFF encoding failed");
  }
  return out;
}

}  // namespace ee::codecs
