// PNG deflate comparison: for each PNG given, the unfiltered rows the encoder
// deflates, compressed by zlib (levels 6 and 9) and by libdeflate (levels
// 1-12), with the output size and the processor time of the fastest of a few
// runs. Prints one line per image and the totals, and flags every image where a
// libdeflate level comes out larger than zlib 9.
//
//   bench_png_deflate [--runs N] file.png ...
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

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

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

struct Encoder {
  std::string name;
  bool zlib;
  int level;
  std::size_t total_bytes = 0;
  double total_ms = 0;
  int larger_than_z9 = 0;
  double worst = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 2;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      files.emplace_back(argv[i]);
    }
  }
  std::vector<Encoder> encs = {{"zlib 6", true, 6}, {"zlib 9", true, 9}};
  for (int l = 1; l <= 12; ++l) encs.push_back({"libdeflate " + std::to_string(l), false, l});
  for (const auto& f : files) {
    const auto raw = unfiltered_rows(ee::decode_image_file(f));
    std::vector<std::size_t> sizes;
    std::printf("%s (%zu raw)", f.c_str(), raw.size());
    for (auto& e : encs) {
      double best = 1e300;
      std::size_t n = 0;
      for (int r = 0; r < runs; ++r) {
        const double t0 = cpu_ms();
        n = e.zlib ? zlib_size(raw, e.level) : deflate_size(raw, e.level);
        best = std::min(best, cpu_ms() - t0);
      }
      sizes.push_back(n);
      e.total_bytes += n;
      e.total_ms += best;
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
  std::printf("\n%-14s %12s %8s %10s %s\n", "encoder", "bytes", "vs z9", "cpu ms", "larger than zlib 9 (worst)");
  for (const auto& e : encs)
    std::printf("%-14s %12zu %8.3f %10.0f %d (+%.1f %%)\n", e.name.c_str(), e.total_bytes,
                double(e.total_bytes) / double(encs[1].total_bytes), e.total_ms, e.larger_than_z9, e.worst);
}
