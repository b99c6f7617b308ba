// The table pass: each table of a question rendered from the source PDF at
// 600 DPI, snapped as a table, straightened, trimmed and sized to the full
// column width. Publisher PDFs only: scans have no vector tables to render.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/pass_print_sizes.h"
#include "pass_sources.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"
#include "visual_tracer/autocrop.h"
#include "visual_tracer/deskew.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>

namespace ee {
namespace {

// The reference block of a table: its own, else the question's, else that of
// the question's first figure.
const Json* table_reference_block(const Json& table, const Json& question, const std::string& q_num,
                                  std::size_t t_idx) {
  if (const Json* b = set_reference_block(table, "table " + std::to_string(t_idx) + " of Q" + q_num)) return b;
  if (const Json* b = set_reference_block(question, "Q" + q_num)) return b;
  const Json* figures = member(question, "figures");
  if (is_set(figures) && figures->is_array() && !figures->empty() && (*figures)[0].is_object()) {
    return set_reference_block((*figures)[0], "figure 0 of Q" + q_num);
  }
  return nullptr;
}

// Straightens and trims the crop in place; returns the pixels now in the file.
RgbImage straighten_and_trim(const std::string& out_file, const RgbImage& written) {
  const RgbImage img = written.empty() ? decode_image_file(out_file) : written;
  const DeskewResult straight = safe_orthogonal_diagram_deskew(img);
  const RgbImage trimmed = snug_diagram_autocrop(straight.image, {.bg_thresh = 240, .padding_px = 6});
  write_image_file(out_file, trimmed, {.dpi = 600.0, .smallest = true});
  return trimmed;
}

void crop_table(QuestionContext& ctx, Json& table, std::size_t t_idx, const CropPdf& src,
                const Json* v_meta, const std::vector<double>& box, const std::string& out_file) {
  PdfDocument doc = PdfDocument::open(src.path);
  const int page_count = doc.page_count();
  const int page_idx = (src.page < 0 || src.page >= page_count) ? 0 : static_cast<int>(src.page);
  const ColumnRange columns = block_column_range(v_meta, doc.page(page_idx));
  const WrittenCrop crop =
      crop_pdf_region_to_file(doc, page_idx, box, columns, /*is_unified=*/true, 2.0, out_file);

  RgbImage pixels;
  try {
    pixels = straighten_and_trim(out_file, crop.pixels);
  } catch (const std::exception& e) {
    print_pass_line("Warning: table snug autocrop notice for Q" + ctx.q_num + ": " + e.what());
  }

  const std::string abs = absolute_path(out_file);
  table["image_path"] = abs;
  if (pixels.empty()) pixels = decode_image_file(out_file);
  const PrintSize size = table_print_size_mm(pixels.cols, pixels.rows);
  record_print_size(table, size);
  const auto bytes = std::filesystem::file_size(fs_path(out_file));
  print_pass_line("  Q" + ctx.q_num + ": [Publisher Mode] Table " + std::to_string(t_idx) +
                  " 600 DPI vector crop (" + std::to_string(bytes / 1024) + "KB, " +
                  format_double(size.width_mm) + "x" + format_double(size.height_mm) + "mm)");
}

}  // namespace

void run_table_pass(QuestionContext& ctx) {
  if (ctx.engine_mode != "publisher") return;
  Json* tables = member(ctx.question, "tables");
  if (!is_set(tables) || !tables->is_array()) return;

  for (std::size_t t_idx = 0; t_idx < tables->size(); ++t_idx) {
    Json& table = (*tables)[t_idx];
    if (!table.is_object() || !is_set(table, "box_2d")) continue;
    const std::string out_file =
        path_join(ctx.fig_dir, "q" + file_name_component(ctx.q_num) + "_table_" + std::to_string(t_idx) + ".png");

    // Sources and page are worked out before the guarded crop: a page value
    // that is not an integer stops the run.
    const Json* v_meta = table_reference_block(table, ctx.question, ctx.q_num, t_idx);
    const std::optional<CropPdf> src = choose_crop_pdf(v_meta, ctx.question, ctx.doc, /*raise_negative=*/true);
    if (!src) continue;
    const Json& box_value = table["box_2d"];
    if (!box_value.is_array()) throw EngineError("box_2d of table " + std::to_string(t_idx) + " of Q" + ctx.q_num +
                                                 " is not a list: " + text_form(box_value));
    if (!path_exists(src->path) || box_value.size() != 4) continue;

    try {
      crop_table(ctx, table, t_idx, *src, v_meta, box_numbers(box_value), out_file);
    } catch (const std::exception& e) {
      print_pass_line("Warning: Publisher table crop failed for Q" + ctx.q_num + ": " + e.what());
    }
  }
}

}  // namespace ee
