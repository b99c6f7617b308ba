// The option pass: answer options with a box get their own small crop (from
// the PDF, else from the page image), and options that still have no image but
// describe a number line get one drawn.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/label_cleaner.h"
#include "figure_generator/number_line.h"
#include "figure_generator/pass_print_sizes.h"
#include "pass_sources.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"
#include "common/text.h"
#include "visual_tracer/box_crop.h"

#include <algorithm>
#include <exception>
#include <string>

namespace ee {
namespace {

struct OptionContext {
  QuestionContext& q;
  Json& option;
  std::size_t k;         // 1-based position in options
  std::string out_file;  // figure directory joined with "q{q_num}_opt_{k}.png"

  std::string where() const { return "Q" + q.q_num + " opt " + std::to_string(k); }
};

// The option's figure when it is an object.
Json* option_figure(Json& option) {
  Json* fig = member(option, "figure");
  return (fig && fig->is_object()) ? fig : nullptr;
}

// The option's figure object, made one when it is not.
Json& ensure_option_figure(Json& option) {
  Json& fig = option["figure"];
  if (!fig.is_object()) fig = Json::object();
  return fig;
}

// O1: the box cut from the PDF. True when the crop was written.
bool crop_option_from_pdf(OptionContext& oc, const Json& box) {
  const Json* block = set_reference_block(oc.option, "option " + std::to_string(oc.k) + " of Q" + oc.q.q_num);
  if (!block) {
    if (const Json* fig = option_figure(oc.option))
      block = set_reference_block(*fig, "the figure of option " + std::to_string(oc.k) + " of Q" + oc.q.q_num);
  }
  if (!block) block = set_reference_block(oc.q.question, "Q" + oc.q.q_num);
  const std::optional<CropPdf> src = choose_crop_pdf(block, oc.q.question, oc.q.doc, /*raise_negative=*/false);
  if (!src || !path_exists(src->path)) return false;
  try {
    PdfDocument doc = PdfDocument::open(src->path);
    // A page that is not in the document crops nothing, silently.
    if (src->page < 0 || src->page >= doc.page_count()) return false;
    const int page_idx = static_cast<int>(src->page);
    const ColumnRange columns = block_column_range(block, doc.page(page_idx));
    crop_pdf_region_to_file(doc, page_idx, box_numbers(box), columns, /*is_unified=*/false, 2.0, oc.out_file);
    return true;
  } catch (const std::exception& e) {
    print_pass_line("Warning: Option PDF vector crop failed for " + oc.where() + ": " + e.what());
    return false;
  }
}

// O2: the box cut from the page image. True when the crop was written.
bool crop_option_from_page_image(OptionContext& oc, const Json& box) {
  const Json* src = member(oc.option, "source_image");
  if (!is_set(src)) {
    const Json* fig = option_figure(oc.option);
    const Json* fig_src = fig ? member(*fig, "source_image") : nullptr;
    src = is_set(fig_src) ? fig_src : member(oc.q.question, "page_image_path");
  }
  if (!is_usable_path(src) || ends_with_pdf(src)) return false;
  try {
    crop_by_box2d(text_form(*src), box_numbers(box), oc.out_file);
  } catch (const std::exception& e) {
    print_pass_line("Warning: Option raster crop failed for " + oc.where() + ": " + e.what());
    return false;
  }
  // Only a crop written by this call counts; a file left by an earlier run
  // is not this option's crop.
  return path_exists(oc.out_file);
}

// O3: the crop recorded at the option width.
void record_option_crop(OptionContext& oc) {
  const RgbImage img = decode_image_file(oc.out_file);
  const std::string abs = absolute_path(oc.out_file);
  oc.option["image_path"] = abs;
  ensure_option_figure(oc.option)["image_path"] = abs;
  const PrintSize size = option_print_size_mm(img.cols, img.rows);
  record_print_size(oc.option, size);
  oc.option["has_image"] = true;
  print_pass_line("  Q" + oc.q.q_num + ": [Option " + std::to_string(oc.k) + "] Vector/Raster crop success (" +
                  format_double(size.width_mm) + "x" + format_double(size.height_mm) + "mm)");
}

// O4: the number-line block the option describes, or nothing.
std::optional<Json> number_line_block(const Json& option) {
  if (const Json* fig = member(option, "figure"); fig && fig->is_object()) {
    const Json* type = member(*fig, "type");
    const bool is_line = (type && type->is_string() && type->get_ref<const std::string&>() == "number_line") ||
                         fig->contains("number_line") || fig->contains("point");
    if (!is_line) return std::nullopt;
    const Json* nl = member(*fig, "number_line");
    return (nl && nl->is_object()) ? *nl : *fig;
  }
  const Json* nl = member(option, "number_line");
  if (!is_set(nl)) return std::nullopt;
  return nl->is_object() ? *nl : Json::object();
}

const Json* present_not_null(const Json& block, const char* key) {
  const Json* v = member(block, key);
  return (v && !v->is_null()) ? v : nullptr;
}

// O5: values of the block, then the drawing.
void draw_option_number_line(OptionContext& oc, const Json& block) {
  const Json* tick = present_not_null(block, "tick_value");
  if (!tick) tick = present_not_null(block, "point");
  const std::string tick_text = tick ? text_form(*tick) : std::string("0");
  std::string tick_val = clean_figure_label(tick_text);
  if (tick_val.empty()) tick_val = tick_text;

  std::string marker_val = "filled";
  if (const Json* closed = present_not_null(block, "is_closed")) {
    marker_val = is_set(closed) ? "filled" : "open";
  } else {
    const Json* marker = member(block, "marker");
    if (!marker || marker->is_string()) {
      const std::string m = marker ? to_lower_full(marker->get_ref<const std::string&>()) : std::string();
      if (contains(m, "open") || contains(m, "hollow") || contains(m, "white") || contains(m, "빈"))
        marker_val = "open";
    }
  }

  const Json* direction = member(block, "direction");
  const std::string d = direction ? lower_text_form(direction) : std::string("right");
  const bool left = contains(d, "left") || contains(d, "<") || contains(d, "이하") || contains(d, "미만");
  const std::string dir_val = left ? "left" : "right";

  try {
    render_number_line(oc.out_file, tick_val, marker_val, dir_val);
  } catch (const std::exception& e) {
    print_pass_line("Warning: Option number line render failed for " + oc.where() + ": " + e.what());
    return;
  }
  const std::string abs = absolute_path(oc.out_file);
  oc.option["image_path"] = abs;
  Json& fig = ensure_option_figure(oc.option);
  fig["image_path"] = abs;
  fig["type"] = "number_line";
  record_print_size(oc.option, number_line_print_size_mm());
  oc.option["has_image"] = true;
  print_pass_line("  Q" + oc.q.q_num + ": [Option " + std::to_string(oc.k) + "] Number Line Ravix render: " +
                  tick_val + ", " + marker_val + ", " + dir_val + " (" + oc.out_file + ")");
}

void process_option(OptionContext& oc) {
  Json& option = oc.option;
  const Json* box = member(option, "box_2d");
  if (!is_set(box)) {
    const Json* fig = option_figure(option);
    box = fig ? member(*fig, "box_2d") : nullptr;
  }

  if (is_set(box) && !is_set(option, "image_path")) {
    if (!box->is_array())
      throw EngineError("box_2d of option " + std::to_string(oc.k) + " of Q" + oc.q.q_num +
                        " is not a list: " + text_form(*box));
    if (box->size() == 4) {
      const Json box_copy = *box;  // the option's keys change below
      bool cropped = crop_option_from_pdf(oc, box_copy);
      if (!cropped) cropped = crop_option_from_page_image(oc, box_copy);
      if (cropped && path_exists(oc.out_file)) record_option_crop(oc);
    }
  }

  if (!is_set(option, "image_path")) {
    if (const std::optional<Json> block = number_line_block(option)) draw_option_number_line(oc, *block);
  }
}

}  // namespace

void run_option_pass(QuestionContext& ctx) {
  Json* options = member(ctx.question, "options");
  if (!options) return;
  if (options->is_null() || options->is_number() || options->is_boolean() || is_number(*options))
    throw EngineError("options of Q" + ctx.q_num + " is not a list: " + text_form(*options));
  if (!options->is_array()) return;  // text or an object holds no options

  for (std::size_t i = 0; i < options->size(); ++i) {
    Json& option = (*options)[i];
    if (!option.is_object()) continue;
    OptionContext oc{ctx, option, i + 1,
                     path_join(ctx.fig_dir, "q" + file_name_component(ctx.q_num) + "_opt_" + std::to_string(i + 1) + ".png")};
    process_option(oc);
  }
}

}  // namespace ee
