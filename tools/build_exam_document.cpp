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
#include "pdf_splitter/vector_meta.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// What the host copies from a record: the PDF reference, the page size and
// the column range.
constexpr unsigned kCopied = ee::kMetaPdfPath | ee::kMetaPageIdx | ee::kMetaPageSize | ee::kMetaColumnRange;

// The file name at the end of a path, after '/' or '\\': the Windows engine
// keys its records by paths joined with backslashes, read here as a Windows
// host reads them.
std::string file_name_of(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The record of the column image whose file name is `name`.
const ee::VectorMetaRecord* find_record(const ee::VectorMeta& meta, const std::string& name) {
  for (const auto& [key, record] : meta.images) {
    if (file_name_of(key) == name) return &record;
  }
  return nullptr;
}

// The copied members present in the record, PDF reference first.
ee::Json vector_crop_block(const ee::VectorMetaRecord& r) {
  ee::Json block = ee::Json::object();
  if (r.pdf_path) block["pdf_path"] = *r.pdf_path;
  if (r.page_idx) block["page_idx"] = *r.page_idx;
  if (r.page_w_pt) block["page_w_pt"] = *r.page_w_pt;
  if (r.page_h_pt) block["page_h_pt"] = *r.page_h_pt;
  if (r.column_x0_pt) block["column_x0_pt"] = *r.column_x0_pt;
  if (r.column_x1_pt) block["column_x1_pt"] = *r.column_x1_pt;
  return block;
}

// The items of one kind as the model read them, each given the block of its
// column image when there is one; with `boxed_only`, only items with a box
// (an answer option that is a small picture to cut out, not one that
// describes what to draw).
ee::Json items_with_block(const ee::Json& items, const ee::Json* block, bool boxed_only) {
  ee::Json out = ee::Json::array();
  for (const ee::Json& item : items) {
    ee::Json copy = item;
    if (block && (!boxed_only || copy.contains("box_2d"))) copy["_vector_crop"] = *block;
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (argc > 4 && std::string(argv[4]) != "--scanned")) {
    std::cerr << "usage: build_exam_document <vector_meta.json> <reading.json> <out.json> [--scanned]\n";
    return 2;
  }
  const bool scanned = argc > 4;
  try {
    const ee::VectorMeta meta = ee::parse_vector_meta(ee::read_file_text(argv[1]), kCopied);
    const ee::Json reading = ee::parse_json(ee::read_file_text(argv[2]));
    ee::Json doc = ee::Json::object();
    doc["subject"] = reading.value("subject", "");
    doc["pdf_path"] = "";
    doc["questions"] = ee::Json::array();
    for (const ee::Json& q : reading.at("questions")) {
      const std::string image = q.at("page_image").get<std::string>();
      const ee::VectorMetaRecord* record = find_record(meta, image);
      if (!record) throw std::runtime_error("vector_meta.json has no record for " + image);
      if (!record->pdf_path || !record->page_idx)
        throw std::runtime_error("vector_meta.json: the record of " + image + " has no pdf_path or page_idx");
      if (!scanned) doc["pdf_path"] = *record->pdf_path;
      ee::Json question = ee::Json::object();
      question["number"] = q.at("number");
      question["stem"] = q.at("stem");
      question["page_image_path"] = ee::utf8_path(
          ee::fs_path(ee::parent_dir_of(argv[1])) / ee::fs_path(image));
      question["_sourcePage"] = *record->page_idx;
      const ee::Json block = vector_crop_block(*record);
      const ee::Json* own_block = scanned ? nullptr : &block;
      question["figures"] = items_with_block(q.at("figures"), own_block, false);
      if (q.contains("tables")) question["tables"] = items_with_block(q.at("tables"), own_block, false);
      if (q.contains("options")) question["options"] = items_with_block(q.at("options"), own_block, true);
      doc["questions"].push_back(question);
    }
    ee::atomic_write_file(argv[3], ee::to_pretty_json(doc));
  } catch (const std::exception& e) {
    std::cerr << "build_exam_document: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
