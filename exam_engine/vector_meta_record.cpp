/*
 * Picks one image's record out of the metadata text and checks its shape while copying it.
 * read_meta_record deals with the file and hands its text to parse_meta_record, where absent data
 * leaves fields empty and data of the wrong kind throws.
 */
#include "vector_meta_record.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/json.h"

namespace ee::cli {
namespace {

// at() throws the library's own exception for a missing key, so callers test contains() first.
double number_member(const Json& rec, const char* key) {
  const Json& v = rec.at(key);
  if (!v.is_number()) throw EngineError(std::string("vector_meta.json: ") + key + " is not a number");
  return v.get<double>();
}

}  // namespace

MetaRecord parse_meta_record(const std::string& meta_text, const std::optional<std::string>& image_path) {
  MetaRecord out;
  const Json meta = parse_json(meta_text);
  if (!meta.is_object()) throw EngineError("vector_meta.json: the top level is not an object");
  // Tested after parsing, so malformed metadata fails even when no image is asked for.
  if (!image_path) return out;
  // Keys are compared as plain text: "./a.png" does not find a record stored under "a.png".
  const auto it = meta.find(*image_path);
  if (it == meta.end()) return out;
  const Json& rec = *it;
  if (!rec.is_object()) throw EngineError("vector_meta.json: the record of " + *image_path + " is not an object");

  // An absent member stays unset, but one present as null throws, since null is no number.
  if (rec.contains("page_w_pt")) out.page_w_pt = number_member(rec, "page_w_pt");
  if (rec.contains("page_h_pt")) out.page_h_pt = number_member(rec, "page_h_pt");
  if (rec.contains("vector_bboxes_pt")) {
    const Json& boxes = rec.at("vector_bboxes_pt");
    if (!boxes.is_array()) throw EngineError("vector_meta.json: vector_bboxes_pt is not an array");
    for (const Json& b : boxes) {
      if (!b.is_array() || b.size() != 4)
        throw EngineError("vector_meta.json: a vector_bboxes_pt entry is not four numbers");
      PointBox pb{};
      for (std::size_t i = 0; i < 4; ++i) {
        if (!b[i].is_number())
          throw EngineError("vector_meta.json: a vector_bboxes_pt entry is not four numbers");
        pb[i] = b[i].get<double>();
      }
      out.vector_bboxes_pt.push_back(pb);
    }
  }
  return out;
}

MetaRecord read_meta_record(const std::optional<std::string>& meta_path,
                            const std::optional<std::string>& image_path) {
  // A metadata file that does not exist is no error: the page then speaks for itself.
  if (!meta_path || !path_exists(*meta_path)) return {};
  return parse_meta_record(read_file_text(*meta_path), image_path);
}

}  // namespace ee::cli
