// Cost of the 600 DPI region crop of a 267 x 116 pt figure on a real exam
// page, split into its stages, and of the side-by-side table detector.
//
//  - BM_CropDiagramHighRes: the whole operation (render, trim, PNG encode).
//  - BM_RenderRegion: the render alone, MuPDF's share and the floor.
//  - BM_Trim: the snug autocrop of that render.
//  - BM_EncodePngSmallest: the smallest-setting PNG encode of the trimmed crop.
//  - BM_RawPngOfPixmap: the untrimmed PNG the fallback would return (never
//    made on the normal path: the trim works on the pixmap's pixels directly).
//  - BM_ExtractDiagramCrop: open, snap, crop, close, as the crop command does.
//  - BM_DetectTableBox: one detector call (opens the PDF, reads drawings once).
//
//   bench_crop [pdf] [benchmark flags]
// Without a PDF argument the economics paper of the corpus folder named by
// EXAM_ENGINE_CORPUS (default ../shared/corpus beside the repository) is used when present; the
// figure is then the pair of supply-demand graphs at (466, 756) .. (733, 872)
// pt of page 1 (two grey images; bench/run crops the same box). With another
// PDF the same rectangle of its first page is cropped.
#include "corpus.h"
#include "pdf_splitter/region_crop.h"
#include "pdf_splitter/table_box.h"

#include "common/image_io.h"
#include "visual_tracer/autocrop.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string g_pdf;
const ee::PointBox kFigure{466, 756, 733, 872};  // 267 x 116 pt

std::string default_pdf() { return ee::bench::corpus_pdf("csat2026_economics.pdf"); }

// The figure's region as crop_diagram_high_res renders it (4 pt margin left,
// right and below).
ee::PdfRect padded(const ee::PointBox& b) { return {b[0] - 4, b[1], b[2] + 4, b[3] + 4}; }

void BM_CropDiagramHighRes(benchmark::State& state) {
  ee::PdfDocument doc = ee::PdfDocument::open(g_pdf);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = ee::crop_diagram_high_res(doc, 0, kFigure);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_kb"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_CropDiagramHighRes)->Unit(benchmark::kMillisecond);

void BM_RenderRegion(benchmark::State& state) {
  ee::PdfDocument doc = ee::PdfDocument::open(g_pdf);
  const ee::PdfPage page = doc.page(0);
  for (auto _ : state) {
    auto pix = page.render_region(padded(kFigure), 600 / 72.0);
    benchmark::DoNotOptimize(pix.image.data);
  }
}
BENCHMARK(BM_RenderRegion)->Unit(benchmark::kMillisecond);

void BM_Trim(benchmark::State& state) {
  ee::PdfDocument doc = ee::PdfDocument::open(g_pdf);
  const auto pix = doc.page(0).render_region(padded(kFigure), 600 / 72.0);
  for (auto _ : state) {
    auto img = ee::snug_diagram_autocrop(pix.image, {.bg_thresh = 250, .padding_px = 6});
    benchmark::DoNotOptimize(img.data);
  }
}
BENCHMARK(BM_Trim)->Unit(benchmark::kMillisecond);

void BM_EncodePngSmallest(benchmark::State& state) {
  ee::PdfDocument doc = ee::PdfDocument::open(g_pdf);
  const auto pix = doc.page(0).render_region(padded(kFigure), 600 / 72.0);
  const auto img = ee::snug_diagram_autocrop(pix.image, {.bg_thresh = 250, .padding_px = 6});
  for (auto _ : state) {
    auto png = ee::encode_png(img, {.dpi = 600.0, .smallest = true});
    benchmark::DoNotOptimize(png.data());
  }
}
BENCHMARK(BM_EncodePngSmallest)->Unit(benchmark::kMillisecond);

void BM_RawPngOfPixmap(benchmark::State& state) {
  ee::PdfDocument doc = ee::PdfDocument::open(g_pdf);
  const auto pix = doc.page(0).render_region(padded(kFigure), 600 / 72.0);
  for (auto _ : state) {
    auto png = ee::pixmap_to_png(pix);
    benchmark::DoNotOptimize(png.data());
  }
}
BENCHMARK(BM_RawPngOfPixmap)->Unit(benchmark::kMillisecond);

void BM_ExtractDiagramCrop(benchmark::State& state) {
  double pw = 0, ph = 0;
  {
    ee::PdfDocument doc = ee::PdfDocument::open(g_pdf);
    pw = doc.page(0).width();
    ph = doc.page(0).height();
  }
  // A rough box a few points off the recorded one, which it snaps to.
  const std::vector<double> rough = {(kFigure[1] + 6) / ph * 1000, (kFigure[0] - 5) / pw * 1000,
                                     (kFigure[3] + 3) / ph * 1000, (kFigure[2] + 8) / pw * 1000};
  const std::vector<ee::PointBox> recorded = {{60, 100, 300, 260}, kFigure, {500, 300, 780, 420}};
  for (auto _ : state) {
    auto png = ee::extract_diagram_crop(g_pdf, 0, rough, recorded, {.page_w_pt = pw, .page_h_pt = ph});
    benchmark::DoNotOptimize(png.data());
  }
}
BENCHMARK(BM_ExtractDiagramCrop)->Unit(benchmark::kMillisecond);

void BM_DetectTableBox(benchmark::State& state) {
  double pw = 0, ph = 0;
  {
    ee::PdfDocument doc = ee::PdfDocument::open(g_pdf);
    pw = doc.page(0).width();
    ph = doc.page(0).height();
  }
  const double col_x0 = pw / 2, col_x1 = pw, col_w = col_x1 - col_x0;
  const std::vector<double> fig = {kFigure[1] / ph * 1000, (kFigure[0] - col_x0) / col_w * 1000,
                                   kFigure[3] / ph * 1000, (kFigure[2] - col_x0) / col_w * 1000};
  for (auto _ : state) {
    auto box = ee::detect_side_by_side_table_box(g_pdf, 0, col_x0, col_x1, fig);
    benchmark::DoNotOptimize(box);
  }
}
BENCHMARK(BM_DetectTableBox)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  if (argc > 1 && argv[1][0] != '-') {
    g_pdf = argv[1];
    args.erase(args.begin() + 1);
  } else {
    g_pdf = default_pdf();
  }
  if (!std::filesystem::exists(std::filesystem::u8path(g_pdf))) {
    std::printf("bench_crop: %s not found; skipped (usage: %s [pdf] [benchmark flags])\n", g_pdf.c_str(),
                argv[0]);
    return 0;
  }
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
