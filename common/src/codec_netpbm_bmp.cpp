// Netpbm (PBM, PGM, PPM, PAM) reading and writing, and BMP writing. These
// formats are a header and raw rows; MuPDF reads them too, but returns
// alpha premultiplied, and no library at hand writes BMP or thresholded PBM.
#include "codecs.h"

#include "common/errors.h"

#include <opencv2/imgproc.hpp>

#include <cctype>
#include <cstring>
#include <string>

namespace ee::codecs {
namespace {

// A read position over borrowed bytes. Header steps in decode_netpbm advance pos without a bounds
// check, so pos can end up beyond in.size; done() therefore tests with >= and the callers clamp
// pos before subtracting it.
struct Cursor {
  Input in;
  std::size_t pos = 0;

  bool done() const { return pos >= in.size; }
  // Gives -1 at the end of the input, a value no byte has.
  int peek() const { return done() ? -1 : in.data[pos]; }
  // White space and comments between header tokens.
  void skip_space() {
    while (!done()) {
      if (peek() == '#') {
        while (!done() && peek() != '\n' && peek() != '\r') ++pos;
      } else if (std::isspace(peek())) {
        ++pos;
      } else {
        break;
      }
    }
  }
  // Reads a decimal number and stops on the first non-digit, leaving that byte unread.
  std::uint64_t number() {
    skip_space();
    if (done() || !std::isdigit(peek())) throw EngineError("Cannot decode Netpbm image: damaged header");
    std::uint64_t v = 0;
    while (!done() && std::isdigit(peek())) {
      v = v * 10 + static_cast<std::uint64_t>(peek() - '0');
      // Testing after every digit keeps v within 32 bits before the next multiplication, so the
      // 64-bit arithmetic cannot overflow however many digits follow.
      if (v > 0xFFFFFFFFull) throw EngineError("Cannot decode Netpbm image: damaged header");
      ++pos;
    }
    return v;
  }
  // The result is empty only at the end of the input, because skip_space() otherwise stops on a
  // byte that belongs to the token. The PAM header loop relies on this to detect a missing ENDHDR.
  std::string token() {
    skip_space();
    std::string s;
    while (!done() && !std::isspace(peek())) s += static_cast<char>(in.data[pos++]);
    return s;
  }
};

[[noreturn]] void truncated() { throw EngineError("Cannot decode Netpbm image: file ends inside the image data"); }

}  // namespace

RgbImage decode_netpbm(Input in) {
  Cursor c{in};
  if (in.size < 2 || in.data[0] != 'P') throw EngineError("Cannot decode Netpbm image: damaged header");
  // A character other than a digit gives a value outside 1 to 7 and ends in the "unknown kind"
  // error.
  const int kind = in.data[1] - '0';
  c.pos = 2;
  // Bitmaps (kinds 1 and 4) carry no maxval field, so the initial 1 stays and passes the range
  // check below.
  std::uint64_t w = 0, h = 0, maxval = 1;
  int depth = 1;
  if (kind == 7) {
    // PAM headers are key and value pairs, accepted here in any order until ENDHDR.
    for (;;) {
      const std::string key = c.token();
      if (key.empty()) throw EngineError("Cannot decode Netpbm image: damaged header");
      if (key == "ENDHDR") break;
      if (key == "WIDTH") w = c.number();
      else if (key == "HEIGHT") h = c.number();
      else if (key == "DEPTH") depth = static_cast<int>(std::min<std::uint64_t>(c.number(), 16));
      else if (key == "MAXVAL") maxval = c.number();
      else {
        while (!c.done() && c.peek() != '\n') ++c.pos;  // TUPLTYPE and others
      }
    }
    // With a depth of 0 the sample loop would not run and px would be copied without being set.
    if (depth < 1) throw EngineError("Cannot decode Netpbm image: damaged header");
  } else if (kind >= 1 && kind <= 6) {
    w = c.number();
    h = c.number();
    if (kind != 1 && kind != 4) maxval = c.number();
    depth = (kind == 3 || kind == 6) ? 3 : 1;
  } else {
    throw EngineError("Cannot decode Netpbm image: unknown kind P" + std::to_string(kind));
  }
  // The lower bound keeps scale() from dividing by zero; the upper one guarantees that a sample
  // fits in two bytes.
  if (maxval < 1 || maxval > 65535) throw EngineError("Cannot decode Netpbm image: damaged header");
  // Must come before the casts to int and the allocation of the image.
  check_header_size(w, h);
  const bool ascii = kind >= 1 && kind <= 3;
  const bool bits = kind == 1 || kind == 4;
  // One white-space byte ends a binary header.
  if (!ascii && kind != 7) ++c.pos;
  // The cursor stands just after the word ENDHDR; the pixels start after the newline that ends
  // that line.
  if (kind == 7) {
    while (!c.done() && c.peek() != '\n') ++c.pos;
    ++c.pos;
  }
  RgbImage out(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
  // Depths 1 and 2 are shown as grey from their first sample, and depths from 3 up use the first
  // three.
  const int colours = depth >= 3 ? 3 : 1;
  const int bytes = maxval > 255 ? 2 : 1;
  // Maps 0..maxval to 0..255, rounding to nearest: with maxval 4, a sample of 1 gives (510 + 4) /
  // 8 = 64, for an exact 63.75.
  auto scale = [maxval](std::uint64_t v) -> std::uint8_t {
    // A sample above maxval would otherwise scale past 255 and wrap in the cast.
    if (v > maxval) v = maxval;
    return static_cast<std::uint8_t>((v * 255 * 2 + maxval) / (2 * maxval));  // rounded
  };
  for (int y = 0; y < out.rows; ++y) {
    std::uint8_t* d = out.ptr<std::uint8_t>(y);
    if (kind == 4) {
      // Each row starts on a new byte: a width of 10 takes 2 bytes, the last 6 bits unused.
      const std::size_t rb = (w + 7) / 8;
      // Clamping pos to the size keeps the unsigned subtraction from wrapping when the cursor is
      // already past the end.
      if (in.size - std::min(in.size, c.pos) < rb) truncated();
      for (std::size_t x = 0; x < w; ++x) {
        // The leftmost pixel is in the highest bit: x = 10 reads byte 1, shifted right by 5.
        const bool black = (in.data[c.pos + x / 8] >> (7 - x % 8)) & 1;
        d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = black ? 0 : 255;
      }
      c.pos += rb;
      continue;
    }
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t px[3];
      for (int k = 0; k < depth; ++k) {
        std::uint64_t v;
        if (ascii) {
          if (bits) {
            c.skip_space();
            if (c.done()) truncated();
            // Takes one character per pixel, since plain bitmaps may write their digits without
            // spaces; number() would read "0110" as one value.
            v = c.in.data[c.pos++] == '1' ? 1 : 0;
          } else {
            c.skip_space();
            // Checked before number() so that a short file is reported as truncated and not as a
            // damaged header.
            if (c.done()) truncated();
            v = c.number();
          }
        } else {
          if (in.size - std::min(in.size, c.pos) < static_cast<std::size_t>(bytes)) truncated();
          // Two-byte samples are stored high byte first.
          v = bytes == 1 ? in.data[c.pos] : (static_cast<unsigned>(in.data[c.pos]) << 8) | in.data[c.pos + 1];
          c.pos += static_cast<std::size_t>(bytes);
        }
        // Samples past the colours, such as alpha, are still read to keep the cursor in step, then
        // ignored. In a bitmap 1 means black, hence the inversion.
        if (k < colours) px[k] = bits ? (v ? 0 : 255) : scale(v);
      }
      if (colours == 1) px[1] = px[2] = px[0];
      std::memcpy(d + 3 * x, px, 3);
    }
  }
  return out;
}

// Expects 8-bit samples in RGB or RGBA order. Only PAM keeps alpha; kAny chooses P5 or P6 from the
// channel count.
Bytes encode_netpbm(const cv::Mat& img, Netpbm kind) {
  const int n = img.channels();
  if ((kind == Netpbm::kPbm || kind == Netpbm::kPgm) && n != 1)
    throw EngineError(std::string("A ") + (kind == Netpbm::kPbm ? "PBM" : "PGM") + " file holds only a grey image");
  // Shares pixels with img at first. The conversions change the channel count, so cvtColor gives
  // src a new buffer and leaves img untouched.
  cv::Mat src = img;
  if (kind != Netpbm::kPam && n == 4) cv::cvtColor(img, src, cv::COLOR_RGBA2RGB);
  const int channels = src.channels();
  std::string header;
  const std::string size = std::to_string(src.cols) + " " + std::to_string(src.rows);
  switch (kind) {
    case Netpbm::kPbm: header = "P4\n" + size + "\n"; break;
    case Netpbm::kPgm: header = "P5\n" + size + "\n255\n"; break;
    case Netpbm::kPpm:
      if (channels == 1) cv::cvtColor(img, src, cv::COLOR_GRAY2RGB);
      header = "P6\n" + size + "\n255\n";
      break;
    case Netpbm::kAny: header = std::string(channels == 1 ? "P5\n" : "P6\n") + size + "\n255\n"; break;
    case Netpbm::kPam:
      header = "P7\nWIDTH " + std::to_string(src.cols) + "\nHEIGHT " + std::to_string(src.rows) + "\nDEPTH " +
               std::to_string(channels) + "\nMAXVAL 255\nTUPLTYPE " +
               (channels == 1 ? "GRAYSCALE" : channels == 3 ? "RGB" : "RGB_ALPHA") + "\nENDHDR\n";
      break;
  }
  Bytes out(header.begin(), header.end());
  // Asks src again instead of using channels, because the PPM case may have widened a grey image
  // to three channels since that was taken.
  const std::size_t row = static_cast<std::size_t>(src.cols) * static_cast<std::size_t>(src.channels());
  for (int y = 0; y < src.rows; ++y) {
    const std::uint8_t* s = src.ptr<std::uint8_t>(y);
    if (kind == Netpbm::kPbm) {
      // Only black (0) is ink in a bitmap.
      Bytes bitsrow((static_cast<std::size_t>(src.cols) + 7) / 8, 0);
      for (int x = 0; x < src.cols; ++x)
        if (s[x] == 0) bitsrow[static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      out.insert(out.end(), bitsrow.begin(), bitsrow.end());
    } else {
      out.insert(out.end(), s, s + row);
    }
  }
  return out;
}

Bytes encode_bmp(const cv::Mat& img) {
  // 24-bit colour, or 8-bit with a grey palette for a grey image; alpha
  // dropped. Rows bottom-up, padded to 4 bytes.
  const bool grey = img.channels() == 1;
  const std::size_t bpp = grey ? 1 : 3;
  // Rounds up to a multiple of 4: five RGB pixels are 15 bytes, stored as 16.
  const std::size_t row = (static_cast<std::size_t>(img.cols) * bpp + 3) / 4 * 4;
  const std::size_t palette = grey ? 256 * 4 : 0;
  const std::size_t offset = 14 + 40 + palette;
  const std::size_t total = offset + row * static_cast<std::size_t>(img.rows);
  // The file size goes into a 4-byte field.
  if (total > 0xFFFFFFFFull) throw EngineError("Image too large for a BMP file");
  Bytes b;
  b.reserve(total);
  // Appends the low n bytes of v, lowest first. The grey pixel offset 14 + 40 + 1024 = 1078
  // (0x436) becomes 36 04 00 00.
  auto le = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  b.push_back('B');
  b.push_back('M');
  le(total, 4);
  le(0, 4);
  le(offset, 4);
  le(40, 4);
  le(static_cast<std::uint64_t>(img.cols), 4);
  // A positive height declares bottom-up rows, so it must agree with the descending row loop
  // below.
  le(static_cast<std::uint64_t>(img.rows), 4);
  le(1, 2);
  le(bpp * 8, 2);
  le(0, 4);
  le(row * static_cast<std::size_t>(img.rows), 4);
  le(0, 4);
  le(0, 4);
  le(grey ? 256 : 0, 4);
  le(0, 4);
  // Palette entry i is grey level i, which lets the pixel bytes be written unchanged as indices.
  for (std::size_t i = 0; grey && i < 256; ++i) {
    b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(static_cast<std::uint8_t>(i));
    b.push_back(0);
  }
  const int n = img.channels();
  for (int y = img.rows - 1; y >= 0; --y) {
    const std::uint8_t* s = img.ptr<std::uint8_t>(y);
    const std::size_t start = b.size();
    for (int x = 0; x < img.cols; ++x) {
      if (grey) {
        b.push_back(s[x]);
      } else {
        // BMP stores blue, green, red; stepping by n skips alpha where there is one.
        b.push_back(s[n * x + 2]);
        b.push_back(s[n * x + 1]);
        b.push_back(s[n * x]);
      }
    }
    b.resize(start + row, 0);
  }
  return b;
}

}  // namespace ee::codecs
