// Writes the exam document a host would write for one corpus paper from the
// hand-measured truth set (tests/figure_generator/truth/csat_figures.json):
// one question per printed question of the paper, with its figures and
// tables, each with a loose rough box (every side 3-12 % out, the same
// fractions as the real-paper tests) on its column image and that image's
// `_vector_crop` record from the split's vector_meta.json. bench/run times
// generate-figures on it.
//
//   bench_truth_document <truth.json> <corpus file name> <split dir> <out.json>
//
// The split is `split <pdf> <split dir> --source-columns 2`, the directory
// named as it was there (the records are keyed by the image paths it wrote).
#include "common/files.h"
#include "common/json.h"
#include "figure_generator/exam_document.h"
#include "../tests/figure_generator/truth_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using ee::Json;

using ee::truth::miss_fraction;

long long scale1000(double v, double lo, double len) {
  return static_cast<long long>(std::clamp(std::round((v - lo) / len * 1000.0), 0.0, 1000.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_truth_document <truth.json> <corpus file name> <split dir> <out.json>\n");
    return 2;
  }
  const std::string corpus_file = argv[2], split_dir = argv[3];
  const Json truth = ee::parse_json(ee::read_file_text(argv[1]));
  const Json meta = ee::parse_json(ee::read_file_text(ee::path_join(split_dir, "vector_meta.json")));
  std::map<std::pair<int, int>, std::vector<const Json*>> questions;
  for (const Json& item : truth.at("items")) {
    if (item.value("corpus_file", "") != corpus_file) continue;
    questions[{item.at("page_idx").get<int>(), item.at("question").get<int>()}].push_back(&item);
  }
  Json doc = Json::object();
  doc["subject"] = "science";
  doc["questions"] = Json::array();
  int items = 0;
  for (const auto& [key, list] : questions) {
    Json q = Json::object();
    q["number"] = key.second;
    q["_sourcePage"] = key.first;
    q["stem"] = list.front()->value("description", "");
    q["figures"] = Json::array();
    q["tables"] = Json::array();
    for (const Json* it : list) {
      const std::string image = ee::path_join(split_dir, it->at("column_image").get<std::string>());
      if (!meta.contains(image)) {
        std::fprintf(stderr, "the split wrote no %s\n", image.c_str());
        return 1;
      }
      const Json& rec = meta.at(image);
      const Json& t = it->at("true_box_pt");
      const double x0 = t[0].get<double>(), y0 = t[1].get<double>(), x1 = t[2].get<double>(), y1 = t[3].get<double>();
      const std::string base = it->at("id").get<std::string>() + "/loose/";
      const double w = x1 - x0, h = y1 - y0;
      const double rx0 = x0 - miss_fraction(base + "left") * w, rx1 = x1 + miss_fraction(base + "right") * w;
      const double ry0 = y0 - miss_fraction(base + "top") * h, ry1 = y1 + miss_fraction(base + "bottom") * h;
      const double c0 = rec.at("column_x0_pt").get<double>(), c1 = rec.at("column_x1_pt").get<double>();
      const double ph = rec.at("page_h_pt").get<double>();
      Json vc = rec;
      vc["page_num"] = key.first + 1;
      Json block = Json::object();
      block["box_2d"] = Json::array({scale1000(ry0, 0, ph), scale1000(rx0, c0, c1 - c0), scale1000(ry1, 0, ph),
                                     scale1000(rx1, c0, c1 - c0)});
      if (it->value("role", "") == "table") {
        block["_vector_crop"] = vc;
        q["tables"].push_back(block);
      } else {
        block["type"] = "diagram";
        block["description"] = it->value("description", "");
        block["_vector_crop"] = vc;
        q["figures"].push_back(block);
      }
      ++items;
    }
    doc["questions"].push_back(q);
  }
  ee::write_exam_document(argv[4], doc);
  std::printf("%d items in %zu questions\n", items, questions.size());
  return 0;
}
