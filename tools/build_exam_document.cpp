// Builds the demo's exam document the way the host does: questions and rough
// figure boxes as a vision model reads them from the column images (here a
// fixed reading of the sample exam), each figure, table and boxed option given
// the `_vector_crop` block of its column image's record in the
// vector_meta.json that split wrote.
//
// With --scanned the document is the one the host writes for a scanned paper:
// no PDF references at all, so every figure and option is cut from the column
// images (and tables, which only a PDF can give, are left without images).
#include "common/files.h"
#include "common/json.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// The record of the column image whose file name is `name`.
const ee::Json* find_record(const ee::Json& meta, const std::string& name) {
  for (auto it = meta.begin(); it != meta.end(); ++it) {
    if (ee::fs_path(it.key()).filename() == ee::fs_path(name)) return &it.value();
  }
  return nullptr;
}

// The host copies the PDF reference and the column range of the record.
ee::Json vector_crop_block(const ee::Json& record) {
  ee::Json block = ee::Json::object();
  for (const char* key : {"pdf_path", "page_idx", "page_w_pt", "page_h_pt", "column_x0_pt", "column_x1_pt"}) {
    if (record.contains(key)) block[key] = record[key];
  }
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc > 4 && std::string(argv[4]) != "--scanned")) {
    std::cerr << "usage: build_exam_document <vector_meta.json> <reading.json> <out.json> [--scanned]\n";
    return 2;
  }
  const bool scanned = argc > 4;
  try {
    const ee::Json meta = ee::parse_json(ee::read_file_text(argv[1]));
    const ee::Json reading = ee::parse_json(ee::read_file_text(argv[2]));
    ee::Json doc = ee::Json::object();
    doc["subject"] = reading.value("subject", "");
    doc["pdf_path"] = "";
    doc["questions"] = ee::Json::array();
    for (const ee::Json& q : reading.at("questions")) {
      const std::string image = q.at("page_image").get<std::string>();
      const ee::Json* record = find_record(meta, image);
      if (!record) throw std::runtime_error("vector_meta.json has no record for " + image);
      if (!scanned) doc["pdf_path"] = record->at("pdf_path");
      ee::Json question = ee::Json::object();
      question["number"] = q.at("number");
      question["stem"] = q.at("stem");
      question["page_image_path"] = ee::utf8_path(
          ee::fs_path(ee::parent_dir_of(argv[1])) / ee::fs_path(image));
      question["_sourcePage"] = record->at("page_idx");
      question["figures"] = ee::Json::array();
      for (const ee::Json& f : q.at("figures")) {
        ee::Json fig = f;
        if (!scanned) fig["_vector_crop"] = vector_crop_block(*record);
        question["figures"].push_back(fig);
      }
      if (q.contains("tables")) {
        question["tables"] = ee::Json::array();
        for (const ee::Json& t : q.at("tables")) {
          ee::Json table = t;
          if (!scanned) table["_vector_crop"] = vector_crop_block(*record);
          question["tables"].push_back(table);
        }
      }
      // Answer options: a boxed option is a small picture to cut out; the
      // others describe what to draw (number lines).
      if (q.contains("options")) {
        question["options"] = ee::Json::array();
        for (const ee::Json& o : q.at("options")) {
          ee::Json option = o;
          if (!scanned && option.contains("box_2d")) option["_vector_crop"] = vector_crop_block(*record);
          question["options"].push_back(option);
        }
      }
      doc["questions"].push_back(question);
    }
    ee::atomic_write_file(argv[3], ee::to_pretty_json(doc));
  } catch (const std::exception& e) {
    std::cerr << "build_exam_document: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
