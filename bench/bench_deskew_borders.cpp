// The deskew cascade on a table of tilted pages with and without a dark
// scanner border: every tilt from -3.5 to 3.5 degrees in steps of 0.5, five
// borders (none, a band down the left edge upright or tilted with the page,
// bands all round upright or tilted), clean and noisy.
//
//   bench_deskew_borders [--out DIR] [--band PX] [--only TEXT] [--tilt DEG] [page.png ...]
//
// The pages are the three of bench_deskew (box, lines, text) and any upright
// page images given (a corpus page rendered by mutool, say). One line per
// page: its name, the tilt, the angle the cascade corrected, the tier that
// decided and the time the cascade took; then, per border, how many pages got
// the angle of the same page without a border. With --out every page is also
// written there as PNG (bench/deskew_borders.sh runs two engines over them);
// --only keeps the pages whose name contains TEXT; --tilt makes the table one
// of that tilt alone.
#include "visual_tracer/deskew.h"

#include "common/files.h"
#include "common/image_io.h"

#include "scan_pages.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ee;
using test::skew::ScanBorder;

struct Base {
  std::string name;
  cv::Mat page;   // upright
  int paper;      // its paper grey
};

const char* border_name(ScanBorder b) {
  switch (b) {
    case ScanBorder::kNone: return "none";
    case ScanBorder::kLeftStraight: return "left";
    case ScanBorder::kLeftTilted: return "left-tilted";
    case ScanBorder::kAllStraight: return "all";
    case ScanBorder::kAllTilted: return "all-tilted";
  }
  return "?";
}

// The cascade logs one line per straightening; keep the table readable.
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

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir, only;
  int band = 100;
  std::vector<double> tilts;
  for (int t = 0; t <= 14; ++t) tilts.push_back(-3.5 + 0.5 * t);
  std::vector<Base> bases;
  for (auto kind : {bench::PageKind::kBox, bench::PageKind::kLines, bench::PageKind::kText}) {
    bases.push_back({bench::kind_name(kind), bench::upright_page(kind, 3, 244), 244});
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--tilt" && i + 1 < argc) {
      tilts = {std::atof(argv[++i])};
    } else if (a == "--band" && i + 1 < argc) {
      band = std::atoi(argv[++i]);
    } else {
      std::string name = a.substr(a.find_last_of('/') + 1);
      name = name.substr(0, name.find('.'));
      bases.push_back({name, decode_image_file(a), 255});
    }
  }
  if (!out_dir.empty()) make_dirs(out_dir);

  const ScanBorder borders[] = {ScanBorder::kNone, ScanBorder::kLeftStraight, ScanBorder::kLeftTilted,
                                ScanBorder::kAllStraight, ScanBorder::kAllTilted};
  // Pages whose angle equals the unbordered page's, per border, of how many.
  std::map<std::string, std::pair<int, int>> agree;
  double worst_ms[5] = {0, 0, 0, 0, 0};
  std::printf("%-28s %6s %7s  %-22s %8s\n", "page", "tilt", "angle", "tier", "ms");
  for (const Base& base : bases) {
    for (int noisy = 0; noisy < 2; ++noisy) {
      for (std::size_t t = 0; t < tilts.size(); ++t) {
        const double tilt = tilts[t];
        std::optional<double> plain_angle;  // the page's without a border, when run
        for (int bi = 0; bi < 5; ++bi) {
          const ScanBorder b = borders[bi];
          char name[96];
          std::snprintf(name, sizeof name, "%s_%s_%s_%+.1f", base.name.c_str(), border_name(b),
                        noisy ? "noisy" : "clean", tilt);
          if (std::string(name).find(only) == std::string::npos) continue;
          // Clean pages: the page as drawn, a black border. Noisy ones: a
          // border of grey 20, and sensor noise of 6 grey levels over all.
          const cv::Mat page = test::skew::scanned_with_border(base.page, tilt, b, band, base.paper, noisy ? 20 : 0,
                                                               noisy ? 6.0 : 0.0, 11 + static_cast<unsigned>(t));
          DeskewResult r;
          const auto t0 = std::chrono::steady_clock::now();
          {
            QuietStderr quiet;
            r = safe_orthogonal_diagram_deskew(page);
          }
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
          worst_ms[bi] = std::max(worst_ms[bi], ms);
          if (bi == 0) plain_angle = r.angle;
          const bool differs = bi > 0 && plain_angle && r.angle != *plain_angle;
          if (plain_angle) {
            auto& [same, all] = agree[border_name(b)];
            same += differs ? 0 : 1;
            ++all;
          }
          std::printf("%-28s %+6.1f %+7.2f  %-22s %8.0f%s\n", name, tilt, r.angle, r.tier.c_str(), ms,
                      differs ? "  (differs from no border)" : "");
          if (!out_dir.empty()) write_image_file(path_join(out_dir, std::string(name) + ".png"), page);
        }
      }
    }
  }
  std::printf("\nPages whose angle equals the same page's without a border (slowest cascade):\n");
  for (int bi = 0; bi < 5; ++bi) {
    const auto& [same, all] = agree[border_name(borders[bi])];
    std::printf("  %-12s %3d of %3d  (%.0f ms)\n", border_name(borders[bi]), same, all, worst_ms[bi]);
  }
  return 0;
}
