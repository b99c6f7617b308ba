// The white-gap trace on column images of real papers, checked against boxes
// measured by hand (truth/scanned_figures.json).
//
// `column_image` is the image `split --source-columns 2` writes (in engine
// mode "scanned" for the scans), `column_image_size_px` its size; `true_box_px`
// and `outer_bound_px` are [x0, y0, x1, y1] in its pixels and `box_2d` is on
// its 0..1000 scale. `engine_mode` is the mode the figure pass runs in; items
// with a `_vector_crop` name a PDF that does not exist, so that publisher mode
// falls back to the trace. An item with `known_failure` is still run and
// printed, its box checks are not asserted.
//
// Each crop is found in its column image: the place where the picture matches
// best gives the box it holds.
#include "figure_generator/exam_document.h"

#include "common/files.h"
#include "common/image_io.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ee {
namespace {

using test::run_engine;

std::string corpus_dir() {
  const char* env = std::getenv("EXAM_ENGINE_CORPUS");
  if (env && *env) return env;
  return utf8_path(fs_path(EXAM_ENGINE_SOURCE_DIR) / ".." / "shared" / "corpus");
}

std::string truth_path(const std::string& name) {
  return utf8_path(fs_path(EXAM_ENGINE_SOURCE_DIR) / "tests" / "figure_generator" / "truth" / name);
}

struct Rect {
  double x0, y0, x1, y1;
};

Rect rect_of(const Json& v) {
  return {number_value(v[0], "x0"), number_value(v[1], "y0"), number_value(v[2], "x1"), number_value(v[3], "y1")};
}

std::string show(const Rect& r) {
  std::ostringstream s;
  s.precision(1);
  s << std::fixed << "[" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << "]";
  return s.str();
}

// How much of the true box each side leaves out (positive: cut) and how far
// each side reaches past the text bound (positive: bleeds).
struct Fit {
  double cut = 0, bleed = 0;
  std::string detail;
};

Fit fit_of(const Rect& got, const Rect& truth, const Rect& bound) {
  Fit f;
  const double cuts[4] = {got.x0 - truth.x0, got.y0 - truth.y0, truth.x1 - got.x1, truth.y1 - got.y1};
  const double bleeds[4] = {bound.x0 - got.x0, bound.y0 - got.y0, got.x1 - bound.x1, got.y1 - bound.y1};
  for (int i = 0; i < 4; ++i) {
    f.cut = std::max(f.cut, cuts[i]);
    f.bleed = std::max(f.bleed, bleeds[i]);
  }
  f.detail = "holds " + show(got) + " for true " + show(truth) + " within " + show(bound);
  return f;
}

cv::Mat grey_of(const cv::Mat& rgb, double scale = 1.0) {
  cv::Mat grey;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  if (scale != 1.0) cv::resize(grey, grey, cv::Size(), scale, scale, cv::INTER_AREA);
  return grey;
}

// Where `templ` fits best inside `haystack`, and how well (1 is a perfect fit).
cv::Point best_match(const cv::Mat& haystack, const cv::Mat& templ, double& score) {
  cv::Mat result;
  cv::matchTemplate(haystack, templ, result, cv::TM_CCOEFF_NORMED);
  cv::Point loc;
  cv::minMaxLoc(result, nullptr, &score, nullptr, &loc);
  return loc;
}

bool generate_figures_available() {
  const auto r = run_engine({"generate-figures", "--engine-mode"});
  return r.out.find("not available") == std::string::npos;
}

class RealScans : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!path_exists(path_join(corpus_dir(), "csat2026_physics1.pdf")))
      GTEST_SKIP() << "the corpus of real papers is not at " << corpus_dir();
  }
};

// generate-figures on column images: the scans in scanned mode, and CSAT
// figures whose PDF is missing in publisher mode, both through the white-gap
// trace; each written image is found in its column image.
TEST_F(RealScans, TracedCropsHoldTheScannedFigures) {
  if (!generate_figures_available()) GTEST_SKIP() << "generate-figures is not in this build yet";
  const Json truth = read_exam_document(truth_path("scanned_figures.json"));
  const std::string dir = test::make_temp_dir("realscans");

  // Column images, one split per corpus file.
  std::map<std::string, std::string> split_dirs;
  for (const Json& it : truth["items"]) {
    const std::string file = it["corpus_file"].get<std::string>();
    if (split_dirs.count(file)) continue;
    const std::string out = path_join(dir, "split_" + std::to_string(split_dirs.size()));
    const bool csat = it.contains("_vector_crop");
    const auto r = run_engine({"split", path_join(corpus_dir(), file), out, "--source-columns", "2", "--engine-mode",
                               csat ? "publisher" : "scanned"});
    ASSERT_EQ(r.status, 0) << file << ": " << r.out;
    split_dirs[file] = out;
  }

  for (const std::string mode : {"scanned", "publisher"}) {
    Json exam = Json::object();
    exam["questions"] = Json::array();
    std::vector<const Json*> items;
    for (const Json& it : truth["items"]) {
      if (it["engine_mode"] != mode) continue;
      const std::string src =
          absolute_path(path_join(split_dirs[it["corpus_file"].get<std::string>()], it["column_image"].get<std::string>()));
      Json fig = Json::object();
      fig["box_2d"] = it["box_2d"];
      fig["type"] = it["kind"];
      fig["description"] = it["description"];
      fig["source_image"] = src;
      if (it.contains("_vector_crop")) {
        Json vc = it["_vector_crop"];
        vc["pdf_path"] = path_join(dir, vc["pdf_path"].get<std::string>());
        fig["_vector_crop"] = vc;
      }
      Json q = Json::object();
      q["number"] = exam["questions"].size() + 1;
      q["page_image_path"] = src;
      q["figures"] = Json::array({fig});
      exam["questions"].push_back(q);
      items.push_back(&it);
    }
    const std::string doc_path = path_join(dir, std::string("exam_") + mode + ".json");
    write_exam_document(doc_path, exam);
    const std::string fig_dir = path_join(dir, std::string("figures_") + mode);
    const auto r = run_engine({"generate-figures", doc_path, fig_dir, "--engine-mode", mode});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Json done = read_exam_document(doc_path);
    const std::string line = std::string(mode) == "scanned" ? "[Scanned Mode] OpenCV visual trace crop ("
                                                            : "[Publisher Mode] OpenCV visual trace crop fallback (";

    for (std::size_t n = 0; n < items.size(); ++n) {
      const Json& it = *items[n];
      const std::string id = it["id"].get<std::string>();
      EXPECT_NE(r.out.find("  Q" + std::to_string(n + 1) + ": " + line), std::string::npos) << id << "\n" << r.out;
      const Json& fig = done["questions"][n]["figures"][0];
      const std::string src = fig["source_image"].get<std::string>();
      const RgbImage column = decode_image_file(src);
      ASSERT_EQ(column.cols, to_integer(it["column_image_size_px"][0], "width")) << id << ": the column image changed";
      ASSERT_EQ(column.rows, to_integer(it["column_image_size_px"][1], "height")) << id << ": the column image changed";
      ASSERT_TRUE(is_usable_path(member(fig, "image_path"))) << id << ": no image\n" << r.out;
      const RgbImage crop = decode_image_file(fig["image_path"].get<std::string>());
      // The trace keeps the column image's pixels one for one. Scanned-mode
      // crops are straightened afterwards (up to 3.5 degrees), which turns and
      // widens the picture: they are found at a quarter of the size, and the
      // tolerance grows by what such a turn can shift an edge.
      ASSERT_TRUE(crop.cols <= column.cols + 64 && crop.rows <= column.rows + 64) << id;
      const bool turned = std::string(mode) == "scanned";
      const double scale = turned ? 0.25 : 1.0;
      const cv::Mat hay = grey_of(column, scale), templ = grey_of(crop, scale);
      ASSERT_TRUE(templ.cols <= hay.cols && templ.rows <= hay.rows) << id << ": the crop is larger than its column image";
      double score = 0;
      const cv::Point at = best_match(hay, templ, score);
      const Rect held{at.x / scale, at.y / scale, at.x / scale + crop.cols, at.y / scale + crop.rows};
      const double tolerance = turned ? 4.0 + std::sin(3.5 * M_PI / 180.0) * std::max(crop.cols, crop.rows) : 2.0;
      const Fit f = fit_of(held, rect_of(it["true_box_px"]), rect_of(it["outer_bound_px"]));
      if (is_set(it, "known_failure")) {
        std::cout << "[known failure] " << id << ": crop " << f.detail << " (cut " << f.cut << " px, bleed "
                  << f.bleed << " px)\n";
        continue;
      }
      EXPECT_GT(score, turned ? 0.35 : 0.6) << id << ": the crop was not found in its column image";
      EXPECT_LE(f.cut, tolerance) << id << ": " << f.detail;
      EXPECT_LE(f.bleed, tolerance) << id << ": " << f.detail;
    }
  }
}

}  // namespace
}  // namespace ee
