/*
 * Turns per-image records of page size, drawing boxes, column range and font styles into the text
 * of vector_meta.json and back. Writing goes from the records through one JSON object per image to
 * a single atomic file write. Reading parses the text, insists on an object at the top level, and
 * passes a record through a checking reader that throws EngineError on a member of the wrong type.
 * A bit mask from the caller picks which members are read, so both the whole-file and the
 * single-record lookups can stay narrow. Absent members stay unset instead of failing.
 */
#include "pdf_splitter/vector_meta.h"

#include "common/errors.h"
#include "common/files.h"

#include <climits>
#include <cstdint>

namespace ee {

// Overwrites in place when the path is already there, so a key added through here appears once and
// keeps its first position.
void VectorMeta::set(const std::string& image_path, VectorMetaRecord record) {
  for (auto& [key, rec] : images) {
    if (key == image_path) {
      rec = std::move(record);
      return;
    }
  }
  images.emplace_back(image_path, std::move(record));
}

// The pointer leads into images itself, so a later set for the same path changes the record behind
// it. Null means no record has exactly this path.
const VectorMetaRecord* VectorMeta::find(const std::string& image_path) const {
  for (const auto& [key, rec] : images) {
    if (key == image_path) return &rec;
  }
  return nullptr;
}

namespace {

Json words_json(const std::vector<std::string>& words) {
  Json arr = Json::array();
  for (const auto& w : words) arr.push_back(w);
  return arr;
}

// An unset value leaves its key out altogether. Writing null instead would break the round trip,
// since the reader refuses null as a wrong type.
template <class T>
void put(Json& out, const char* key, const std::optional<T>& v) {
  if (v) out[key] = *v;
}

}  // namespace

// Boxes and font styles are written even when empty, as [] and {}; the other members appear only
// when set.
Json vector_meta_record_json(const VectorMetaRecord& r) {
  Json out = Json::object();
  put(out, "pdf_type", r.pdf_type);
  put(out, "page_idx", r.page_idx);
  put(out, "page_w_pt", r.page_w_pt);
  put(out, "page_h_pt", r.page_h_pt);
  Json boxes = Json::array();
  for (const PdfRect& b : r.vector_bboxes_pt) boxes.push_back(Json::array({b.x0, b.y0, b.x1, b.y1}));
  out["vector_bboxes_pt"] = std::move(boxes);
  put(out, "pdf_path", r.pdf_path);
  put(out, "column_x0_pt", r.column_x0_pt);
  put(out, "column_x1_pt", r.column_x1_pt);
  put(out, "split_ratio", r.split_ratio);
  put(out, "is_column_split", r.is_column_split);
  Json styles = Json::object();
  if (r.font_styles) {
    styles["italic_words"] = words_json(r.font_styles->italic_words);
    styles["upright_words"] = words_json(r.font_styles->upright_words);
  }
  out["font_styles"] = std::move(styles);
  return out;
}

std::string vector_meta_text(const VectorMeta& meta) {
  Json j = Json::object();
  for (const auto& [key, rec] : meta.images) j[key] = vector_meta_record_json(rec);
  return to_pretty_json(j, platform_newline());
}

// The full text is built before the file is touched, and the atomic write keeps a reader from
// seeing half of it.
void write_vector_meta_file(const std::string& output_dir, const VectorMeta& meta) {
  atomic_write_file(path_join(output_dir, "vector_meta.json"), vector_meta_text(meta));
}

namespace {

// Reads the members of one record, each refusal naming the member.
class RecordReader {
 public:
  RecordReader(const Json& rec, const std::string& where) : rec_(rec), where_(where) {}

  const Json* find(const char* key) const {
    const auto it = rec_.find(key);
    return it == rec_.end() ? nullptr : &*it;
  }
  // Being noreturn, it lets the callers go on to use the value after a failed check without an
  // else branch.
  [[noreturn]] void refuse(const std::string& what) const { throw EngineError(where_ + ": " + what); }

  std::optional<double> number(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) refuse(std::string(key) + " is not a number");
    return v->get<double>();
  }
  std::optional<std::string> text(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) refuse(std::string(key) + " is not a text");
    return v->get<std::string>();
  }
  std::optional<bool> boolean(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) refuse(std::string(key) + " is not true or false");
    return v->get<bool>();
  }
  std::optional<int> page_index(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    // The unsigned case comes first and is compared at 64 bits, so 4294967296 is refused rather
    // than narrowed to 0. Negative integers fail the second case, and a float such as 2.0 fails
    // altogether.
    const bool fits = v->is_number_unsigned()  ? v->get<std::uint64_t>() <= std::uint64_t(INT_MAX)
                      : v->is_number_integer() ? v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= INT_MAX
                                               : false;
    if (!fits) refuse(std::string(key) + " is not a page index");
    return static_cast<int>(v->get<std::int64_t>());
  }
  std::vector<PdfRect> boxes(const char* key) const {
    std::vector<PdfRect> out;
    const Json* v = find(key);
    if (!v) return out;
    if (!v->is_array()) refuse(std::string(key) + " is not an array");
    for (const Json& b : *v) {
      // The size is checked before indexing; the order matches the writer's: x0, y0, x1, y1.
      if (!b.is_array() || b.size() != 4) refuse(std::string("a ") + key + " entry is not four numbers");
      double n[4];
      for (std::size_t i = 0; i < 4; ++i) {
        if (!b[i].is_number()) refuse(std::string("a ") + key + " entry is not four numbers");
        n[i] = b[i].get<double>();
      }
      out.emplace_back(n[0], n[1], n[2], n[3]);
    }
    return out;
  }
  std::vector<std::string> words(const Json& styles, const char* key) const {
    std::vector<std::string> out;
    const auto it = styles.find(key);
    if (it == styles.end()) return out;
    if (!it->is_array()) refuse(std::string("font_styles.") + key + " is not a list of texts");
    for (const Json& w : *it) {
      if (!w.is_string()) refuse(std::string("font_styles.") + key + " is not a list of texts");
      out.push_back(w.get<std::string>());
    }
    return out;
  }
  std::optional<FontStyles> font_styles(const char* key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_object()) refuse(std::string(key) + " is not an object");
    // The writer puts {} for unset styles, so {} reads back as unset. An object with two empty
    // lists stays set.
    if (v->empty()) return std::nullopt;
    return FontStyles{words(*v, "italic_words"), words(*v, "upright_words")};
  }

 private:
  // Both members are references: the record and the where text must outlive the reader.
  const Json& rec_;
  const std::string& where_;
};

Json parse_meta_object(const std::string& text) {
  Json meta = parse_json(text);
  if (!meta.is_object()) throw EngineError("vector_meta.json: the top level is not an object");
  return meta;
}

}  // namespace

// Members outside the mask are not even type-checked: asking for the page size alone accepts a
// record whose page_idx is a text.
VectorMetaRecord read_vector_meta_record(const Json& record, unsigned members, const std::string& where) {
  if (!record.is_object()) throw EngineError(where + ": the record is not an object");
  const RecordReader r(record, where);
  VectorMetaRecord out;
  if (members & kMetaPdfType) out.pdf_type = r.text("pdf_type");
  if (members & kMetaPageIdx) out.page_idx = r.page_index("page_idx");
  if (members & kMetaPageSize) {
    out.page_w_pt = r.number("page_w_pt");
    out.page_h_pt = r.number("page_h_pt");
  }
  if (members & kMetaVectorBboxes) out.vector_bboxes_pt = r.boxes("vector_bboxes_pt");
  if (members & kMetaPdfPath) out.pdf_path = r.text("pdf_path");
  if (members & kMetaColumnRange) {
    out.column_x0_pt = r.number("column_x0_pt");
    out.column_x1_pt = r.number("column_x1_pt");
  }
  if (members & kMetaSplit) {
    out.split_ratio = r.number("split_ratio");
    out.is_column_split = r.boolean("is_column_split");
  }
  if (members & kMetaFontStyles) out.font_styles = r.font_styles("font_styles");
  return out;
}

VectorMeta parse_vector_meta(const std::string& text, unsigned members) {
  const Json meta = parse_meta_object(text);
  VectorMeta out;
  for (auto it = meta.begin(); it != meta.end(); ++it) {
    // Checked here as well, so that the error names the image.
    if (!it.value().is_object()) throw EngineError("vector_meta.json: the record of " + it.key() + " is not an object");
    out.set(it.key(), read_vector_meta_record(it.value(), members));
  }
  return out;
}

std::optional<VectorMetaRecord> find_vector_meta_record(const std::string& text,
                                                        const std::optional<std::string>& image_path,
                                                        unsigned members) {
  // Parsed before the path is looked at, so malformed text throws even when no image is asked for.
  const Json meta = parse_meta_object(text);
  if (!image_path) return std::nullopt;
  auto it = meta.find(*image_path);
#ifdef _WIN32
  // '/' and '\\' both separate on Windows: a host that writes the image path
  // with slashes names the record that split keyed with backslashes.
  if (it == meta.end()) {
    const auto same_path = [](const std::string& a, const std::string& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        // Both separators compare as a backslash, which makes out/a.png equal to out\a.png; letter
        // case still counts.
        const char x = a[i] == '/' ? '\\' : a[i], y = b[i] == '/' ? '\\' : b[i];
        if (x != y) return false;
      }
      return true;
    };
    // Runs only after the exact lookup failed, so an exact key wins. With no match, the iterator
    // stays at the end and the lookup yields nothing.
    for (auto j = meta.begin(); j != meta.end(); ++j)
      if (same_path(j.key(), *image_path)) {
        it = j;
        break;
      }
  }
#endif
  if (it == meta.end()) return std::nullopt;
  // Only the record found is checked; a malformed record of another image does not fail this
  // lookup, though it would fail parse_vector_meta.
  if (!it->is_object()) throw EngineError("vector_meta.json: the record of " + *image_path + " is not an object");
  return read_vector_meta_record(*it, members);
}

}  // namespace ee
