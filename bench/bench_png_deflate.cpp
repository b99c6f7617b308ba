// PNG deflate comparison: for each PNG given, the unfiltered rows the encoder
// deflates, compressed by zlib (levels 6 and 9) and by libdeflate (levels
// 1-12) in one stream, and by the engine's own writer (libdeflate 5, 6 and
// 10-12 in pieces of at least --piece bytes, on the worker threads), with the
// output size and the processor time of the fastest of a few runs. Prints one
// line per image and the totals, and flags every image where a libdeflate
// level comes out larger than zlib 9.
//
//   bench_png_deflate [--runs N] [--piece BYTES] [--max-level L] file.png ...
#include "common/deflate.h"
#include "common/image_io.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Processor time of the whole process, so the pieces deflated on worker
// threads count in full.
double clock_ms(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double cpu_ms() { return clock_ms(CLOCK_PROCESS_CPUTIME_ID); }
double wall_ms() { return clock_ms(CLOCK_MONOTONIC); }

std::vector<std::uint8_t> unfiltered_rows(const cv::Mat& img) {
  const std::size_t row = static_cast<std::size_t>(img.cols) * img.elemSize();
  std::vector<std::uint8_t> raw;
  raw.reserve((row + 1) * img.rows);
  for (int y = 0; y < img.rows; ++y) {
    raw.push_back(0);
    const auto* p = img.ptr<std::uint8_t>(y);
    raw.insert(raw.end(), p, p + row);
  }
  return raw;
}

std::size_t zlib_size(const std::vector<std::uint8_t>& raw, int level) {
  uLongf n = compressBound(raw.size());
  std::vector<std::uint8_t> out(n);
  if (compress2(out.data(), &n, raw.data(), raw.size(), level) != Z_OK) return 0;
  return n;
}

std::size_t deflate_size(const std::vector<std::uint8_t>& raw, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(c, raw.size()));
  const std::size_t n = libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  return n;
}

enum class Kind { zlib, libdeflate, pieces };

struct Encoder {
  std::string name;
  Kind kind;
  int level;
  std::size_t total_bytes = 0;
  double total_ms = 0;
  double total_wall_ms = 0;
  int larger_than_z9 = 0;
  double worst = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 2, max_level = 12;
  std::size_t piece = ee::kDeflatePieceMin;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--piece") == 0 && i + 1 < argc) {
      piece = static_cast<std::size_t>(std::max(1LL, std::atoll(argv[++i])));
    } else if (std::strcmp(argv[i], "--max-level") == 0 && i + 1 < argc) {
      max_level = std::clamp(std::atoi(argv[++i]), 1, 12);
    } else {
      files.emplace_back(argv[i]);
    }
  }
  std::vector<Encoder> encs = {{"zlib 6", Kind::zlib, 6}, {"zlib 9", Kind::zlib, 9}};
  for (int l = 1; l <= max_level; ++l) encs.push_back({"libdeflate " + std::to_string(l), Kind::libdeflate, l});
  for (int l = 5; l <= max_level; ++l) {
    if (l == 5 || l == 6 || l >= 10) encs.push_back({"pieces " + std::to_string(l), Kind::pieces, l});
  }
  for (const auto& f : files) {
    const auto raw = unfiltered_rows(ee::decode_image_file(f));
    std::vector<std::size_t> sizes;
    std::printf("%s (%zu raw)", f.c_str(), raw.size());
    for (auto& e : encs) {
      double best = 1e300, best_wall = 1e300;
      std::size_t n = 0;
      for (int r = 0; r < runs; ++r) {
        const double t0 = cpu_ms(), w0 = wall_ms();
        n = e.kind == Kind::zlib         ? zlib_size(raw, e.level)
            : e.kind == Kind::libdeflate ? deflate_size(raw, e.level)
                                         : ee::zlib_deflate(raw.data(), raw.size(), e.level, piece).size();
        best = std::min(best, cpu_ms() - t0);
        best_wall = std::min(best_wall, wall_ms() - w0);
      }
      sizes.push_back(n);
      e.total_bytes += n;
      e.total_ms += best;
      e.total_wall_ms += best_wall;
      std::printf(" | %s %zu %.0fms", e.name.c_str(), n, best);
    }
    const std::size_t z9 = sizes[1];
    for (std::size_t i = 2; i < encs.size(); ++i) {
      if (sizes[i] > z9) {
        ++encs[i].larger_than_z9;
        encs[i].worst = std::max(encs[i].worst, 100.0 * (double(sizes[i]) / double(z9) - 1));
      }
    }
    std::printf("\n");
  }
  std::printf("\n%-14s %12s %8s %10s %10s %s\n", "encoder", "bytes", "vs z9", "cpu ms", "wall ms",
              "larger than zlib 9 (worst)");
  for (const auto& e : encs)
    std::printf("%-14s %12zu %8.3f %10.0f %10.0f %d (+%.1f %%)\n", e.name.c_str(), e.total_bytes,
                double(e.total_bytes) / double(encs[1].total_bytes), e.total_ms, e.total_wall_ms, e.larger_than_z9,
                e.worst);
}
