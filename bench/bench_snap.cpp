// Cost of one text-boundary snap on real exam pages, next to the cost of the
// page reads it makes (drawings, words, image placements: once per snap each)
// and of the 300 DPI ink scan it may fall back to.
//
//   bench_snap [pdf] [max_pages=8]
// Without a PDF argument the chemistry paper of the corpus folder named by
// EXAM_ENGINE_CORPUS (default ../shared/corpus beside the repository) is used when present.
#include "corpus.h"
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/text_snap.h"
#include "pdf_splitter/void_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string default_pdf() { return ee::bench::corpus_pdf("csat2026_chemistry1.pdf"); }

}  // namespace

int main(int argc, char** argv) {
  const std::string pdf = argc > 1 ? argv[1] : default_pdf();
  const int max_pages = argc > 2 ? std::atoi(argv[2]) : 8;
  if (!std::filesystem::exists(std::filesystem::u8path(pdf))) {
    std::printf("bench_snap: %s not found; skipped (usage: %s [pdf] [max_pages])\n", pdf.c_str(), argv[0]);
    return 0;
  }
  try {
    ee::PdfDocument doc = ee::PdfDocument::open(pdf);
    const int n = std::min(doc.page_count(), max_pages);
    // Rough boxes as a vision model gives them: three bands down each column.
    const std::vector<std::vector<double>> boxes = {
        {120, 50, 330, 950}, {380, 80, 600, 900}, {640, 40, 860, 960}};
    double t_snap = 0, t_reads = 0, t_scan = 0;
    int snaps = 0, scans = 0;
    for (int i = 0; i < n; ++i) {
      ee::PdfPage page = doc.page(i);
      const double pw = page.width();
      for (const auto& col : {std::pair{0.0, pw / 2}, std::pair{pw / 2, pw}}) {
        for (const auto& b : boxes) {
          auto t0 = Clock::now();
          const ee::PdfRect r = ee::snap_box2d_to_text_boundaries(page, b, col.first, col.second);
          t_snap += ms_since(t0);
          ++snaps;
          (void)r;

          t0 = Clock::now();
          const auto drawings = page.drawings();
          const auto words = page.words();
          try {
            (void)page.image_placements();
          } catch (const std::exception&) {
          }
          t_reads += ms_since(t0);

          // The fallback scan over the rough box alone.
          const double w = col.second - col.first, ph = page.height();
          const ee::LocalizedVoidRegion g{.effective_col_x0 = col.first, .effective_col_x1 = col.second,
                                          .gx0 = col.first + b[1] / 1000 * w, .gy0 = b[0] / 1000 * ph,
                                          .gx1 = col.first + b[3] / 1000 * w, .gy1 = b[2] / 1000 * ph,
                                          .wall_left_x = col.first, .wall_top_y = 0, .wall_bot_y = ph - 41.5};
          t0 = Clock::now();
          (void)ee::snap_via_localized_void(page, words, g);
          t_scan += ms_since(t0);
          ++scans;
        }
      }
    }
    std::printf("%s: %d pages, %d snaps\n", pdf.c_str(), n, snaps);
    std::printf("  snap (whole call)             %8.2f ms\n", t_snap / snaps);
    std::printf("  page reads alone (one each)   %8.2f ms\n", t_reads / snaps);
    std::printf("  ink scan of the rough box     %8.2f ms\n", t_scan / scans);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
