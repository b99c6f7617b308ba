// Cost of the page splitter's stages for one page of a real exam at 150 dpi:
//
//  - BM_RenderPage: MuPDF's rendering of the whole page (the floor).
//  - BM_WholePagePng: the whole-page PNG (MuPDF's encoder), which a two-column
//    split only writes for a page that fails part-way.
//  - BM_DetectColumnSplit: the gutter search over the rendering.
//  - BM_ColumnPngs: the two column images with the default PNG settings.
//  - BM_PageFacts: drawings and text spans, then the diagram boxes and style
//    lists of both columns.
//  - BM_SplitPdfToImages: the whole splitter over every page of the PDF
//    (two-column, publisher mode), one run.
//
//   bench_split_stages [pdf] [benchmark flags]
// Without a PDF argument the maths exam of the corpus folder named by
// EXAM_ENGINE_CORPUS (default ../shared/corpus beside the repository) is used, page 3.
#include "corpus.h"
#include "common/files.h"
#include "common/image_io.h"
#include "pdf_splitter/column_split.h"
#include "pdf_splitter/page_probes.h"
#include "pdf_splitter/page_splitter.h"
#include "pdf_splitter/pdf_page.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_pdf;
constexpr int kPage = 2;
constexpr int kDpi = 150;

std::string default_pdf() { return ee::bench::corpus_pdf("csat2026_math.pdf"); }

double scale_of(const ee::PdfPage& p) {
  return std::min(kDpi / 72.0, 2500.0 / std::max(1.0, std::max(p.width(), p.height())));
}

struct Page {
  ee::PdfDocument doc = ee::PdfDocument::open(g_pdf);
  ee::PdfPage page = doc.page(std::min(kPage, doc.page_count() - 1));
  ee::PdfPixmap pix = page.render_page(scale_of(page));
};

void BM_RenderPage(benchmark::State& state) {
  Page p;
  for (auto _ : state) benchmark::DoNotOptimize(p.page.render_page(scale_of(p.page)).image.data);
  state.SetLabel(std::to_string(p.pix.width) + " x " + std::to_string(p.pix.height) + " px");
}

void BM_WholePagePng(benchmark::State& state) {
  Page p;
  std::size_t bytes = 0;
  for (auto _ : state) bytes = ee::pixmap_to_png(p.pix).size();
  state.SetLabel(std::to_string(bytes) + " bytes");
}

void BM_DetectColumnSplit(benchmark::State& state) {
  Page p;
  for (auto _ : state) benchmark::DoNotOptimize(ee::detect_column_split_x(p.pix.image));
}

void BM_ColumnPngs(benchmark::State& state) {
  Page p;
  const auto g = ee::compute_split_geometry(p.pix.width, ee::detect_column_split_x(p.pix.image));
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = ee::encode_png(ee::left_column_view(p.pix.image, g)).size();
    bytes += ee::encode_png(ee::right_column_view(p.pix.image, g)).size();
  }
  state.SetLabel(std::to_string(bytes) + " bytes");
}

void BM_PageFacts(benchmark::State& state) {
  Page p;
  const double pw = p.page.width(), ph = p.page.height(), mid = pw / 2;
  for (auto _ : state) {
    const auto drawings = p.page.drawings();
    const auto blocks = p.page.text_blocks();
    benchmark::DoNotOptimize(ee::cluster_drawings_to_diagram_bboxes(drawings, pw, ph, {.column_x1 = mid}));
    benchmark::DoNotOptimize(ee::cluster_drawings_to_diagram_bboxes(drawings, pw, ph, {.column_x0 = mid}));
    benchmark::DoNotOptimize(ee::extract_font_styles_from_blocks(blocks, pw, {.x1 = mid}));
    benchmark::DoNotOptimize(ee::extract_font_styles_from_blocks(blocks, pw, {.x0 = mid}));
  }
}

void BM_SplitPdfToImages(benchmark::State& state) {
  const std::string out = ee::utf8_path(std::filesystem::temp_directory_path() / "bench_split_stages");
  std::size_t images = 0;
  for (auto _ : state)
    images = ee::split_pdf_to_images(g_pdf, out, {.source_columns = 2, .dpi = kDpi}).size();
  std::filesystem::remove_all(ee::fs_path(out));
  state.SetLabel(std::to_string(images) + " images per run");
}

}  // namespace

BENCHMARK(BM_RenderPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePagePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectColumnSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnPngs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageFacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitPdfToImages)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_pdf = argc > 1 ? argv[1] : default_pdf();
  if (!std::filesystem::exists(ee::fs_path(g_pdf))) {
    std::printf("bench_split_stages: %s not found, skipped\n", g_pdf.c_str());
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
