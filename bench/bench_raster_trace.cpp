// Raster figure benchmarks on a 2500 x 1768 page image with a shaded figure
// beside text (the size split writes for a page).
//
//  - BM_TraceFigureFile: crop_pure_diagram from the page file: decode, white-gap
//    walks, trim, shading, 600 dpi smallest-setting PNG write, integrity check
//    of the written file. The time per figure of the scanned path.
//  - BM_TraceFigureInMemory: the same on a page already decoded (what the
//    figure pass does for a PDF page it has just rendered).
//  - BM_WhiteGapWalks: the walks alone (trace_white_gap_box).
//  - BM_PageImageBranch: one figure through the whole figure pass in scanned
//    mode: document read, trace, straighten, second trim and write, document
//    written back.
//
// With arguments `<exam.json> <fig_dir> [mode]` it instead runs the figure
// pass once on that document and prints the wall time, for real pages.
#include "figure_generator/figure_pass.h"
#include "visual_tracer/raster_tracer.h"

#include "common/files.h"
#include "common/image_io.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace ee;

constexpr int kPageW = 1768;
constexpr int kPageH = 2500;

// A page of grey-ish scan paper: text lines in two columns and, in the left
// column, a framed figure with a grey fill, curves and labels.
RgbImage make_page() {
  RgbImage page(kPageH, kPageW, CV_8UC3, cv::Scalar(250, 250, 248));
  for (int y = 150; y < 2400; y += 48) {
    if (y > 700 && y < 1350) continue;  // room for the figure
    for (int col = 0; col < 2; ++col) {
      const int x0 = 120 + col * 820;
      cv::rectangle(page, cv::Rect(x0, y, 700 - (y * 7) % 160, 18), cv::Scalar(30, 30, 30), cv::FILLED);
    }
  }
  for (int y = 720; y < 1330; y += 48)
    cv::rectangle(page, cv::Rect(940, y, 680, 18), cv::Scalar(30, 30, 30), cv::FILLED);
  cv::rectangle(page, cv::Rect(200, 780, 560, 460), cv::Scalar(190, 190, 190), cv::FILLED);
  cv::rectangle(page, cv::Rect(200, 780, 560, 460), cv::Scalar(0, 0, 0), 4);
  cv::ellipse(page, cv::Point(480, 1010), cv::Size(200, 140), 0, 0, 360, cv::Scalar(0, 0, 0), 3);
  cv::line(page, cv::Point(160, 1240), cv::Point(800, 760), cv::Scalar(0, 0, 0), 3);
  cv::putText(page, "A", cv::Point(770, 1000), cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(0, 0, 0), 3);
  cv::putText(page, "[Fig. 1]", cv::Point(380, 1300), cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0, 0, 0), 2);
  return page;
}

// The figure's loose box on the 0..1000 scale of the page.
const Box2d kBox = {318, 120, 500, 440};

struct Fixture {
  std::string dir;
  std::string page_path;
  RgbImage page;
  Fixture() {
    dir = utf8_path(std::filesystem::temp_directory_path() / "ee_bench_raster_trace");
    make_dirs(dir);
    page = make_page();
    page_path = path_join(dir, "page_1.png");
    write_image_file(page_path, page);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The tracer's pass lines would flood the benchmark table.
struct QuietStdout {
  std::streambuf* old;
  std::ostringstream sink;
  QuietStdout() : old(std::cout.rdbuf(sink.rdbuf())) {}
  ~QuietStdout() { std::cout.rdbuf(old); }
};

void BM_TraceFigureFile(benchmark::State& state) {
  Fixture& f = fixture();
  const VisualGeometryTracer tracer(600);
  const std::string out = path_join(f.dir, "fig_file.png");
  QuietStdout quiet;
  for (auto _ : state) benchmark::DoNotOptimize(tracer.crop_pure_diagram(f.page_path, kBox, out, true));
}
BENCHMARK(BM_TraceFigureFile)->Unit(benchmark::kMillisecond);

void BM_TraceFigureInMemory(benchmark::State& state) {
  Fixture& f = fixture();
  const VisualGeometryTracer tracer(600);
  const std::string out = path_join(f.dir, "fig_mem.png");
  QuietStdout quiet;
  for (auto _ : state) benchmark::DoNotOptimize(tracer.crop_pure_diagram(f.page, kBox, out, true));
}
BENCHMARK(BM_TraceFigureInMemory)->Unit(benchmark::kMillisecond);

void BM_WhiteGapWalks(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(trace_white_gap_box(f.page, kBox, state.range(0) != 0));
}
BENCHMARK(BM_WhiteGapWalks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PageImageBranch(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string json_path = path_join(f.dir, "exam.json");
  const std::string doc = "{\"questions\": [{\"number\": 1, \"page_image_path\": \"" + f.page_path +
                          "\", \"figures\": [{\"type\": \"graph\", \"box_2d\": [318, 120, 500, 440]}]}]}";
  QuietStdout quiet;
  for (auto _ : state) {
    atomic_write_file(json_path, doc);
    process_exam_json(json_path, path_join(f.dir, "figs"), "scanned");
  }
}
BENCHMARK(BM_PageImageBranch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]).rfind("--", 0) != 0) {
    const std::string mode = argc >= 4 ? argv[3] : "scanned";
    const auto t0 = std::chrono::steady_clock::now();
    ee::process_exam_json(argv[1], argv[2], mode);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "figure pass on %s: %.1f ms\n", argv[1], ms);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
