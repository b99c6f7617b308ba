#pragma once
// High-resolution region crop: a region of a PDF page rendered at print
// resolution (600 DPI by default), trimmed to its ink and returned as PNG bytes;
// plus the snapping of a rough page-relative box_2d to the diagram boxes that
// the page splitter recorded in vector_meta.json.
#include "common/image.h"
#include "pdf_splitter/pdf_page.h"
#include "visual_tracer/autocrop.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ee {

// A box in points: x0, y0, x1, y1 (top-left origin, y downwards).
using PointBox = std::array<double, 4>;

// Figures, tables and options are cut at print resolution, and every crop of
// a PDF region is trimmed to its ink with these settings.
inline constexpr int kPrintDpi = 600;
inline constexpr AutocropOptions kCropTrim{.bg_thresh = 250, .padding_px = 6};

struct RegionCropOptions {
  int dpi = kPrintDpi;
  // Margin added on the left, right and bottom (never on the top) before the
  // region is clamped to the page.
  double padding_pt = 4.0;
  // The trim after rendering. Empty means the snug autocrop with kCropTrim
  // (margins 10 / 10 / 16 px), which is what every caller wants; a
  // replacement keeps the trimmed pixels or exercises the fallback.
  std::function<RgbImage(const RgbImage&)> trim{};
};

// Renders page `page_idx` of `doc` (negative counts from the end) over
// bbox_pt widened by padding_pt on the left, right and bottom and clamped to
// the page, trims it and returns PNG bytes recording `dpi`. When the trim or
// its encoding fails, writes "Warning: snug_diagram_autocrop failed in
// crop_diagram_high_res: <why>" to standard output and returns the untrimmed
// render instead. An out-of-range page, a box holding NaN (infinite edges are
// simply clamped to the page), a region that does not overlap the page and
// rendering failures throw EngineError. The document stays open.
std::vector<std::uint8_t> crop_diagram_high_res(const PdfDocument& doc, int page_idx,
                                                const PointBox& bbox_pt,
                                                const RegionCropOptions& opts = {});

struct VectorSnapOptions {
  // A candidate whose centre lies at most this far from the rough box's centre
  // replaces the rough box.
  double snap_tolerance_pt = 60.0;
};

// box_2d_norm: [ymin, xmin, ymax, xmax] on the 0..1000 scale of the whole page
// (exactly four numbers, otherwise EngineError). Returns the candidate whose
// centre is nearest to the rough box's centre (the first of equal distances)
// when it lies within the tolerance, else the rough box in points.
PointBox snap_box2d_to_vector(const std::vector<double>& box_2d_norm, double page_w_pt,
                              double page_h_pt, const std::vector<PointBox>& vector_bboxes,
                              const VectorSnapOptions& opts = {});

struct DiagramCropOptions {
  int dpi = kPrintDpi;
  // Page size the rough box is scaled by; absent means the page's own size.
  std::optional<double> page_w_pt{};
  std::optional<double> page_h_pt{};
  // The column range in points that split recorded for the page image, and
  // whether it recorded a page it left whole (is_column_split false).
  std::optional<double> column_x0_pt{};
  std::optional<double> column_x1_pt{};
  bool one_column_page = false;
};

// Opens pdf_path, snaps the rough box and crops the result, then closes the
// document. With a recorded column range the rough box is snapped to the
// page's drawings, pictures and text within that column, as the figure pass
// snaps its figures (a table the box is taken for is snapped as a table), and
// cropped with no further margin. Without one it snaps to the recorded
// diagram boxes and is cropped with a 4 pt margin.
std::vector<std::uint8_t> extract_diagram_crop(const std::string& pdf_path, int page_idx,
                                               const std::vector<double>& box_2d_norm,
                                               const std::vector<PointBox>& vector_bboxes_pt,
                                               const DiagramCropOptions& opts = {});

}  // namespace ee
