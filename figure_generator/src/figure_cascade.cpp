// The source cascade of one figure: the first applicable way of obtaining its
// image wins, and a branch that fails does not hand the figure on.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/figure_steps.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"

#include <cstdio>
#include <string>

namespace ee {
namespace {

// The page the figure was cut from: never adopted as the figure's picture.
std::string excluded_picture(const FigureContext& ctx) {
  if (const Json* v = member(ctx.figure, "source_image"); is_set(v)) return text_form(*v);
  if (const Json* v = member(ctx.question, "page_image_path"); is_set(v)) return text_form(*v);
  return std::string();
}

// The absolute form of a path; the empty path stands for the working folder.
std::string absolute_or_cwd(const std::string& path) {
  return absolute_path(path.empty() ? std::string(".") : path);
}

bool passes_adoption_test(const Json* v, const std::string& excluded_abs) {
  if (!is_usable_path(v) || ends_with_pdf(v)) return false;
  return absolute_or_cwd(text_form(*v)) != excluded_abs;
}

// Branches 2 and 3: the picture is copied byte for byte (not re-encoded, so it
// keeps its own format under the .png name) and sized, never as wide.
void adopt_picture(FigureContext& ctx, const std::string& source, bool restored) {
  // Read whole, then replace the output in one step: copying a file onto
  // itself (a figure that already names its own output) leaves it intact.
  const std::vector<std::uint8_t> bytes = read_file_bytes(source);
  atomic_write_file(ctx.out_file, bytes);
  ctx.figure["image_path"] = absolute_path(ctx.out_file);
  const RgbImage img = decode_image_bytes(bytes);
  const PrintSize size = print_size_mm(img.cols, img.rows, false);
  record_print_size(ctx.figure, size);
  const std::string kb = std::to_string(bytes.size() / 1024);
  const std::string mm = format_double(size.width_mm) + "x" + format_double(size.height_mm) + "mm";
  if (restored) {
    char aspect[64];
    std::snprintf(aspect, sizeof aspect, "%.3f",
                  static_cast<double>(img.cols) / std::max(1, img.rows));
    print_pass_line("  Q" + ctx.q_num + ": AI SOTA Restored figure adopted (" + kb + "KB, " + mm +
                    ", aspect=" + aspect + ")");
  } else {
    print_pass_line("  Q" + ctx.q_num + ": Existing physical diagram adopted (" + kb + "KB, " + mm +
                    ")");
  }
}

}  // namespace

std::string adoptable_picture(const FigureContext& ctx) {
  const std::string excluded_abs = absolute_or_cwd(excluded_picture(ctx));
  for (const char* key : {"image_path", "path"}) {
    const Json* v = member(ctx.figure, key);
    if (passes_adoption_test(v, excluded_abs)) return text_form(*v);
  }
  return std::string();
}

FigureSource choose_figure_source(const FigureContext& ctx) {
  const Json& fig = ctx.figure;
  if (const Json* vc = member(fig, "_vector_crop"); is_set(vc)) {
    if (!vc->is_object()) throw EngineError("_vector_crop of a figure is not an object");
    if (is_usable_path(member(*vc, "pdf_path")) && is_set(fig, "box_2d"))
      return FigureSource::kVectorCrop;
  }
  if (!adoptable_picture(ctx).empty()) return FigureSource::kExistingPicture;
  if (is_usable_path(member(fig, "restored_image_path"))) return FigureSource::kRestoredPicture;
  if (is_set(fig, "source_image") || is_set(ctx.question, "page_image_path") ||
      is_set(fig, "box_2d") || (is_set(fig, "image_path") && ends_with_pdf(member(fig, "image_path"))))
    return FigureSource::kPageImage;
  return FigureSource::kPlaceholder;
}

void run_figure_cascade(FigureContext& ctx) {
  switch (choose_figure_source(ctx)) {
    case FigureSource::kVectorCrop:
      run_vector_crop_branch(ctx);
      return;
    case FigureSource::kExistingPicture:
      adopt_picture(ctx, adoptable_picture(ctx), false);
      return;
    case FigureSource::kRestoredPicture:
      adopt_picture(ctx, text_form(*member(ctx.figure, "restored_image_path")), true);
      return;
    case FigureSource::kPageImage:
      run_page_image_branch(ctx);
      return;
    case FigureSource::kPlaceholder:
      draw_placeholder_figure(ctx);
      return;
  }
}

}  // namespace ee
