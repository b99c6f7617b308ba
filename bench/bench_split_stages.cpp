// Time spent in each stage of the page splitter, page by page, for one PDF:
// rendering, the whole-page PNG, gutter detection, the two column PNGs and the
// vector facts (drawings, text spans).
//
//   bench_split_stages <pdf> [dpi=150] [max_pages=10]
#include "common/image_io.h"
#include "pdf_splitter/column_split.h"
#include "pdf_splitter/page_probes.h"
#include "pdf_splitter/pdf_page.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <pdf> [dpi=150] [max_pages=10]\n", argv[0]);
    return 2;
  }
  const int dpi = argc > 2 ? std::atoi(argv[2]) : 150;
  const int max_pages = argc > 3 ? std::atoi(argv[3]) : 10;
  try {
    ee::PdfDocument doc = ee::PdfDocument::open(argv[1]);
    const int n = std::min(doc.page_count(), max_pages);
    double t_render = 0, t_whole = 0, t_gutter = 0, t_halves = 0, t_draw = 0, t_text = 0;
    for (int i = 0; i < n; ++i) {
      ee::PdfPage page = doc.page(i);
      const double scale = std::min(dpi / 72.0, 2500.0 / std::max(1.0, std::max(page.width(), page.height())));
      auto t0 = Clock::now();
      ee::PdfPixmap pix = page.render_page(scale);
      t_render += ms_since(t0);
      t0 = Clock::now();
      auto whole = ee::pixmap_to_png(pix);
      t_whole += ms_since(t0);
      t0 = Clock::now();
      const auto g = ee::compute_split_geometry(pix.width, ee::detect_column_split_x(pix.image));
      t_gutter += ms_since(t0);
      t0 = Clock::now();
      auto left = ee::encode_png(ee::left_column_view(pix.image, g));
      auto right = ee::encode_png(ee::right_column_view(pix.image, g));
      t_halves += ms_since(t0);
      t0 = Clock::now();
      auto drawings = page.drawings();
      t_draw += ms_since(t0);
      t0 = Clock::now();
      auto blocks = page.text_blocks();
      t_text += ms_since(t0);
    }
    std::printf("pages %d at %d dpi, ms per page:\n", n, dpi);
    std::printf("  render        %8.1f\n  whole png     %8.1f\n  gutter        %8.1f\n  column pngs   %8.1f\n"
                "  drawings      %8.1f\n  text spans    %8.1f\n",
                t_render / n, t_whole / n, t_gutter / n, t_halves / n, t_draw / n, t_text / n);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
