// The host's whole flow over every PDF of the shared corpus of real exam
// papers (../shared/corpus beside the repository, or EXAM_ENGINE_CORPUS):
//
//   split (two columns; scanned mode for the scans) -> an exam document built
//   from the split the way the host builds it -> generate-figures in the same
//   engine mode -> crop and detect-table-box on the same boxes.
//
// Figures come from the truth files of real-paper figures
// (tests/figure_generator/truth) where they list the PDF, else one question
// per recorded vector diagram box of vector_meta.json (a spread of a few per
// PDF, to keep the run short). Every command must end
// with its result line, nothing may crash, every written image must decode and
// the rewritten document must parse. Each PDF prints one line of what it gave.
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"
#include "figure_generator/exam_document.h"

#include <gtest/gtest.h>

#include "pdf_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ee {
namespace {

namespace fs = std::filesystem;
using test::run_engine;

// Figures taken from vector_meta.json per PDF, spread over its pages.
constexpr std::size_t kMaxFiguresPerPdf = 4;
// Rough boxes are the recorded cluster grown by this much on every side, as a
// vision model's boxes are loose.
constexpr double kLoosePt = 8.0;
// Column images: small for digital papers (their figures come from the PDF),
// enough for the raster tracer on scans.
constexpr int kDigitalSplitDpi = 50;
constexpr int kScannedSplitDpi = 100;

fs::path corpus_dir() {
  const char* env = std::getenv("EXAM_ENGINE_CORPUS");
  return env && *env ? fs_path(env) : fs_path(EXAM_ENGINE_SOURCE_DIR "/../shared/corpus");
}

std::vector<std::string> corpus_names() {
  std::vector<std::string> names;
  std::error_code ec;
  if (fs::is_directory(corpus_dir(), ec))
    for (const auto& e : fs::directory_iterator(corpus_dir(), ec))
      if (e.path().extension() == ".pdf") names.push_back(utf8_path(e.path().filename()));
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");  // one case that reports the skip
  return names;
}

std::string truth_path(const std::string& name) {
  return utf8_path(fs_path(EXAM_ENGINE_SOURCE_DIR) / "tests" / "figure_generator" / "truth" / name);
}

// The corpus names its scans so.
bool is_scanned(const std::string& name) { return name.find("_scan") != std::string::npos; }

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

int clamp1000(double v) { return int(std::lround(std::clamp(v, 0.0, 1000.0))); }

struct PlannedFigure {
  std::string image_key;  // the column image as vector_meta.json names it
  Json record;            // its vector_meta.json record
  std::array<double, 4> box_pt{};  // x0, y0, x1, y1 on the page
  Json column_box;        // loose column-relative box_2d
  bool unified = false;   // a figure and the table beside it as one picture
  std::string type = "diagram";
  Json page_box;          // the same box on the whole page's 0..1000 frame
  std::string from;       // "truth" or "vector_meta"
};

Json column_relative_box(const std::array<double, 4>& b, const Json& rec) {
  const double c0 = rec.value("column_x0_pt", 0.0), c1 = rec.value("column_x1_pt", rec.value("page_w_pt", 1.0));
  const double ph = rec.value("page_h_pt", 1.0), cw = std::max(1.0, c1 - c0);
  return Json::array({clamp1000((b[1] - kLoosePt) / ph * 1000), clamp1000((b[0] - kLoosePt - c0) / cw * 1000),
                      clamp1000((b[3] + kLoosePt) / ph * 1000), clamp1000((b[2] + kLoosePt - c0) / cw * 1000)});
}

Json page_relative_box(const std::array<double, 4>& b, const Json& rec) {
  const double pw = rec.value("page_w_pt", 1.0), ph = rec.value("page_h_pt", 1.0);
  return Json::array({clamp1000((b[1] - kLoosePt) / ph * 1000), clamp1000((b[0] - kLoosePt) / pw * 1000),
                      clamp1000((b[3] + kLoosePt) / ph * 1000), clamp1000((b[2] + kLoosePt) / pw * 1000)});
}

// One question per recorded diagram cluster, a spread of at most
// kMaxFiguresPerPdf over the document.
std::vector<PlannedFigure> figures_from_vector_meta(const Json& meta) {
  std::vector<PlannedFigure> all;
  for (auto it = meta.begin(); it != meta.end(); ++it) {
    const Json* boxes = member(it.value(), "vector_bboxes_pt");
    if (!boxes || !boxes->is_array()) continue;
    for (const Json& b : *boxes) {
      if (!b.is_array() || b.size() != 4) continue;
      PlannedFigure f;
      f.image_key = it.key();
      f.record = it.value();
      f.box_pt = {b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()};
      f.from = "vector_meta";
      all.push_back(f);
    }
  }
  std::vector<PlannedFigure> picked;
  const std::size_t n = std::min(all.size(), kMaxFiguresPerPdf);
  for (std::size_t i = 0; i < n; ++i) picked.push_back(all[i * all.size() / n]);
  return picked;
}

// A box_2d on a column image's 0..1000 frame, in page points.
std::array<double, 4> points_of_column_box(const Json& box, const Json& rec) {
  const double c0 = rec.value("column_x0_pt", 0.0), c1 = rec.value("column_x1_pt", rec.value("page_w_pt", 1.0));
  const double ph = rec.value("page_h_pt", 1.0);
  auto n = [&](int i) { return number_value(box[i], "box_2d") / 1000.0; };
  return {c0 + n(1) * (c1 - c0), n(0) * ph, c0 + n(3) * (c1 - c0), n(2) * ph};
}

// The truth files' figures of this PDF, placed on this split's column images:
// boxes measured in points are made loose against this split's column range,
// boxes measured on a column image are taken as they stand.
std::vector<PlannedFigure> figures_from_truth(const std::string& name, const Json& meta,
                                              const std::string& pages_dir) {
  std::vector<PlannedFigure> out;
  for (const char* file : {"csat_figures.json", "scanned_figures.json"}) {
    if (!is_regular_file(truth_path(file))) continue;
    const Json truth = parse_json(read_file_text(truth_path(file)));
    for (const Json& item : truth.value("items", Json::array())) {
      if (item.value("corpus_file", "") != name) continue;
      const std::string key = path_join(pages_dir, item.value("column_image", ""));
      if (!meta.contains(key)) {
        ADD_FAILURE() << item.value("id", "") << ": split wrote no " << key;
        continue;
      }
      PlannedFigure f;
      f.image_key = key;
      f.record = meta[key];
      f.from = "truth";
      f.unified = item.value("unified_table_figure", false);
      // A table goes in as a host lists a table among the figures.
      f.type = item.value("role", "") == "table" ? "table" : item.value("kind", "diagram");
      if (const Json* t = member(item, "true_box_pt")) {
        f.box_pt = {number_value((*t)[0], "x0"), number_value((*t)[1], "y0"), number_value((*t)[2], "x1"),
                    number_value((*t)[3], "y1")};
        f.column_box = column_relative_box(f.box_pt, f.record);
      } else {
        f.column_box = item["box_2d"];
        f.box_pt = points_of_column_box(f.column_box, f.record);
      }
      out.push_back(f);
    }
  }
  return out;
}

struct FlowReport {
  int pages = 0, figures = 0, images = 0, vector_crops = 0, page_image = 0, placeholders = 0,
      warnings = 0, crops = 0, tables_found = 0;
};

class RealPaperFlow : public ::testing::TestWithParam<std::string> {};

TEST_P(RealPaperFlow, SplitDocumentFiguresCropAndTableBox) {
  const std::string name = GetParam();
  if (name.empty()) GTEST_SKIP() << "no corpus of real papers at " << utf8_path(corpus_dir())
                                 << " (set EXAM_ENGINE_CORPUS to its folder)";
  const bool scanned = is_scanned(name);
  const std::string mode = scanned ? "scanned" : "publisher";
  const std::string pdf = utf8_path(corpus_dir() / fs_path(name));
  const std::string work = test::make_temp_dir("realflow");
  const std::string pages_dir = path_join(work, "pages");
  FlowReport rep;

  // 1. split.
  std::vector<std::string> split_args = {"split", pdf, pages_dir, "--source-columns", "2", "--dpi",
                                         std::to_string(scanned ? kScannedSplitDpi : kDigitalSplitDpi)};
  if (scanned) split_args.insert(split_args.end(), {"--engine-mode", "scanned"});
  const auto split = run_engine(split_args, 120);
  ASSERT_FALSE(split.timed_out);
  ASSERT_EQ(split.status, 0) << split.out << split.err;
  const auto split_lines = lines_of(split.out);
  ASSERT_FALSE(split_lines.empty());
  const Json split_result = parse_json(split_lines.back());
  ASSERT_EQ(split_result.value("success", false), true) << split_lines.back();
  const Json meta = parse_json(test::read_engine_text(path_join(pages_dir, "vector_meta.json")));
  ASSERT_EQ(meta.size(), split_result["pages"].size());
  std::set<int> page_indices;
  for (const auto& p : split_result["pages"]) {
    const std::string image = p.get<std::string>();
    const RgbImage img = decode_image_file(image);
    EXPECT_GT(img.cols, 0) << image;
    ASSERT_TRUE(meta.contains(image)) << image;
    page_indices.insert(meta[image].value("page_idx", -1));
  }
  rep.pages = int(page_indices.size());

  // 2. The exam document, as the host writes it.
  std::vector<PlannedFigure> planned = figures_from_truth(name, meta, pages_dir);
  if (planned.empty()) planned = figures_from_vector_meta(meta);
  if (planned.empty() && scanned) {
    // A scan records no diagram clusters: a question on the upper half of the
    // first two column images stands in for a figure the model found there.
    int k = 0;
    for (auto it = meta.begin(); it != meta.end() && k < 2; ++it, ++k) {
      PlannedFigure f;
      f.image_key = it.key();
      f.record = it.value();
      const double c0 = f.record.value("column_x0_pt", 0.0), c1 = f.record.value("column_x1_pt", 1.0);
      const double ph = f.record.value("page_h_pt", 1.0);
      f.box_pt = {c0 + 0.1 * (c1 - c0), 0.15 * ph, c1 - 0.1 * (c1 - c0), 0.45 * ph};
      f.from = "stand-in";
      planned.push_back(f);
    }
  }
  ASSERT_FALSE(planned.empty()) << "no figure to take through the flow";
  Json questions = Json::array();
  for (std::size_t i = 0; i < planned.size(); ++i) {
    PlannedFigure& f = planned[i];
    if (f.column_box.is_null()) f.column_box = column_relative_box(f.box_pt, f.record);
    f.page_box = page_relative_box(f.box_pt, f.record);
    Json fig = Json::object();
    fig["type"] = f.type;
    fig["box_2d"] = f.column_box;
    if (f.unified) fig["is_unified_table_figure"] = true;
    Json q = Json::object();
    q["number"] = int(i) + 1;
    q["stem"] = "";
    q["page_image_path"] = absolute_path(f.image_key);
    q["_sourcePage"] = f.record.value("page_idx", 0);
    if (!scanned) {
      // The block is the image's record, copied whole; pdf_path as split wrote it.
      fig["_vector_crop"] = f.record;
      q["_vector_crop"] = f.record;
    }
    q["figures"] = Json::array({fig});
    questions.push_back(q);
  }
  Json doc = Json::object();
  doc["pdf_path"] = pdf;
  doc["questions"] = questions;
  const std::string doc_path = path_join(work, "exam.json");
  write_exam_document(doc_path, doc);

  // 3. generate-figures.
  const std::string fig_dir = path_join(work, "figures");
  const auto gen = run_engine({"generate-figures", doc_path, fig_dir, "--engine-mode", mode}, 240);
  ASSERT_FALSE(gen.timed_out);
  EXPECT_EQ(gen.status, 0) << gen.out << gen.err;
  const auto gen_lines = lines_of(gen.out);
  ASSERT_FALSE(gen_lines.empty()) << gen.err;
  EXPECT_EQ(gen_lines.back(), "Successfully processed exam figures.") << gen.out << gen.err;
  std::set<std::string> warned;
  for (const auto& l : gen_lines) {
    if (l.rfind("Warning: ", 0) == 0) {
      ++rep.warnings;
      std::smatch m;
      if (std::regex_search(l, m, std::regex(" for Q(\\d+)"))) warned.insert(m[1]);
    }
    if (l.find(": 600 DPI PDF vector crop (") != std::string::npos) ++rep.vector_crops;
    if (l.find("[Publisher Mode] 600 DPI PDF vector crop (") != std::string::npos ||
        l.find("OpenCV visual trace crop") != std::string::npos)
      ++rep.page_image;
    if (l.find("Minimal Ravix geometric diagram generated") != std::string::npos) ++rep.placeholders;
  }
  const Json rewritten = parse_json(test::read_engine_text(doc_path));
  ASSERT_EQ(rewritten["questions"].size(), planned.size());
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const Json& figs = rewritten["questions"][i]["figures"];
    ASSERT_EQ(figs.size(), 1u);
    ++rep.figures;
    const Json& fig = figs[0];
    const std::string qn = std::to_string(i + 1);
    if (!fig.contains("width_mm")) {
      // Only a guarded failure, reported by its warning, leaves a figure without an image.
      EXPECT_TRUE(warned.count(qn)) << "Q" << qn << " has no image and no warning\n" << gen.out;
      continue;
    }
    const std::string image = fig["image_path"].get<std::string>();
    EXPECT_EQ(absolute_path(image), image);
    const RgbImage img = decode_image_file(image);
    EXPECT_GT(img.cols, 0);
    EXPECT_GT(fig["width_mm"].get<double>(), 0.0);
    EXPECT_GT(fig["height_mm"].get<double>(), 0.0);
    ++rep.images;
  }
  if (!scanned) {
    // Every figure has its own PDF block: each is a vector crop of its own.
    EXPECT_EQ(rep.vector_crops, int(planned.size())) << gen.out;
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs_path(fig_dir), ec)) {
    SCOPED_TRACE(utf8_path(e.path()));
    EXPECT_GT(decode_image_file(utf8_path(e.path())).cols, 0);
  }

  // 4. crop and detect-table-box on the same boxes.
  const std::string meta_path = path_join(pages_dir, "vector_meta.json");
  const std::regex table_line("\\[\\d+, \\d+, \\d+, \\d+\\]");
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const PlannedFigure& f = planned[i];
    const std::string page = std::to_string(f.record.value("page_idx", 0));
    const std::string out = path_join(work, "crop_" + std::to_string(i + 1) + ".png");
    std::string box;
    for (const auto& v : f.page_box) box += (box.empty() ? "" : ",") + std::to_string(v.get<int>());
    const auto crop = run_engine({"crop", pdf, page, out, "--box2d", box, "--vector-meta", meta_path,
                                  "--image-path", f.image_key},
                                 120);
    EXPECT_EQ(crop.status, 0) << crop.out << crop.err;
    EXPECT_EQ(crop.out, "{\"success\": true, \"output_path\": \"" + out + "\"}\n") << crop.err;
    if (crop.status == 0) {
      EXPECT_GT(decode_image_file(out).cols, 0);
      ++rep.crops;
    }
    std::vector<std::string> tb = {"detect-table-box", pdf, page,
                                   format_double(f.record.value("column_x0_pt", 0.0)),
                                   format_double(f.record.value("column_x1_pt", 0.0))};
    for (const auto& v : f.column_box) tb.push_back(text_form(v));
    const auto table = run_engine(tb, 60);
    EXPECT_EQ(table.status, 0) << table.out;
    const auto tl = lines_of(table.out);
    ASSERT_EQ(tl.size(), 1u) << table.out;
    EXPECT_TRUE(tl[0] == "null" || std::regex_match(tl[0], table_line)) << tl[0];
    if (tl[0] != "null") ++rep.tables_found;
  }

  std::cout << "[real flow] " << name << " (" << mode << "): " << rep.pages << " pages, "
            << split_result["pages"].size() << " images; " << rep.figures << " figures from "
            << planned.front().from << ": " << rep.images << " images (" << rep.vector_crops
            << " vector crops, " << rep.page_image << " page-image crops, " << rep.placeholders
            << " placeholders), " << rep.warnings << " warnings; crop " << rep.crops << "/"
            << planned.size() << "; tables beside figures " << rep.tables_found << "\n";
  for (const auto& l : gen_lines)
    if (l.rfind("Warning: ", 0) == 0) std::cout << "[real flow]   " << l << "\n";
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealPaperFlow, ::testing::ValuesIn(corpus_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param.empty() ? "NoCorpus" : info.param;
                           n = n.substr(0, n.rfind(".pdf") == std::string::npos ? n.size() : n.rfind(".pdf"));
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
}  // namespace ee
