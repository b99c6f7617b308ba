// The page region an image was cut from, drawn at 100 dpi with the box the
// pass cut (red) and the rough box (blue).
#include "review_sheet.h"

#include "common/files.h"
#include "common/image_io.h"
#include "pdf_splitter/text_snap.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace review_sheet {

// Turns one item's source into a picture of its page with boxes drawn on it, cut down to the
// boxes' surroundings. The cache keeps opened PDFs, rendered PDF pages and decoded page images, so
// items on the same page share that work. write_region clones the cached page before drawing,
// which keeps the cached pixels free of boxes for the next item. It also adds the same boxes to
// the shared PageMarks, in pixels of the whole page rather than of the cut.
ee::PdfDocument& PageCache::doc(const std::string& path) {
  auto it = docs_.find(path);
  if (it == docs_.end()) it = docs_.emplace(path, ee::PdfDocument::open(path)).first;
  return it->second;
}

// `page` counts from zero. The returned reference stays good while more pages are added, because
// std::map never moves its elements.
const ee::RgbImage& PageCache::pdf_page(const std::string& path, int page) {
  auto key = std::make_pair(path, page);
  auto it = pages_.find(key);
  if (it == pages_.end()) it = pages_.emplace(key, doc(path).page(page).render_page_dpi(kRegionDpi).image).first;
  return it->second;
}

const ee::RgbImage& PageCache::page_image(const std::string& path, double& scale) {
  auto it = images_.find(path);
  if (it == images_.end()) {
    ee::RgbImage img = ee::decode_image_file(path);
    // The cap at 1.0 means small images are never enlarged. A 2340 x 1755 image gives 0.5 and is
    // shown at 1170 x 877.
    double s = std::min(1.0, double(kMaxPageImageSide) / std::max(img.cols, img.rows));
    ee::RgbImage shown = img;
    // The floor of 1 keeps a very thin image from shrinking to a zero side, which cv::resize
    // refuses.
    if (s < 1.0)
      cv::resize(img, shown, cv::Size(std::max(1, int(img.cols * s)), std::max(1, int(img.rows * s))), 0, 0,
                 cv::INTER_AREA);
    it = images_.emplace(path, std::make_pair(shown, s)).first;
  }
  // Set on a cache hit too, which is why the factor is stored beside the image.
  scale = it->second.second;
  return it->second.first;
}

namespace {

// Takes the corners in either order and rounds outwards, so the rectangle covers the whole area:
// 10.2 to 10.8 becomes x 10, width 1. A zero extent still gets one pixel.
cv::Rect to_px(double x0, double y0, double x1, double y1) {
  const int a = int(std::floor(std::min(x0, x1))), b = int(std::floor(std::min(y0, y1)));
  const int c = int(std::ceil(std::max(x0, x1))), d = int(std::ceil(std::max(y0, y1)));
  return {a, b, std::max(1, c - a), std::max(1, d - b)};
}

std::string pt_box_text(const ee::PdfRect& r) {
  return "[" + fmt1(r.x0) + ", " + fmt1(r.y0) + ", " + fmt1(r.x1) + ", " + fmt1(r.y1) + "]";
}

}  // namespace

std::string write_region(PageCache& cache, const Source& s, const std::string& out_png, PageMarks& marks,
                         const std::string& label, bool flagged) {
  ee::RgbImage canvas;
  std::string key, page_caption;
  std::vector<std::pair<cv::Rect, cv::Scalar>> boxes;
  std::string caption;
  if (s.kind == Source::kPdf) {
    // The page, column range and snapping the pass uses for this region.
    const ee::PdfSource& src = *s.pdf;
    ee::PdfDocument& doc = cache.doc(src.path);
    // Falls back to the first page when the fit yields none.
    const int p = ee::fit_page(src.page.get(), doc.page_count(), src.fit).value_or(0);
    const ee::PdfPage page = doc.page(p);
    // A missing column edge means the page's own edge.
    const double x0 = src.column_x0.get().value_or(0.0);
    const double x1 = src.column_x1.get().value_or(page.width());
    const std::vector<double> box(s.box.begin(), s.box.end());
    const ee::PdfRect cut = ee::snap_box2d_to_text_boundaries(
        page, box, x0, x1, ee::SnapItem{.is_unified_table_figure = src.unified, .one_column_page = src.one_column_page});
    canvas = cache.pdf_page(src.path, p).clone();
    key = "pdf\n" + src.path + "\n" + std::to_string(p);
    page_caption = "PDF page " + std::to_string(p + 1) + " of " + fs::path(ee::fs_path(src.path)).filename().string();
    const double k = kRegionDpi / 72.0;
    const double cw = x1 - x0;
    // The box is ymin, xmin, ymax, xmax in thousandths: x runs across the column, y down the whole
    // page. With a column of 300 to 600 pt, xmin 500 is 450 pt, or 625 px at 100 dpi.
    boxes.push_back({to_px((x0 + s.box[1] / 1000.0 * cw) * k, s.box[0] / 1000.0 * page.height() * k,
                           (x0 + s.box[3] / 1000.0 * cw) * k, s.box[2] / 1000.0 * page.height() * k),
                     kRoughColour});
    boxes.push_back({to_px(cut.x0 * k, cut.y0 * k, cut.x1 * k, cut.y1 * k), kCutColour});
    caption = "PDF page " + std::to_string(p + 1) + " of " + fs::path(ee::fs_path(src.path)).filename().string() +
              ", column " + fmt1(x0) + "&ndash;" + fmt1(x1) + " pt" + (src.unified ? ", snapped as a table" : "") +
              "; <span class=\"cut\">red</span>: snapped box " + pt_box_text(cut) +
              " pt; <span class=\"rough\">blue</span>: box_2d";
  } else {
    double scale = 1.0;
    if (s.raster_is_pdf) {
      // The pass renders this page whole and traces the box on it.
      ee::PdfDocument& doc = cache.doc(s.path);
      const int p = *ee::fit_page(s.raster_page, doc.page_count(), ee::PageFit::kZeroWhenOutside);
      canvas = cache.pdf_page(s.path, p).clone();
      caption = "PDF page " + std::to_string(p + 1) + " rendered whole";
      // Same key form as in the PDF branch, so a page reached both ways gets one thumbnail.
      key = "pdf\n" + s.path + "\n" + std::to_string(p);
      page_caption = "PDF page " + std::to_string(p + 1) + " of " + fs::path(ee::fs_path(s.path)).filename().string();
    } else {
      canvas = cache.page_image(s.path, scale).clone();
      caption = "page image " + fs::path(ee::fs_path(s.path)).filename().string();
      key = "image\n" + s.path;
      page_caption = caption;
    }
    // Taken from the canvas as shown, so the box lands correctly on a scaled-down page image
    // without using `scale`.
    const double w = canvas.cols, h = canvas.rows;
    boxes.push_back({to_px(s.box[1] / 1000.0 * w, s.box[0] / 1000.0 * h, s.box[3] / 1000.0 * w,
                           s.box[2] / 1000.0 * h),
                     kCutColour});
    caption += "; <span class=\"cut\">red</span>: box_2d";
  }
  // The page as it is, with this item's boxes, for the thumbnails.
  auto [it, fresh] = marks.pages.try_emplace(key);
  // Only the first item on a page stores the canvas, and the clone must come before the rectangles
  // are drawn below.
  if (fresh) {
    marks.order.push_back(key);
    it->second.caption = page_caption;
    it->second.canvas = canvas.clone();
  }
  for (const auto& [r, c] : boxes) it->second.marks.push_back({r, c, label, flagged});
  // Both branches push at least one box, so front() is valid.
  cv::Rect all = boxes.front().first;
  for (const auto& [r, c] : boxes) all |= r;
  for (const auto& [r, c] : boxes) cv::rectangle(canvas, r, c, c == kCutColour ? 2 : 1);
  cv::Rect ctx(all.x - kContextPx, all.y - kContextPx, all.width + 2 * kContextPx,
               all.height + 2 * kContextPx);
  // Clips the margin at the page edge: a box at x 40, width 300, grows to -60 to 440 and is cut to
  // 0 to 440.
  ctx &= cv::Rect(0, 0, canvas.cols, canvas.rows);
  // Boxes lying wholly off the page leave nothing after clipping, so the full page is written
  // instead.
  if (ctx.area() <= 0) ctx = cv::Rect(0, 0, canvas.cols, canvas.rows);
  ee::write_image_file(out_png, canvas(ctx).clone(), {.dpi = kRegionDpi, .smallest = false}, true);
  return caption;
}

}  // namespace review_sheet
