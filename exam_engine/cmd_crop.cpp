// crop: a 600 DPI PNG of a rough box, snapped to the diagram boxes that
// split recorded for the page image in vector_meta.json.
#include "handlers.h"

#include "arg_checks.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/numeric.h"
#include "pdf_splitter/region_crop.h"
#include "pdf_splitter/vector_meta.h"

#include <climits>
#include <optional>
#include <string_view>

namespace ee::cli {
namespace {

// "ymin,xmin,ymax,xmax": four decimal numbers, white space around each allowed.
std::vector<double> parse_box2d_option(const std::string& text) {
  std::vector<double> v;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    v.push_back(parse_double(part, "--box2d"));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (v.size() != 4)
    throw EngineError("--box2d needs four numbers ymin,xmin,ymax,xmax, got " + std::to_string(v.size()) +
                      ": '" + text + "'");
  return v;
}

int to_int_arg(long long v, const std::string& what) {
  if (v < INT_MIN || v > INT_MAX) throw EngineError(what + " is out of range: " + std::to_string(v));
  return static_cast<int>(v);
}

// What the crop takes from the record of `image_path`: the page size its rough
// box is scaled by, the column range it is snapped within (or, without one,
// the diagram boxes it snaps to) and whether split left the page whole. With
// no metadata file
// (one that does not exist is no error), no image path or no record of that
// name, the page speaks for itself.
VectorMetaRecord snap_record(const std::optional<std::string>& meta_path,
                             const std::optional<std::string>& image_path) {
  if (!meta_path || !path_exists(*meta_path)) return {};
  const std::string text = read_file_text(*meta_path, kJsonFileLimit);
  VectorMetaRecord rec =
      find_vector_meta_record(text, image_path, kMetaPageSize | kMetaVectorBboxes).value_or(VectorMetaRecord{});
  // The column range lets the crop wall the item off from the column's text;
  // a record whose range cannot be read is snapped to its diagram boxes.
  try {
    if (const auto cols = find_vector_meta_record(text, image_path, kMetaColumnRange | kMetaSplit)) {
      rec.column_x0_pt = cols->column_x0_pt;
      rec.column_x1_pt = cols->column_x1_pt;
      rec.is_column_split = cols->is_column_split;
    }
  } catch (const EngineError&) {
  }
  return rec;
}

}  // namespace

const CommandSpec& crop_spec() {
  static const CommandSpec command{
      .program = "exam_engine crop",
      .summary = "writes a PNG of a rough box of a PDF page, snapped to the figure or table it marks within the "
                 "column split recorded (or to the diagram boxes of a record without one) and trimmed to its ink",
      .arguments = {{"pdf_path", "the PDF"},
                    {"page_idx", "0-based page index"},
                    {"output_path", "the PNG to write (replaced when it exists)"}},
      .options = {{"--box2d", "ymin,xmin,ymax,xmax", "0,0,1000,1000",
                   "the rough box on the whole page's 0..1000 scale (not column-relative)"},
                  {"--vector-meta", "F", "none", "the vector_meta.json that split wrote"},
                  {"--image-path", "P", "none", "the record of F to snap by: an image path exactly as split wrote it"},
                  {"--dpi", "N", "600", "resolution of the crop"}},
      .notes = "Prints {\"success\": true, \"output_path\": \"...\"} or a failure object.\n"};
  return command;
}

int run_crop(const Args& args) {
  const ScannedArgs a = scan_command_args(args, crop_spec());
  warn_skipped_arguments(crop_spec(), a);
  const std::string& pdf_path = a.positionals[0];
  const int page_idx = to_int_arg(parse_int(a.positionals[1], "page index"), "page index");
  const std::string& output_path = a.positionals[2];
  require_utf8_argument(pdf_path, "pdf_path");
  require_utf8_argument(output_path, "output_path");
  const std::optional<std::string> meta_path = a.get("--vector-meta");
  if (meta_path) require_utf8_argument(*meta_path, "--vector-meta");
  // The crop is written over its output name: never one of the inputs.
  refuse_input_among_outputs(pdf_path, {output_path});
  if (meta_path) refuse_input_among_outputs(*meta_path, {output_path});
  const int dpi = to_int_arg(a.get_int("--dpi", 600), "--dpi");
  if (dpi <= 0) throw EngineError("--dpi must be a positive integer, got " + std::to_string(dpi));

  std::vector<double> box{0, 0, 1000, 1000};
  if (auto text = a.get("--box2d"); text && !text->empty()) box = parse_box2d_option(*text);

  const VectorMetaRecord rec = snap_record(meta_path, a.get("--image-path"));
  std::vector<PointBox> clusters;
  for (const PdfRect& b : rec.vector_bboxes_pt) clusters.push_back({b.x0, b.y0, b.x1, b.y1});
  const std::vector<std::uint8_t> png =
      extract_diagram_crop(pdf_path, page_idx, box, clusters,
                           {.dpi = dpi,
                            .page_w_pt = rec.page_w_pt,
                            .page_h_pt = rec.page_h_pt,
                            .column_x0_pt = rec.column_x0_pt,
                            .column_x1_pt = rec.column_x1_pt,
                            .one_column_page = rec.is_column_split.has_value() && !*rec.is_column_split});

  // Written beside the target and renamed over it, so a failed run never
  // leaves a half-written image where the host expects a finished one.
  atomic_write_file(output_path, png);

  Json r = success_object();
  r["output_path"] = output_path;
  print_result(r);
  return 0;
}

}  // namespace ee::cli
