#pragma once
// Reading the record of one page image from vector_meta.json (crop's side of
// the file split writes).
#include "pdf_splitter/region_crop.h"

#include <optional>
#include <string>
#include <vector>

namespace ee::cli {

// What crop takes from one image record of vector_meta.json.
struct MetaRecord {
  std::optional<double> page_w_pt, page_h_pt;
  std::vector<PointBox> vector_bboxes_pt;
};

// The record of `image_path` in the metadata text; an empty record when there
// is no image path or no record for it. Throws EngineError for text that is no
// JSON object or a record whose members have the wrong kinds.
MetaRecord parse_meta_record(const std::string& meta_text, const std::optional<std::string>& image_path);

// The same from a file; a file that does not exist gives an empty record.
MetaRecord read_meta_record(const std::optional<std::string>& meta_path,
                            const std::optional<std::string>& image_path);

}  // namespace ee::cli
