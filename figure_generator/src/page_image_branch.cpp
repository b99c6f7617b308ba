// Branch 4 of the source cascade: a figure with no vector crop of its own and
// no picture to adopt is cut from its page image or PDF page. Publisher mode
// still prefers a 600 DPI vector crop from any PDF it can find; otherwise the
// figure is traced out of the page image by its white gaps, straightened,
// trimmed and sized for print.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/label_cleaner.h"

#include "common/box2d.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "common/text.h"
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/region_crop.h"
#include "pdf_splitter/text_snap.h"
#include "visual_tracer/autocrop.h"
#include "visual_tracer/deskew.h"
#include "visual_tracer/raster_tracer.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace ee {
namespace {

constexpr int kRenderDpi = 300;
constexpr int kCropDpi = 600;

// The raster the figure is traced from: a page image file, or a PDF page
// rendered here (its pixels kept, so the file just written is not decoded).
struct RasterSource {
  std::string path;
  std::optional<RgbImage> pixels;
};

// The text of a path-like value.
std::string path_text(const Json* v) { return v ? text_form(*v) : std::string(); }

const Json* set_member(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return is_set(v) ? v : nullptr;
}

// Page index of a PDF source: the figure's page_idx when present, else the
// question's _sourcePage; a value that is not set gives 0.
long long source_page_index(const FigureContext& ctx) {
  const Json* v = member(ctx.figure, "page_idx");
  if (!v) v = member(ctx.question, "_sourcePage");
  if (!is_set(v)) return 0;
  return to_integer(*v, v == member(ctx.figure, "page_idx") ? "page_idx" : "_sourcePage");
}

int clamp_page(long long p, int page_count) { return (p < 0 || p >= page_count) ? 0 : static_cast<int>(p); }

std::vector<double> box_values(const Json& box) {
  if (!box.is_array()) throw EngineError("box_2d is not a list of numbers");
  std::vector<double> v;
  for (const Json& x : box) v.push_back(number_value(x, "box_2d value"));
  return v;
}

// The page index a reference block names, used as it stands: absent is 0, and
// anything but a whole number fails the vector crop.
long long block_page_index(const Json& block) {
  const Json* v = member(block, "page_idx");
  if (!v) return 0;
  if (v->is_number_integer()) return to_integer(*v, "page_idx");
  if (v->is_binary() && is_number(*v)) return -1;  // beyond any page: page 0 below
  throw EngineError("page_idx of _vector_crop is not a page index: " + text_form(*v));
}

bool is_table_figure(const FigureContext& ctx) {
  return ctx.fig_type == "table" || is_set(ctx.figure, "_is_table_crop") || contains(ctx.desc, "표");
}

// Renders page p of the PDF source at 300 dpi into the figure directory.
RasterSource render_pdf_source(const FigureContext& ctx, const std::string& pdf) {
  PdfDocument doc = PdfDocument::open(pdf);
  const int p = clamp_page(source_page_index(ctx), doc.page_count());
  PdfPixmap pix = doc.page(p).render_page_dpi(kRenderDpi);
  const std::string name = "_temp_pdf_render_q" + file_name_component(ctx.q_num) + "_" + std::to_string(p) + ".png";
  const std::string path = path_join(ctx.fig_dir, name);
  save_pixmap_png(pix, path);
  doc.close();
  return {path, pix.image};
}

// The page image decoded, by its bytes: the figures of one page (often several
// in a row) share one decode. Decoding is a pure function of the bytes, so the
// pixels are exactly those a fresh decode gives.
RgbImage decode_page_image(const std::string& path) {
  if (!path_exists(path)) throw EngineError("Page image not found: " + path);
  static std::vector<std::uint8_t> cached_bytes;
  static RgbImage cached;
  std::vector<std::uint8_t> bytes = read_file_bytes(path);
  if (!cached.empty() && bytes == cached_bytes) return cached;
  RgbImage img;
  try {
    img = decode_image_bytes(bytes);
  } catch (const EngineError&) {
    throw EngineError("Cannot decode image file: " + path);
  }
  cached_bytes = std::move(bytes);
  cached = img;
  return img;
}

// The white-gap trace of the figure's box out of the raster source; returns
// the pixels written to out_file.
RgbImage raster_trace(const FigureContext& ctx, const RasterSource& src, const Json& box_json, bool noisy) {
  const Box2d box = box2d_from_values(box_values(box_json));
  const Json* subject = member(ctx.doc, "subject");
  const bool is_sci = is_science_domain(ctx.stem_str, ctx.fig_type, ctx.desc) ||
                      (subject && subject->is_string() && subject->get_ref<const std::string&>() == "science");
  const VisualGeometryTracer tracer(kCropDpi);
  const RgbImage page = src.pixels ? *src.pixels : decode_page_image(src.path);
  return is_sci ? tracer.crop_precision_science_diagram(page, box, ctx.out_file, noisy)
                : tracer.crop_pure_diagram(page, box, ctx.out_file, noisy);
}

// The PDF publisher mode crops from, with its page index, if any.
struct PdfChoice {
  std::string path;
  long long page_idx = 0;
  bool from_block = false;  // the block's page_idx, read as it stands
};

// Publisher mode: a vector crop from whatever PDF can be found, the trace
// when there is none or the crop fails. Returns the pixels of out_file when
// this code holds them.
std::optional<RgbImage> publisher_crop(const FigureContext& ctx, const RasterSource& src, const Json& box_json,
                                       const std::string& src_img, bool src_is_pdf) {
  const Json* vmeta = set_member(ctx.figure, "_vector_crop");
  if (!vmeta) vmeta = set_member(ctx.question, "_vector_crop");
  if (vmeta && !vmeta->is_object()) throw EngineError("_vector_crop of a question is not an object");

  std::optional<PdfChoice> choice;
  if (vmeta && is_usable_path(member(*vmeta, "pdf_path"))) {
    choice = PdfChoice{path_text(member(*vmeta, "pdf_path")), 0, true};
  } else if (is_usable_path(member(ctx.doc, "pdf_path"))) {
    choice = PdfChoice{path_text(member(ctx.doc, "pdf_path")), 0, false};
  } else if (src_is_pdf) {
    choice = PdfChoice{src_img, 0, false};
  }

  if (!choice) {
    RgbImage written = raster_trace(ctx, src, box_json, false);
    print_pass_line("  Q" + ctx.q_num + ": [Publisher Mode] OpenCV visual trace crop fallback (" + ctx.out_file +
                    ")");
    return written;
  }

  const bool is_tbl = is_table_figure(ctx);
  try {
    const long long idx = choice->from_block ? block_page_index(*vmeta) : source_page_index(ctx);
    PdfDocument doc = PdfDocument::open(choice->path);
    const int page_idx = clamp_page(idx, doc.page_count());
    const PdfPage page = doc.page(page_idx);
    double col_x0 = 0.0, col_x1 = page.width();
    if (vmeta) {
      if (const Json* v = member(*vmeta, "column_x0_pt")) col_x0 = number_value(*v, "column_x0_pt");
      if (const Json* v = member(*vmeta, "column_x1_pt")) col_x1 = number_value(*v, "column_x1_pt");
    }
    const bool is_unified = is_set(ctx.figure, "is_unified_table_figure") ||
                            (vmeta && is_set(*vmeta, "is_unified_table_figure")) || is_tbl;
    const PdfRect snapped =
        snap_box2d_to_text_boundaries(page, box_values(box_json), col_x0, col_x1, is_unified);
    const std::vector<std::uint8_t> png =
        crop_diagram_high_res(doc, page_idx, {snapped.x0, snapped.y0, snapped.x1, snapped.y1},
                              {.dpi = kCropDpi, .padding_pt = is_tbl ? 2.0 : 0.0});
    doc.close();
    write_file_bytes(ctx.out_file, png);
    print_pass_line("  Q" + ctx.q_num + ": [Publisher Mode] 600 DPI PDF vector crop (" +
                    std::to_string(png.size() / 1024) + "KB, table=" + (is_tbl ? "True" : "False") + ")");
    return std::nullopt;
  } catch (const std::exception& e) {
    print_pass_line("  Q" + ctx.q_num + ": [Publisher Mode] Vector crop failed (" + e.what() +
                    "), falling back to OpenCV visual trace");
  }
  return raster_trace(ctx, src, box_json, false);
}

}  // namespace

void run_page_image_branch(FigureContext& ctx) {
  // Source: the figure's own page image, the question's, or a PDF named as
  // the figure's image.
  const Json* src_v = set_member(ctx.figure, "source_image");
  if (!src_v) src_v = set_member(ctx.question, "page_image_path");
  if (!src_v) {
    const Json* ip = member(ctx.figure, "image_path");
    if (ends_with_pdf(ip)) src_v = ip;
  }
  const bool src_usable = is_usable_path(src_v);
  const bool src_is_pdf = src_usable && ends_with_pdf(src_v);

  // Box: the figure's, or the whole page of a PDF source.
  Json box_json;
  if (const Json* b = set_member(ctx.figure, "box_2d")) {
    if (!b->is_array()) throw EngineError("box_2d of a figure in question " + ctx.q_num + " is not a list");
    box_json = *b;
  } else if (src_is_pdf) {
    box_json = Json::array({0, 0, 1000, 1000});
  }
  if (!src_usable || box_json.is_null() || box_json.size() != 4) {
    draw_placeholder_figure(ctx);
    return;
  }
  const std::string src_img = text_form(*src_v);

  try {
    const RasterSource src = src_is_pdf ? render_pdf_source(ctx, src_img) : RasterSource{src_img, std::nullopt};

    // The pixels out_file holds, when this code has them.
    std::optional<RgbImage> written;
    if (ctx.engine_mode == "publisher") {
      written = publisher_crop(ctx, src, box_json, src_img, src_is_pdf);
    } else {
      written = raster_trace(ctx, src, box_json, ctx.engine_mode == "scanned");
      print_pass_line("  Q" + ctx.q_num + ": [Scanned Mode] OpenCV visual trace crop (" + ctx.out_file + ")");
    }

    // Straighten (page-image crops only) and trim; on failure the crop stays.
    try {
      RgbImage img = written ? *written : decode_image_file(ctx.out_file);
      if (ctx.engine_mode != "publisher" && !is_set(ctx.figure, "_vector_crop") &&
          !is_set(ctx.question, "_vector_crop")) {
        img = safe_orthogonal_diagram_deskew(img).image;
      }
      img = snug_diagram_autocrop(img, {.bg_thresh = ctx.engine_mode == "scanned" ? 210 : 240, .padding_px = 10});
      write_image_file(ctx.out_file, img, {.dpi = double(kCropDpi), .smallest = true});
      written = img;
    } catch (const std::exception& e) {
      print_pass_line("Warning: snug post-crop notice for Q" + ctx.q_num + ": " + e.what());
    }

    // Record: the size is known before the path is set, so a failure here
    // never leaves a path without a size.
    const RgbImage final_img = written ? *written : decode_image_file(ctx.out_file);
    const Json* own_vmeta = set_member(ctx.figure, "_vector_crop");
    const double aspect = static_cast<double>(final_img.cols) / std::max(1, final_img.rows);
    const bool wide = is_set(ctx.figure, "is_unified_table_figure") ||
                      (own_vmeta && is_set(*own_vmeta, "is_unified_table_figure")) || is_table_figure(ctx) ||
                      aspect >= 1.5;
    ctx.figure["image_path"] = absolute_path(ctx.out_file);
    record_print_size(ctx.figure, print_size_mm(final_img.cols, final_img.rows, wide));
  } catch (const std::exception& e) {
    print_pass_line("Warning: Visual trace crop failed for Q" + ctx.q_num + ": " + e.what());
  }
}

}  // namespace ee
