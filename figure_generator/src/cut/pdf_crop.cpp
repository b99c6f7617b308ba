#include "cut/pdf_crop.h"
#include "cut/pass_workspace.h"

#include "common/files.h"
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/region_crop.h"
#include "pdf_splitter/text_snap.h"
#include "visual_tracer/autocrop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ee {
namespace {

// Width and height a PNG's header states, when the bytes are a PNG.
std::optional<cv::Size> png_header_size(const std::vector<std::uint8_t>& png) {
  static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || std::memcmp(png.data(), kSig, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(png[at]) << 24) | (std::uint32_t(png[at + 1]) << 16) | (std::uint32_t(png[at + 2]) << 8) |
           std::uint32_t(png[at + 3]);
  };
  return cv::Size(static_cast<int>(be32(16)), static_cast<int>(be32(20)));
}

}  // namespace

std::optional<PdfCrop> crop_pdf_region(const PdfSource& src, const Checked<Box2d>& box, double padding_pt,
                                       const std::string& out_file, const std::vector<ItemBox>& neighbours,
                                       PageFitted* fitted, bool is_option) {
  PassDocument handle(src.path);
  PdfDocument& doc = handle.get();
  const std::optional<int> page_idx = fit_page(src.page.get(), doc.page_count(), src.fit);
  if (fitted) *fitted = PageFitted{src.path, src.page.get(), page_idx, doc.page_count()};
  if (!page_idx) return std::nullopt;
  const PdfPage page = doc.page(*page_idx);
  const std::optional<double> x0 = src.column_x0.get();
  const std::optional<double> x1 = src.column_x1.get();
  const Box2d& b = box.get();
  SnapItem item{.is_unified_table_figure = src.unified,
                .one_column_page = src.one_column_page,
                .is_option = is_option,
                .crop_margin_pt = padding_pt};
  for (const ItemBox& n : neighbours) {
    if (!n.place || n.place->pdf_path != src.path) continue;
    if (fit_page(n.place->page, doc.page_count(), src.fit) != page_idx) continue;
    item.other_items.push_back(rough_box_in_points(page, n.box, n.place->column_x0.value_or(0.0),
                                                   n.place->column_x1.value_or(page.width())));
  }
  const PdfRect snapped =
      snap_box2d_to_text_boundaries(page, {b[0], b[1], b[2], b[3]}, x0.value_or(0.0), x1 ? *x1 : page.width(), item);

  // The crop trims its render before encoding it; the trimmed pixels are kept
  // so that a caller need not decode the PNG again, and where they lay in
  // the render says where the image lies on the page.
  std::optional<RgbImage> trimmed;
  cv::Rect kept;
  RegionCropOptions opts{.dpi = kPrintDpi, .padding_pt = padding_pt};
  opts.trim = [&trimmed, &kept](const RgbImage& img) {
    kept = snug_diagram_autocrop_rect(img, kCropTrim);
    RgbImage t = img(kept).clone();
    trimmed = t;
    return t;
  };
  PdfCrop out;
  // The region rendered (the margin left, right and below, within the page)
  // and the part of it the image holds.
  const PdfRect region(std::max(0.0, snapped.x0 - padding_pt), std::max(0.0, snapped.y0),
                       std::min(page.width(), snapped.x1 + padding_pt), std::min(page.height(), snapped.y1 + padding_pt));
  {
    const double k = kPrintDpi / 72.0;
    const PassRender gate(std::ceil(region.width() * k) + 1, std::ceil(region.height() * k) + 1);
    out.png = crop_diagram_high_res(doc, *page_idx, {snapped.x0, snapped.y0, snapped.x1, snapped.y1}, opts);
  }
  PdfRect placed = region;
  if (trimmed) {
    const double s = kPrintDpi / 72.0;
    const double ox = std::floor(region.x0 * s + 0.001), oy = std::floor(region.y0 * s + 0.001);
    placed = PdfRect((ox + kept.x) / s, (oy + kept.y) / s, (ox + kept.x + kept.width) / s,
                     (oy + kept.y + kept.height) / s);
  }
  const double cx0 = x0.value_or(0.0), cw = (x1 ? *x1 : page.width()) - cx0;
  const PdfRect rough(cx0 + b[1] / 1000.0 * cw, b[0] / 1000.0 * page.height(), cx0 + b[3] / 1000.0 * cw,
                      b[2] / 1000.0 * page.height());
  out.check = check_pdf_crop(page, placed, rough, trimmed ? *trimmed : RgbImage(), src.unified, is_option);
  // Through a temporary file: the name never holds a half-written crop, for a
  // run killed now or one reading this folder at the same time.
  atomic_write_file(out_file, out.png);
  // The kept pixels are exactly what was encoded when their size is the one
  // the PNG states (had the encoding failed, the untrimmed render of that
  // same size would carry the same pixels).
  const std::optional<cv::Size> stated = png_header_size(out.png);
  if (trimmed && stated && *stated == trimmed->size()) out.pixels = *trimmed;
  return out;
}

}  // namespace ee
