// JPEG decoding and encoding through libjpeg(-turbo).
#include "codecs.h"

#include "common/errors.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <string>

namespace ee::codecs {
namespace {

struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (a file cut short, corrupt data in a segment) are not printed: the
// decoder goes on as far as it can, as image viewers do.
void quiet(j_common_ptr) {}

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

struct Compressor {
  jpeg_compress_struct cinfo{};
  unsigned char* mem = nullptr;
  ~Compressor() {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
  }
};

}  // namespace

RgbImage decode_jpeg(Input in) {
  Decompressor d;
  ErrorMgr err{};
  d.cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = error_exit;
  err.pub.output_message = quiet;
  RgbImage out;
  if (setjmp(err.jump)) throw EngineError(std::string("Cannot decode JPEG: ") + err.message);
  jpeg_create_decompress(&d.cinfo);
  jpeg_mem_src(&d.cinfo, in.data, static_cast<unsigned long>(in.size));
  jpeg_read_header(&d.cinfo, TRUE);
  // Refused outside any libjpeg callback, before a row is allocated.
  check_header_size(d.cinfo.image_width, d.cinfo.image_height);
  const int comps = d.cinfo.num_components;
  if (comps == 4) {
    d.cinfo.out_color_space = JCS_CMYK;
  } else if (comps == 1) {
    d.cinfo.out_color_space = JCS_GRAYSCALE;
  } else {
    d.cinfo.out_color_space = JCS_RGB;
  }
  jpeg_start_decompress(&d.cinfo);
  out.create(static_cast<int>(d.cinfo.output_height), static_cast<int>(d.cinfo.output_width), CV_8UC3);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(out.cols) * 4);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    const int y = static_cast<int>(d.cinfo.output_scanline);
    std::uint8_t* dst = out.ptr<std::uint8_t>(y);
    JSAMPROW rp = comps == 3 ? dst : row.data();
    if (jpeg_read_scanlines(&d.cinfo, &rp, 1) != 1) break;
    if (comps == 1) {
      for (int x = 0; x < out.cols; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = row[static_cast<std::size_t>(x)];
    } else if (comps == 4) {
      // Adobe CMYK JPEGs store inverted inks: each ink is scaled by the black.
      for (int x = 0; x < out.cols; ++x) {
        const int c = row[4 * x], m = row[4 * x + 1], yl = row[4 * x + 2], k = row[4 * x + 3];
        dst[3 * x] = static_cast<std::uint8_t>(k - ((255 - c) * k >> 8));
        dst[3 * x + 1] = static_cast<std::uint8_t>(k - ((255 - m) * k >> 8));
        dst[3 * x + 2] = static_cast<std::uint8_t>(k - ((255 - yl) * k >> 8));
      }
    }
  }
  // Rows a file cut short never reached stay as libjpeg left them; finishing
  // is not needed for the pixels and would fail on such files.
  jpeg_abort_decompress(&d.cinfo);
  return out;
}

Bytes encode_jpeg(const cv::Mat& img, int quality) {
  Compressor c;
  ErrorMgr err{};
  c.cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = error_exit;
  err.pub.output_message = quiet;
  std::vector<JSAMPLE> row(static_cast<std::size_t>(img.cols) * 3);
  unsigned long size = 0;
  if (setjmp(err.jump)) throw EngineError(std::string("JPEG encoding failed: ") + err.message);
  jpeg_create_compress(&c.cinfo);
  jpeg_mem_dest(&c.cinfo, &c.mem, &size);
  c.cinfo.image_width = static_cast<JDIMENSION>(img.cols);
  c.cinfo.image_height = static_cast<JDIMENSION>(img.rows);
  const bool grey = img.channels() == 1;
  c.cinfo.input_components = grey ? 1 : 3;
  c.cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c.cinfo);
  jpeg_set_quality(&c.cinfo, quality, TRUE);
  jpeg_start_compress(&c.cinfo, TRUE);
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    const std::uint8_t* src = img.ptr<std::uint8_t>(static_cast<int>(c.cinfo.next_scanline));
    JSAMPROW rp = const_cast<JSAMPROW>(src);
    if (img.channels() == 4) {  // alpha dropped: JPEG has none
      for (int x = 0; x < img.cols; ++x)
        for (int k = 0; k < 3; ++k) row[static_cast<std::size_t>(3 * x + k)] = src[4 * x + k];
      rp = row.data();
    }
    jpeg_write_scanlines(&c.cinfo, &rp, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  return Bytes(c.mem, c.mem + size);
}

}  // namespace ee::codecs
