// Deskew benchmarks on 2500 x 1768 scanned-looking exam pages.
//
//  - BM_Cascade/<tier>: safe_orthogonal_diagram_deskew on a tilted page that
//    the named tier decides (box: a framed table; lines: column rule and
//    header rule, no closed frame; text: underlined answer rows only).
//  - BM_DeskewImageFile/<tier>: the deskew-image path, PNG decode + cascade +
//    smallest-setting PNG encode and write.
//  - BM_DetectorOnTextPage/<n>: each detector alone on the text page.
//  - BM_PageDecodeEncode: the file part of that path alone, for reference.
//  - BM_Sweep/{runs,warp}: the 71-angle projection sweep of the text tier,
//    run-based (what the detector uses) against rotating the whole mask.
//  - BM_DetectorPage/<border>: the grey page every tier reads, without a
//    scanner border and with one painted out.
// After the benchmarks it prints the mean absolute angle error over twenty
// pages tilted evenly between -3.5 and +3.5 degrees, and whether the two
// sweeps agree exactly on every page.
#include "visual_tracer/baseline_skew.h"
#include "visual_tracer/box_skew.h"
#include "visual_tracer/deskew.h"
#include "visual_tracer/line_skew.h"
#include "visual_tracer/skew_common.h"

#include "common/files.h"
#include "common/image_io.h"

#include "scan_pages.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <fcntl.h>

namespace {

using namespace ee;

using bench::PageKind;
using bench::kind_name;
using bench::scanned_page;

// The cascade logs one line per straightening; keep the console readable.
struct QuietStderr {
  int saved = -1;
  QuietStderr() {
    std::fflush(stderr);
    saved = dup(2);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(devnull);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
};

const double kBenchTilt[] = {1.7, -1.3, 2.2};

void BM_Cascade(benchmark::State& state) {
  const auto kind = static_cast<PageKind>(state.range(0));
  const cv::Mat page = scanned_page(kind, kBenchTilt[state.range(0)]);
  QuietStderr quiet;
  DeskewResult r;
  for (auto _ : state) {
    r = safe_orthogonal_diagram_deskew(page);
    benchmark::DoNotOptimize(r.image.data);
  }
  state.SetLabel(std::string(kind_name(kind)) + " decided by " + r.tier + ", angle " + std::to_string(r.angle));
}
BENCHMARK(BM_Cascade)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DeskewImageFile(benchmark::State& state) {
  const auto kind = static_cast<PageKind>(state.range(0));
  const std::string dir = (std::filesystem::temp_directory_path() / "bench_deskew").string();
  make_dirs(dir);
  const std::string in = path_join(dir, std::string("page_") + kind_name(kind) + ".png");
  const std::string out = path_join(dir, std::string("page_") + kind_name(kind) + "_out.png");
  write_image_file(in, scanned_page(kind, kBenchTilt[state.range(0)]));
  QuietStderr quiet;
  double angle = 0.0;
  for (auto _ : state) angle = deskew_image_file(in, out).second;
  state.SetLabel(std::string(kind_name(kind)) + ", angle " + std::to_string(angle));
}
BENCHMARK(BM_DeskewImageFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Each detector alone on the text page, which the cascade takes through all
// three tiers.
void BM_DetectorOnTextPage(benchmark::State& state) {
  const cv::Mat page = scanned_page(PageKind::kText, kBenchTilt[2]);
  double angle = 0.0;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: angle = detect_orthogonal_box_skew(page); break;
      case 1: angle = detect_directional_orthogonal_lines_skew(page); break;
      default: angle = detect_safe_text_baseline_skew(page); break;
    }
    benchmark::DoNotOptimize(angle);
  }
  static const char* kNames[] = {"box", "lines", "text baseline"};
  state.SetLabel(std::string(kNames[state.range(0)]) + " detector, angle " + std::to_string(angle));
}
BENCHMARK(BM_DetectorOnTextPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Reference for BM_DeskewImageFile: the decode and the strongest-compression
// encode of one page alone.
void BM_PageDecodeEncode(benchmark::State& state) {
  const std::vector<std::uint8_t> png = encode_image(scanned_page(PageKind::kBox, 1.7), ".png");
  for (auto _ : state) {
    const RgbImage img = decode_image_bytes(png);
    auto bytes = encode_image(img, ".png", {.smallest = true});
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetLabel("PNG decode + smallest-setting encode, no deskew");
}
BENCHMARK(BM_PageDecodeEncode)->Unit(benchmark::kMillisecond);

void BM_Sweep(benchmark::State& state) {
  const bool runs = state.range(0) == 0;
  const auto masks = baseline_skew_detail::text_masks(scanned_page(PageKind::kText, 1.3));
  const auto angles = baseline_skew_detail::sweep_angles(3.5);
  for (auto _ : state) {
    auto v = runs ? baseline_skew_detail::projection_variances(masks.text_like, angles)
                  : baseline_skew_detail::projection_variances_by_warp(masks.text_like, angles);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetLabel(runs ? "run counting" : "warpAffine per angle");
}
BENCHMARK(BM_Sweep)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// What every tier reads, on the lines page without a border and with a
// 100 px one down its left edge or all round it, tilted with the page: the
// grey, the paper level and, where there is one, the border painted out.
void BM_DetectorPage(benchmark::State& state) {
  using test::skew::ScanBorder;
  const ScanBorder borders[] = {ScanBorder::kNone, ScanBorder::kLeftStraight, ScanBorder::kAllTilted};
  const cv::Mat page = test::skew::scanned_with_border(bench::upright_page(PageKind::kLines), 1.2,
                                                       borders[state.range(0)], 100, 244, 20, 6.0);
  bool border = false;
  for (auto _ : state) {
    const auto p = skew_detail::detector_page(page);
    border = p.border;
    benchmark::DoNotOptimize(p.gray.data);
  }
  static const char* kNames[] = {"no border", "100 px band on the left", "100 px all round, tilted"};
  state.SetLabel(std::string(kNames[state.range(0)]) + (border ? ", border found" : ""));
}
BENCHMARK(BM_DetectorPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void report_accuracy() {
  std::printf("\nAngle error over 20 pages tilted evenly in [-3.5, 3.5] (kinds in turn: box, lines, text)\n");
  double total = 0.0, per_kind[3] = {0, 0, 0};
  int count[3] = {0, 0, 0};
  bool sweeps_identical = true;
  for (int i = 0; i < 20; ++i) {
    const double truth = -3.5 + 7.0 * i / 19.0;
    const auto kind = static_cast<PageKind>(i % 3);
    const cv::Mat page = scanned_page(kind, truth, 11 + i);
    DeskewResult r;
    {
      QuietStderr quiet;
      r = safe_orthogonal_diagram_deskew(page);
    }
    const double err = std::fabs(r.angle - truth);
    total += err;
    per_kind[i % 3] += err;
    ++count[i % 3];
    const auto masks = baseline_skew_detail::text_masks(page);
    const auto angles = baseline_skew_detail::sweep_angles(3.5);
    const bool same = baseline_skew_detail::projection_variances(masks.text_like, angles) ==
                      baseline_skew_detail::projection_variances_by_warp(masks.text_like, angles);
    sweeps_identical = sweeps_identical && same;
    std::printf("  page %2d %-5s tilt %+6.3f  corrected %+5.2f  by %-22s  error %.3f\n", i + 1, kind_name(kind), truth,
                r.angle, r.tier.c_str(), err);
  }
  std::printf("Mean absolute angle error: %.3f deg (box %.3f, lines %.3f, text %.3f)\n", total / 20.0,
              per_kind[0] / count[0], per_kind[1] / count[1], per_kind[2] / count[2]);
  std::printf("Run-counting sweep identical to whole-image rotation on every page: %s\n",
              sweeps_identical ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_accuracy();
  return 0;
}
