// Builds the demo's exam document the way the host does: questions and rough
// figure boxes as a vision model reads them from the column images (here a
// fixed reading of the sample exam), each figure, table and boxed option given
// the `_vector_crop` block of its column image's record in the
// vector_meta.json that split wrote.
//
// With --scanned the document is the one the host writes for a scanned paper:
// no PDF references at all, so every figure and option is cut from the column
// images (and tables, which only a PDF can give, are left without images).
#include "common/command_line.h"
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

const ee::CommandSpec& command() {
  static const ee::CommandSpec s{
      .program = "build_exam_document",
      .summary = "writes the exam document a host would write for a paper, from a reading and vector_meta.json",
      .arguments = {{"vector_meta.json", "the file split wrote beside the column images"},
                    {"reading.json", "questions as a vision model read them: number, page_image_path (the column "
                                     "image's file name), stem, figures, tables and options with box_2d"},
                    {"out.json", "the exam document to write"}},
      .options = {{"--scanned", "", "off",
                   "the document of a scanned paper: no PDF references at all, so every figure and option is "
                   "cut from the column images"}},
      .notes = "Each figure, table and boxed option gets the _vector_crop block of its column image's record;\n"
               "page image paths are written as the column images beside vector_meta.json.\n"};
  return s;
}

// The column image a question was read from, by file name.
std::string question_image(const ee::Json& q) {
  const ee::Json* v = q.contains("page_image_path") ? &q["page_image_path"] : nullptr;
  if (!v || !v->is_string())
    throw std::runtime_error("a question of the reading has no page_image_path (the column image's file name)");
  return v->get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
  const ee::Args args(argv + 1, argv + argc);
  if (ee::asks_for_help(args)) {
    std::cout << ee::command_help(command()) << std::flush;
    return 0;
  }
  ee::ScannedArgs a;
  try {
    a = ee::scan_command_args(args, command());
  } catch (const std::exception& e) {
    std::cerr << "build_exam_document: " << e.what() << "\n" << ee::usage_line(command()) << "\n";
    return 2;
  }
  ee::warn_skipped_arguments(command(), a);
  const bool scanned = a.has("--scanned");
  const std::string& meta_path = a.positionals[0];
  try {
    const ee::VectorMeta meta = ee::parse_vector_meta(ee::read_file_text(meta_path), kCopied);
    const ee::Json reading = ee::parse_json(ee::read_file_text(a.positionals[1]));
    ee::Json doc = ee::Json::object();
    doc["subject"] = reading.value("subject", "");
    doc["pdf_path"] = "";
    doc["questions"] = ee::Json::array();
    for (const ee::Json& q : reading.at("questions")) {
      const std::string image = question_image(q);
      const ee::VectorMetaRecord* record = find_record(meta, image);
      if (!record) throw std::runtime_error("vector_meta.json has no record for " + image);
      if (!record->pdf_path || !record->page_idx)
        throw std::runtime_error("vector_meta.json: the record of " + image + " has no pdf_path or page_idx");
      if (!scanned) doc["pdf_path"] = *record->pdf_path;
      ee::Json question = ee::Json::object();
      question["number"] = q.at("number");
      question["stem"] = q.at("stem");
      question["page_image_path"] = ee::utf8_path(
          ee::fs_path(ee::parent_dir_of(meta_path)) / ee::fs_path(image));
      question["_sourcePage"] = *record->page_idx;
      const ee::Json block = vector_crop_block(*record);
      const ee::Json* own_block = scanned ? nullptr : &block;
      question["figures"] = items_with_block(q.at("figures"), own_block, false);
      if (q.contains("tables")) question["tables"] = items_with_block(q.at("tables"), own_block, false);
      if (q.contains("options")) question["options"] = items_with_block(q.at("options"), own_block, true);
      doc["questions"].push_back(question);
    }
    ee::atomic_write_file(a.positionals[2], ee::to_pretty_json(doc));
  } catch (const std::exception& e) {
    std::cerr << "build_exam_document: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
