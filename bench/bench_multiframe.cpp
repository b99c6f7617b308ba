// Decoding images of many frames: a GIF of N frames and a TIFF of N pages,
// each frame a 1000 x 1000 grey picture, against the same file with one
// frame. The engine uses the first frame only, so the cost should not grow
// with N.
//
//   bench_multiframe [--write DIR] [benchmark options]
//
// With --write it also writes gif_1.gif, gif_1000.gif, tiff_1.tif and
// tiff_1000.tif into DIR (bench/run times `autocrop` on them) and exits.
#include "common/files.h"
#include "common/image_io.h"
#include "pdf_splitter/image_loaders.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kSide = 1000;

// LZW codes of `n` pixels of palette index 1 at a fixed 9-bit width. After
// each clear code the run goes out as the codes 1, 258, 259, ... of 1, 2, 3,
// ... pixels (each new code is the last one plus a pixel), and a clear comes
// again before the table would need 10-bit codes: a frame of a million pixels
// takes about nine kilobytes.
Bytes lzw_constant(std::size_t n) {
  Bytes data;
  std::uint32_t acc = 0;
  int nbits = 0;
  auto emit = [&](int code) {
    acc |= static_cast<std::uint32_t>(code) << nbits;
    nbits += 9;
    while (nbits >= 8) {
      data.push_back(static_cast<std::uint8_t>(acc & 0xFF));
      acc >>= 8;
      nbits -= 8;
    }
  };
  std::size_t left = n;
  while (left > 0) {
    emit(256);
    emit(1);
    --left;
    std::size_t len = 2;
    for (int code = 258; code < 508 && left >= len; ++code, ++len) {
      emit(code);
      left -= len;
    }
  }
  emit(257);
  if (nbits > 0) data.push_back(static_cast<std::uint8_t>(acc & 0xFF));
  return data;
}

Bytes gif_frames(int frames) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  auto u16 = [&](int v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  u16(kSide);
  u16(kSide);
  b.push_back(0xF7);  // a global table of 256 colours
  b.push_back(0);
  b.push_back(0);
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t v = i == 1 ? 60 : 255;
    b.insert(b.end(), {v, v, v});
  }
  Bytes data;
  for (int f = 0; f < frames; ++f) {
    b.push_back(0x2C);
    u16(0);
    u16(0);
    u16(kSide);
    u16(kSide);
    b.push_back(0);
    b.push_back(8);
    if (data.empty()) data = lzw_constant(static_cast<std::size_t>(kSide) * kSide);
    for (std::size_t i = 0; i < data.size(); i += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - i);
      b.push_back(static_cast<std::uint8_t>(n));
      b.insert(b.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    b.push_back(0);
  }
  b.push_back(0x3B);
  return b;
}

// libtiff writes to a file; the bytes are read back.
Bytes tiff_pages(int pages) {
  const std::string path = "/tmp/bench_multiframe_" + std::to_string(pages) + ".tif";
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "w");
  std::vector<std::uint8_t> row(kSide, 60);
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(kSide));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(kSide));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(kSide));
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(p), static_cast<std::uint16_t>(pages));
    for (int y = 0; y < kSide; ++y) TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  Bytes b = ee::read_file_bytes(path);
  std::remove(path.c_str());
  return b;
}

void BM_Decode(benchmark::State& state, bool gif) {
  const int frames = static_cast<int>(state.range(0));
  const Bytes file = gif ? gif_frames(frames) : tiff_pages(frames);
  ee::RgbImage img;
  for (auto _ : state) {
    img = ee::decode_image_bytes(file);
    benchmark::DoNotOptimize(img.data);
  }
  state.SetLabel(std::to_string(frames) + (gif ? " frames, " : " pages, ") + std::to_string(file.size() / 1024) +
                 " KB, " + std::to_string(img.cols) + " x " + std::to_string(img.rows));
}
BENCHMARK_CAPTURE(BM_Decode, gif, true)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, tiff, false)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ee::install_mupdf_image_loaders();
  if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) {
    const std::string dir = argv[2];
    ee::make_dirs(dir);
    for (int n : {1, 1000}) {
      ee::write_file_bytes(ee::path_join(dir, "gif_" + std::to_string(n) + ".gif"), gif_frames(n));
      ee::write_file_bytes(ee::path_join(dir, "tiff_" + std::to_string(n) + ".tif"), tiff_pages(n));
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
