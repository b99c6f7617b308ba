#include "pdf_splitter/region_crop.h"

#include "common/box2d.h"
#include "common/errors.h"
#include "common/image_io.h"
#include "common/line_sink.h"
#include "common/text.h"
#include "pdf_splitter/text_snap.h"
#include "visual_tracer/autocrop.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace ee {
namespace {

// A NaN would slip through max / min unnoticed and reach the renderer as a
// meaningless region; infinities are fine, the clamp to the page takes them.
bool any_nan(const PointBox& b) {
  return std::any_of(b.begin(), b.end(), [](double v) { return std::isnan(v); });
}

cv::Rect default_trim_rect(const RgbImage& img) {
  return snug_diagram_autocrop_rect(img, kCropTrim);
}

}  // namespace

std::vector<std::uint8_t> crop_diagram_high_res(const PdfDocument& doc, int page_idx,
                                                const PointBox& bbox_pt,
                                                const RegionCropOptions& opts) {
  const PdfPage page = doc.page(page_idx);
  const double pw = page.width(), ph = page.height();
  if (any_nan(bbox_pt)) throw EngineError("crop box is not a number");
  if (!std::isfinite(opts.padding_pt)) throw EngineError("crop margin must be a finite number");
  if (opts.dpi <= 0) throw EngineError("crop resolution must be a positive dpi");

  // The margin goes left, right and below only: the space above a figure is
  // usually the question text, which must never creep into the crop.
  const PdfRect region(std::max(0.0, bbox_pt[0] - opts.padding_pt), std::max(0.0, bbox_pt[1]),
                       std::min(pw, bbox_pt[2] + opts.padding_pt),
                       std::min(ph, bbox_pt[3] + opts.padding_pt));
  const PdfPixmap raw = page.render_region(region, opts.dpi / 72.0);

  // The pixmap already holds the rendered pixels, so the trim works on them
  // directly; decoding the raw PNG would give back exactly these pixels. The
  // raw PNG itself is only encoded when it is what gets returned.
  std::string why;
  try {
    // The default trim only decides which rectangle is kept; that part of
    // the rendering is encoded where it lies, with no copy.
    const RgbImage trimmed = opts.trim ? opts.trim(raw.image) : raw.image(default_trim_rect(raw.image));
    return encode_png(trimmed, {.dpi = static_cast<double>(opts.dpi), .smallest = true});
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown failure";
  }
  write_output_line("Warning: snug_diagram_autocrop failed in crop_diagram_high_res: " + line_breaks_to_spaces(why));
  return pixmap_to_png(raw);
}

PointBox snap_box2d_to_vector(const std::vector<double>& box_2d_norm, double page_w_pt,
                              double page_h_pt, const std::vector<PointBox>& vector_bboxes,
                              const VectorSnapOptions& opts) {
  const Box2d b = box2d_from_values(box_2d_norm);
  const PointBox rough{b[1] / 1000.0 * page_w_pt, b[0] / 1000.0 * page_h_pt,
                       b[3] / 1000.0 * page_w_pt, b[2] / 1000.0 * page_h_pt};
  const double cx = (rough[0] + rough[2]) / 2.0;
  const double cy = (rough[1] + rough[3]) / 2.0;

  const PointBox* best = nullptr;
  double best_dist = std::numeric_limits<double>::infinity();
  for (const PointBox& v : vector_bboxes) {
    const double d = std::hypot((v[0] + v[2]) / 2.0 - cx, (v[1] + v[3]) / 2.0 - cy);
    // Strictly nearer only: of two candidates at the same distance the one
    // listed first stays.
    if (d < best_dist) {
      best_dist = d;
      best = &v;
    }
  }
  if (best && best_dist <= opts.snap_tolerance_pt) return *best;
  return rough;
}

std::vector<std::uint8_t> extract_diagram_crop(const std::string& pdf_path, int page_idx,
                                               const std::vector<double>& box_2d_norm,
                                               const std::vector<PointBox>& vector_bboxes_pt,
                                               const DiagramCropOptions& opts) {
  const Box2d b = box2d_from_values(box_2d_norm);  // a malformed box fails before any file is touched
  if (opts.column_x0_pt && opts.column_x1_pt) {
    // The column's text walls the item off: the page is read whole.
    PdfDocument doc = PdfDocument::open(pdf_path);
    const PdfPage page = doc.page(page_idx);
    const double pw = opts.page_w_pt.value_or(page.width());
    const double ph = opts.page_h_pt.value_or(page.height());
    const PdfRect rough(b[1] / 1000.0 * pw, b[0] / 1000.0 * ph, b[3] / 1000.0 * pw, b[2] / 1000.0 * ph);
    if (!std::isfinite(rough.x0) || !std::isfinite(rough.y0) || !std::isfinite(rough.x1) || !std::isfinite(rough.y1))
      throw EngineError("crop box is not a number");
    const PdfRect snapped =
        snap_rect_to_text_boundaries(page, rough, *opts.column_x0_pt, *opts.column_x1_pt,
                                     SnapItem{.one_column_page = opts.one_column_page,
                                              .detect_table = true,
                                              .detect_option = true});
    std::vector<std::uint8_t> png = crop_diagram_high_res(
        doc, page_idx, {snapped.x0, snapped.y0, snapped.x1, snapped.y1}, {.dpi = opts.dpi, .padding_pt = 0.0});
    doc.close();
    return png;
  }
  // Nothing here reads the page's text, so its fonts' Unicode maps are
  // never built.
  PdfDocument doc = PdfDocument::open_for_drawing(pdf_path);
  const PdfPage page = doc.page(page_idx);
  // Without a recorded page size the page's own size is the frame: scaling by
  // a fixed A4 size would crop the wrong region of any other page size.
  const double pw = opts.page_w_pt.value_or(page.width());
  const double ph = opts.page_h_pt.value_or(page.height());
  const PointBox snapped = snap_box2d_to_vector(box_2d_norm, pw, ph, vector_bboxes_pt);
  std::vector<std::uint8_t> png =
      crop_diagram_high_res(doc, page_idx, snapped, {.dpi = opts.dpi, .padding_pt = 4.0});
  doc.close();
  return png;
}

}  // namespace ee
