#pragma once
// vector_meta.json: the record split writes beside its images, one per page
// or column image, and the one reader of it.
//
// The file is one JSON object keyed by image path (the path exactly as split
// reports it), in the order the images were written, each value an image
// record with these members in this order:
//
//   pdf_type          "digital_vector" or "scanned"
//   page_idx          0-based page of the PDF
//   page_w_pt         page width and height in points
//   page_h_pt
//   vector_bboxes_pt  diagram clusters over the image's column range, each
//                     [x0, y0, x1, y1] in page points; [] for a scanned page
//   pdf_path          the PDF exactly as passed to split
//   column_x0_pt      the image's column range in page points (0.0 and the
//   column_x1_pt      page width for a whole page)
//   split_ratio       gutter / page image width, 4 decimals; 1.0 for a whole page
//   is_column_split   true for a left or right column image
//   font_styles       {"italic_words": [...], "upright_words": [...]} over the
//                     same range for a digital page; {} for a scanned page
//
// Written in the pretty layout of common/json.h with the platform's line
// endings (CR LF on Windows), non-ASCII text as itself.
//
// Readers:
// - crop snaps its rough box to vector_bboxes_pt of the record named by
//   --image-path, scaled by page_w_pt / page_h_pt;
// - tools/build_exam_document copies pdf_path, page_idx, the page size and the
//   column range into the `_vector_crop` blocks of the demo's exam document;
// - in an exam document, a `_vector_crop` block is the host's copy of a
//   record, whole or in part; the figure pass and the review sheet take
//   pdf_path, page_idx and the column range from it. The exam document reads
//   those members by its own, looser rules (a page index may be text spelling
//   a number, a path is the text form of any value) and has fallbacks of its
//   own (page_num, the question's _sourcePage, the document's pdf_path), so a
//   reader of the block fills a VectorMetaRecord by those rules rather than
//   with read_vector_meta_record, which reads files split wrote.
// A reader names the members it takes: the others are not looked at, so a
// record whose unused members are damaged still serves it.
#include "common/json.h"
#include "pdf_splitter/page_probes.h"
#include "pdf_splitter/pdf_page.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ee {

// One image record. A record split writes has every member; one read from a
// file has the members the reader asked for that the file holds.
struct VectorMetaRecord {
  std::optional<std::string> pdf_type{};
  std::optional<int> page_idx{};
  std::optional<double> page_w_pt{};
  std::optional<double> page_h_pt{};
  std::vector<PdfRect> vector_bboxes_pt{};  // absent reads as none
  std::optional<std::string> pdf_path{};
  std::optional<double> column_x0_pt{};
  std::optional<double> column_x1_pt{};
  std::optional<double> split_ratio{};
  std::optional<bool> is_column_split{};
  // Absent for a scanned page (written and read as {}).
  std::optional<FontStyles> font_styles{};
};

// The records of one split, keyed by image path, in the order written.
struct VectorMeta {
  std::vector<std::pair<std::string, VectorMetaRecord>> images;

  // Adds the record of `image_path` at the end, or replaces the one already
  // there in its place.
  void set(const std::string& image_path, VectorMetaRecord record);
  // The record of `image_path`, or null.
  const VectorMetaRecord* find(const std::string& image_path) const;
};

// The members a reader takes; a pair of members that only make sense together
// is named once.
enum VectorMetaMembers : unsigned {
  kMetaPdfType = 1u << 0,
  kMetaPageIdx = 1u << 1,
  kMetaPageSize = 1u << 2,  // page_w_pt, page_h_pt
  kMetaVectorBboxes = 1u << 3,
  kMetaPdfPath = 1u << 4,
  kMetaColumnRange = 1u << 5,  // column_x0_pt, column_x1_pt
  kMetaSplit = 1u << 6,        // split_ratio, is_column_split
  kMetaFontStyles = 1u << 7,
  kMetaAllMembers = (1u << 8) - 1,
};

// Writing. Members of the record that are absent are left out, except
// vector_bboxes_pt ([] when empty) and font_styles ({} when absent).
Json vector_meta_record_json(const VectorMetaRecord& record);
// The text of vector_meta.json.
std::string vector_meta_text(const VectorMeta& meta);
// Writes vector_meta.json into `output_dir` all at once, replacing an earlier
// file only when the new one is complete.
void write_vector_meta_file(const std::string& output_dir, const VectorMeta& meta);

// Reading. Every refusal is an EngineError whose message begins with `where`:
// a record that is no object, or a member read that is of the wrong kind (a
// member present as null is of the wrong kind).
VectorMetaRecord read_vector_meta_record(const Json& record, unsigned members = kMetaAllMembers,
                                         const std::string& where = "vector_meta.json");

// The whole file: every record, in file order. Throws EngineError for text
// that is no JSON or no object, and as read_vector_meta_record does.
VectorMeta parse_vector_meta(const std::string& text, unsigned members = kMetaAllMembers);

// The record of `image_path` in the text of vector_meta.json, or nothing when
// the file has none of that name (or no image path is given: the text is then
// only checked); no other record is looked at. Throws EngineError for text
// that is no JSON or no object, and as read_vector_meta_record does.
std::optional<VectorMetaRecord> find_vector_meta_record(const std::string& text,
                                                        const std::optional<std::string>& image_path,
                                                        unsigned members = kMetaAllMembers);

}  // namespace ee
