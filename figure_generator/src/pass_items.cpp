#include "pass_items.h"

#include "cut/cuts.h"
#include "figure_generator/exam_document.h"
#include "figure_generator/pass_print_sizes.h"
#include "record/write_back.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace ee {
namespace {

// The pixels an output file holds: those the cut kept, else the file decoded.
const RgbImage& pixels_of(CutImage& cut, const std::string& out_file) {
  if (cut.pixels.empty()) cut.pixels = decode_image_file(out_file);
  return cut.pixels;
}

void record_vector_crop(Json& figure, const FigureRequest& r, CutImage& cut, const std::string& q_num,
                        PassLines& lines) {
  record_image_path(figure, r.out_file);
  const RgbImage& img = pixels_of(cut, r.out_file);
  const PrintSize size = print_size_mm(img.cols, img.rows, is_wide_figure(r.pdf->unified, img.cols, img.rows));
  record_print_size(figure, size);
  lines.line("  Q" + q_num + ": 600 DPI PDF vector crop (" + std::to_string(cut.png_bytes / 1024) + "KB, " +
             print_size_text(size) + ")");
}

void record_adopted_picture(Json& figure, const FigureRequest& r, const CutImage& cut, const std::string& q_num,
                            PassLines& lines) {
  record_image_path(figure, r.out_file);
  const PrintSize size = print_size_mm(cut.pixels.cols, cut.pixels.rows, false);
  record_print_size(figure, size);
  const std::string kb = std::to_string(cut.png_bytes / 1024);
  if (r.source == FigureSource::kRestoredPicture) {
    char aspect[64];
    std::snprintf(aspect, sizeof aspect, "%.3f", static_cast<double>(cut.pixels.cols) / std::max(1, cut.pixels.rows));
    lines.line("  Q" + q_num + ": AI SOTA Restored figure adopted (" + kb + "KB, " + print_size_text(size) +
               ", aspect=" + aspect + ")");
  } else {
    lines.line("  Q" + q_num + ": Existing physical diagram adopted (" + kb + "KB, " + print_size_text(size) + ")");
  }
}

void record_page_image(Json& figure, const FigureRequest& r, CutImage& cut) {
  // The size is known before the path is set, so a failure here never leaves
  // a path without a size.
  const RgbImage& img = pixels_of(cut, r.out_file);
  const PrintSize size = print_size_mm(img.cols, img.rows, is_wide_figure(r.page_image->wide, img.cols, img.rows));
  record_image_path(figure, r.out_file);
  record_print_size(figure, size);
}

void placeholder_item(Json& figure, const FigureRequest& r, const std::string& q_num, PassLines& lines) {
  try {
    cut_placeholder(r);
    record_image_path(figure, r.out_file);
    record_print_size(figure, placeholder_print_size_mm());
    lines.line("  Q" + q_num + ": Minimal Ravix geometric diagram generated (" + r.out_file + ")");
  } catch (const std::exception& e) {
    lines.line("Warning: Minimal Ravix render failed for Q" + q_num + ": " + e.what());
  }
}

void table_item(Json& table, const TableRequest& r, const QuestionRequest& q, PassLines& lines) {
  try {
    CutImage cut = cut_table(r, q, lines);
    record_image_path(table, r.out_file);
    const RgbImage& img = pixels_of(cut, r.out_file);
    const PrintSize size = table_print_size_mm(img.cols, img.rows);
    record_print_size(table, size);
    const auto bytes = std::filesystem::file_size(fs_path(r.out_file));
    lines.line("  Q" + q.q_num + ": [Publisher Mode] Table " + std::to_string(r.index) + " 600 DPI vector crop (" +
               std::to_string(bytes / 1024) + "KB, " + print_size_text(size) + ")");
  } catch (const std::exception& e) {
    lines.line("Warning: Publisher table crop failed for Q" + q.q_num + ": " + e.what());
  }
}

void option_item(Json& option, const OptionRequest& r, const QuestionRequest& q, PassLines& lines) {
  const std::string label = "Q" + q.q_num + ": [Option " + std::to_string(r.number) + "]";
  bool recorded = false;
  if (r.crop && cut_option(r, q, lines) && path_exists(r.out_file)) {
    // Not guarded: a crop that was written but does not decode stops the run.
    const RgbImage img = decode_image_file(r.out_file);
    const PrintSize size = option_print_size_mm(img.cols, img.rows);
    record_option_image(option, r.out_file, size, /*number_line=*/false);
    lines.line("  " + label + " Vector/Raster crop success (" + print_size_text(size) + ")");
    recorded = true;
  }
  if (recorded || !r.number_line) return;
  try {
    cut_number_line(r);
  } catch (const std::exception& e) {
    lines.line("Warning: Option number line render failed for Q" + q.q_num + " opt " + std::to_string(r.number) +
               ": " + e.what());
    return;
  }
  record_option_image(option, r.out_file, number_line_print_size_mm(), /*number_line=*/true);
  const NumberLineRequest& n = *r.number_line;
  lines.line("  " + label + " Number Line Ravix render: " + n.tick + ", " + n.marker + ", " + n.direction + " (" +
             r.out_file + ")");
}

}  // namespace

void run_figure_item(Json& doc, Json& question, Json& figure, const QuestionRequest& q, std::size_t index,
                     const std::string& out_file, PassLines& lines) {
  const FigureRequest r = read_figure_request(doc, question, figure, q, index, out_file);
  switch (r.source) {
    case FigureSource::kVectorCrop:
      try {
        CutImage cut = cut_vector_crop(r);
        record_vector_crop(figure, r, cut, q.q_num, lines);
      } catch (const std::exception& e) {
        lines.line("Warning: Vector crop failed for Q" + q.q_num + ": " + e.what());
      }
      return;
    case FigureSource::kExistingPicture:
    case FigureSource::kRestoredPicture:
      // Not guarded: a picture that vanished or does not decode stops the run.
      record_adopted_picture(figure, r, cut_adopted_picture(r), q.q_num, lines);
      return;
    case FigureSource::kPageImage:
      try {
        CutImage cut = cut_page_image(r, q, lines);
        record_page_image(figure, r, cut);
      } catch (const std::exception& e) {
        lines.line("Warning: Visual trace crop failed for Q" + q.q_num + ": " + e.what());
      }
      return;
    case FigureSource::kPlaceholder:
      placeholder_item(figure, r, q.q_num, lines);
      return;
  }
}

void run_table_items(Json& doc, Json& question, const QuestionRequest& q, PassLines& lines) {
  Json* tables = member(question, "tables");
  if (!is_set(tables) || !tables->is_array()) return;
  for (std::size_t t_idx = 0; t_idx < tables->size(); ++t_idx) {
    Json& table = (*tables)[t_idx];
    if (const std::optional<TableRequest> r = read_table_request(doc, question, table, q, t_idx))
      table_item(table, *r, q, lines);
  }
}

void run_option_items(Json& doc, Json& question, const QuestionRequest& q, PassLines& lines) {
  Json* options = member(question, "options");
  if (!options) return;
  if (options->is_null() || options->is_number() || options->is_boolean() || is_number(*options))
    throw EngineError("options of Q" + q.q_num + " is not a list: " + text_form(*options));
  if (!options->is_array()) return;  // text or an object holds no options
  for (std::size_t i = 0; i < options->size(); ++i) {
    Json& option = (*options)[i];
    if (!option.is_object()) continue;
    option_item(option, read_option_request(doc, question, option, q, i + 1), q, lines);
  }
}

}  // namespace ee
