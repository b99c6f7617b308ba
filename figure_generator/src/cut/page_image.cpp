// A figure with no vector crop of its own and no picture to adopt is cut from
// its page image or PDF page. Publisher mode still prefers a print-resolution
// vector crop from any PDF found; otherwise the figure is traced out of the
// page image by its white gaps, then straightened and trimmed.
#include "cut/cuts.h"
#include "cut/pdf_crop.h"
#include "cut/pass_workspace.h"
#include "cut/split_source.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "figure_generator/figure_pass.h"
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/region_crop.h"
#include "visual_tracer/autocrop.h"
#include "visual_tracer/raster_tracer.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ee {
namespace {

constexpr int kRenderDpi = 300;

// The raster the figure is traced from: a page image file, or a PDF page
// rendered here (its pixels kept, so the file just written is not decoded).
struct RasterPage {
  std::string path;
  std::optional<RgbImage> pixels;
};

// Renders the PDF source's page at 300 dpi into the figure directory, as
// "_temp_pdf_render_q{q_num}_{p}.png".
RasterPage render_pdf_source(const RasterSource& src, const std::string& q_num, const std::string& fig_dir,
                             std::optional<PageFitted>& page_fit) {
  PassDocument handle(src.path);
  PdfDocument& doc = handle.get();
  const int p = *fit_page(src.pdf_page.get(), doc.page_count(), PageFit::kZeroWhenOutside);
  if (p != src.pdf_page.get()) page_fit = PageFitted{src.path, src.pdf_page.get(), p, doc.page_count()};
  const std::string name = "_temp_pdf_render_q" + file_name_component(q_num) + "_" + std::to_string(p) + ".png";
  const std::string path = path_join(fig_dir, name);
  // The figures of one page (often several in a row) cut on one thread share
  // one rendering and its encoding: both are pure functions of the page, so
  // the file written again holds the same bytes.
  RenderedPage fresh;
  RenderedPage* kept = pass_rendered_page();
  RenderedPage& r = kept ? *kept : fresh;
  if (r.pixels.empty() || r.page != p || r.path != src.path) {
    const PdfPage page = doc.page(p);
    const double k = kRenderDpi / 72.0;
    const PassRender gate(std::ceil(page.width() * k) + 1, std::ceil(page.height() * k) + 1);
    PdfPixmap pix = page.render_page_dpi(kRenderDpi);
    std::vector<std::uint8_t> png = pixmap_to_png(pix);
    r = RenderedPage{src.path, p, pix.image, std::move(png)};
  }
  atomic_write_file(path, r.png);
  return {path, r.pixels};
}

}  // namespace

// The page image decoded, by its bytes: the figures of one page (often several
// in a row) cut on one thread share one decode. Decoding is a pure function of the bytes, so the
// pixels are exactly those a fresh decode gives.
RgbImage decode_page_image(const std::string& path) {
  if (!path_exists(path)) throw EngineError("Page image not found: " + path);
  thread_local std::vector<std::uint8_t> cached_bytes;
  thread_local RgbImage cached;
  std::vector<std::uint8_t> bytes = read_file_bytes(path, kImageFileLimit);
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

namespace {

// The tilt the page still has (0.0 when it is straight or was straightened
// already): a traced crop is never turned further than that. The figures of
// one page cut on one thread share one measurement.
double page_tilt(const RasterPage& src) {
  thread_local RgbImage measured;
  thread_local double tilt = 0.0;
  const RgbImage page = src.pixels ? *src.pixels : decode_page_image(src.path);
  if (!measured.empty() && (same_image(page, measured) ||
                            (page.size() == measured.size() && cv::norm(page, measured, cv::NORM_INF) == 0))) {
    return tilt;
  }
  tilt = measure_page_tilt(page);
  measured = page;
  return tilt;
}

// The white-gap trace of the box out of the raster; returns the pixels
// written to out_file, and what runs through the traced rectangle's edges.
RgbImage raster_trace(const FigureRequest& r, const RasterPage& src, bool noisy, std::optional<CropCheck>& check) {
  const PageImageRequest& p = *r.page_image;
  const Box2d box = p.box.get();
  const VisualGeometryTracer tracer(kPrintDpi);
  const RgbImage page = src.pixels ? *src.pixels : decode_page_image(src.path);
  RgbImage written = p.science ? tracer.crop_precision_science_diagram(page, box, r.out_file, noisy)
                               : tracer.crop_pure_diagram(page, box, r.out_file, noisy);
  // The tracer cuts the rectangle this trace finds (the trace is a pure
  // function of the page and the box); its trims only take off paper.
  const WhiteGapTrace t = trace_white_gap_box(page, box, noisy);
  const PixelBox& c = t.crop;
  check = check_raster_crop(page, cv::Rect(c.left, c.top, c.right - c.left, c.bottom - c.top), box,
                            {.bg_thresh = t.params.trim_thresh, .padding_px = 10});
  return written;
}

// The resolution of the scan placed where `region` lies on the page: the
// image covering most of it, in its own pixels per inch (the lower of the
// two directions), at most the print resolution; 0 when no image lies there.
int scan_dpi(const PdfPage& page, const PdfRect& region) {
  double best = 0.0;
  int dpi = 0;
  for (const ImagePlacement& im : page.image_placements()) {
    const double w = std::min(im.bbox.x1, region.x1) - std::max(im.bbox.x0, region.x0);
    const double h = std::min(im.bbox.y1, region.y1) - std::max(im.bbox.y0, region.y0);
    const double bw = im.bbox.x1 - im.bbox.x0, bh = im.bbox.y1 - im.bbox.y0;
    if (w <= 0 || h <= 0 || w * h <= best || im.image_w <= 0 || im.image_h <= 0 || bw <= 0 || bh <= 0) continue;
    best = w * h;
    const double native = std::min(im.image_w * 72.0 / bw, im.image_h * 72.0 / bh);
    dpi = static_cast<int>(std::lround(std::min<double>(kPrintDpi, native)));
  }
  return dpi;
}

// A PDF page as the source: the trace on its 300 dpi rendering finds the
// rectangle, which is then cut from the PDF at the resolution of the scan
// placed there, so the print is as sharp as the scan allows. Returns the
// pixels written and their resolution, or nothing when no scan lies there.
std::optional<std::pair<RgbImage, int>> trace_at_scan_resolution(const FigureRequest& r, const RasterPage& src,
                                                                 std::optional<CropCheck>& check) {
  const PageImageRequest& p = *r.page_image;
  const WhiteGapTrace t = trace_white_gap_box(*src.pixels, p.box.get(), p.noisy);
  const double k = 72.0 / kRenderDpi;
  const PdfRect region{t.crop.left * k, t.crop.top * k, t.crop.right * k, t.crop.bottom * k};
  PassDocument handle(p.raster.path);
  PdfDocument& doc = handle.get();
  const PdfPage page = doc.page(*fit_page(p.raster.pdf_page.get(), doc.page_count(), PageFit::kZeroWhenOutside));
  const int dpi = scan_dpi(page, region);
  if (dpi <= 0) return std::nullopt;
  // Measured on the rendering the trace was made on.
  check = check_raster_crop(*src.pixels, cv::Rect(t.crop.left, t.crop.top, t.crop.right - t.crop.left,
                                                  t.crop.bottom - t.crop.top),
                            p.box.get(), {.bg_thresh = t.params.trim_thresh, .padding_px = 10});
  const PdfPixmap pix = [&] {
    const PassRender gate(std::ceil((region.x1 - region.x0) * dpi / 72.0) + 1,
                          std::ceil((region.y1 - region.y0) * dpi / 72.0) + 1);
    return page.render_region(region, dpi / 72.0);
  }();
  const VisualGeometryTracer tracer(kPrintDpi);
  return std::make_pair(tracer.finish_traced_region(pix.image, t.params.trim_thresh, r.out_file, dpi), dpi);
}

// Where the page image lies on the PDF page it was split from, found once
// for the figures of one page cut on one thread.
std::optional<SplitPlacement> split_placement(const PdfSource& pdf, int page_index, const PdfPage& page,
                                              const RgbImage& image) {
  thread_local std::string path;
  thread_local int index = -1;
  thread_local RgbImage seen;
  thread_local std::optional<SplitPlacement> found;
  const std::optional<double> x0 = pdf.column_x0.ok() ? pdf.column_x0.get() : std::nullopt;
  const bool same = !seen.empty() && path == pdf.path && index == page_index &&
                    (same_image(seen, image) || (seen.size() == image.size() && cv::norm(seen, image, cv::NORM_INF) == 0));
  if (!same) {
    found = find_split_placement(page, image, x0);
    path = pdf.path, index = page_index, seen = image;
  }
  return found;
}

// A page image split from a PDF: the trace on the page image finds the
// rectangle, which is then cut from the PDF at the resolution of the scan
// placed there (turned as split turned the page), so the print is as sharp as
// the scan allows. A digital page keeps the page image's pixels, recorded at
// their own resolution. Returns the pixels written and their resolution, or
// nothing when the page image is not one split made from that PDF (or the
// PDF cannot be read): the trace then goes on from the page image alone.
std::optional<std::pair<RgbImage, int>> trace_from_split_pdf(const FigureRequest& r, const RasterPage& src,
                                                             std::optional<CropCheck>& check) {
  const PageImageRequest& p = *r.page_image;
  if (!p.source_pdf.ok() || !p.source_pdf.get() || !p.source_pdf.get()->page.ok()) return std::nullopt;
  const PdfSource& pdf = *p.source_pdf.get();
  const RgbImage image = decode_page_image(src.path);
  const Box2d box = p.box.get();
  std::optional<PassDocument> handle;
  std::optional<PdfPage> page;
  std::optional<SplitPlacement> at;
  WhiteGapTrace t;
  PdfRect region;
  int dpi = 0;
  try {
    handle.emplace(pdf.path);
    PdfDocument& doc = handle->get();
    const long long index = pdf.page.get();
    if (index < 0 || index >= doc.page_count()) return std::nullopt;
    page.emplace(doc.page(static_cast<int>(index)));
    at = split_placement(pdf, static_cast<int>(index), *page, image);
    if (!at) return std::nullopt;
    t = trace_white_gap_box(image, box, p.noisy);
    region = page_region_of(*at, cv::Rect(t.crop.left, t.crop.top, t.crop.right - t.crop.left, t.crop.bottom - t.crop.top));
    dpi = scan_dpi(*page, region);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (dpi <= 0) {
    // No scan there: the page image's own pixels, at the resolution split
    // rendered them.
    RgbImage written = raster_trace(r, src, p.noisy, check);
    return std::make_pair(std::move(written), static_cast<int>(std::lround(at->scale * 72.0)));
  }
  const cv::Rect crop(t.crop.left, t.crop.top, t.crop.right - t.crop.left, t.crop.bottom - t.crop.top);
  check = check_raster_crop(image, crop, box, {.bg_thresh = t.params.trim_thresh, .padding_px = 10});
  const RgbImage native = cut_split_region(*page, *at, crop, dpi);
  const VisualGeometryTracer tracer(kPrintDpi);
  return std::make_pair(tracer.finish_traced_region(native, t.params.trim_thresh, r.out_file, dpi), dpi);
}

// Publisher mode: a vector crop from the PDF found, the trace when there is
// none or the crop fails. Returns the pixels of out_file when known.
std::optional<RgbImage> publisher_crop(const FigureRequest& r, const RasterPage& src, const QuestionRequest& q,
                                       PassLines& lines, std::optional<CropCheck>& check, CutImage& facts) {
  const std::string& q_num = q.q_num;
  const PageImageRequest& p = *r.page_image;
  const std::optional<PdfSource>& pdf = p.vector_pdf.get();
  if (!pdf) {
    RgbImage written = raster_trace(r, src, false, check);
    lines.line("  Q" + q_num + ": [Publisher Mode] OpenCV visual trace crop fallback (" + r.out_file + ")");
    return written;
  }
  try {
    pdf->page.get();  // a page value that is not one fails before the PDF is opened
    PageFitted fitted;
    const PdfCrop crop = *crop_pdf_region(*pdf, p.box, p.is_table ? 2.0 : 0.0, r.out_file,
                                          figure_and_table_neighbours(q, ItemKind::kFigure, r.index), &fitted);
    if (fitted.moved()) facts.page_fit = fitted;
    lines.line("  Q" + q_num + ": [Publisher Mode] 600 DPI PDF vector crop (" + std::to_string(crop.png.size() / 1024) +
               "KB, table=" + (p.is_table ? "True" : "False") + ")");
    check = crop.check;
    if (crop.pixels.empty()) return std::nullopt;
    return crop.pixels;
  } catch (const std::exception& e) {
    lines.line("  Q" + q_num + ": [Publisher Mode] Vector crop failed (" + e.what() +
               "), falling back to OpenCV visual trace");
    facts.pdf_crop_failed = e.what();
  }
  return raster_trace(r, src, false, check);
}

// The last trim's threshold. A scanned crop whose paper the shading turned
// white keeps its pale shading (the light sky of a photo, tree tops at its
// edge) as ink: only the white is paper there.
int final_trim_thresh(const RgbImage& img, const PageImageRequest& p) {
  constexpr int kPaleShade = 250;
  if (p.publisher || img.empty() || p.trim_bg_thresh >= kPaleShade) return p.trim_bg_thresh;
  // Paper is the light part of the crop: white when most of it is pure white.
  long long white = 0, light = 0;
  for (int y = 0; y < img.rows; ++y) {
    const std::uint8_t* q = img.ptr<std::uint8_t>(y);
    for (int x = 0; x < img.cols; ++x, q += 3) {
      white += (q[0] & q[1] & q[2]) == 255;
      light += std::min({q[0], q[1], q[2]}) >= 235;
    }
  }
  return light > 0 && white >= 0.5 * static_cast<double>(light) ? kPaleShade : p.trim_bg_thresh;
}

}  // namespace

CutImage cut_page_image(const FigureRequest& r, const QuestionRequest& q, PassLines& lines) {
  const PageImageRequest& p = *r.page_image;
  const std::string& q_num = q.q_num;
  CutImage facts;
  const RasterPage src = p.raster.is_pdf ? render_pdf_source(p.raster, q_num, q.fig_dir, facts.page_fit)
                                         : RasterPage{p.raster.path, std::nullopt};

  std::optional<RgbImage> written;
  int dpi = kPrintDpi;  // what the pixels written hold
  std::optional<CropCheck> check;
  if (p.publisher) {
    written = publisher_crop(r, src, q, lines, check, facts);
  } else {
    if (p.raster.is_pdf) {
      if (auto native = trace_at_scan_resolution(r, src, check)) {
        written = native->first;
        dpi = native->second;
      } else {
        dpi = kRenderDpi;  // the rendering's own pixels
      }
    } else if (auto native = trace_from_split_pdf(r, src, check)) {
      written = native->first;
      dpi = native->second;
    }
    if (!written) written = raster_trace(r, src, p.noisy, check);
    lines.line("  Q" + q_num + ": [Scanned Mode] OpenCV visual trace crop (" + r.out_file + ")");
  }

  // Straighten (page-image crops only) and trim; on failure the crop stays.
  try {
    RgbImage img = written ? *written : decode_image_file(r.out_file);
    // In scanned mode page images come from split, which straightened each
    // page: its crops are not turned (a PDF page rendered here was not).
    if (p.straighten) img = straighten_traced_crop(img, p.noisy && !p.raster.is_pdf ? 0.0 : page_tilt(src)).image;
    img = snug_diagram_autocrop(img, {.bg_thresh = final_trim_thresh(img, p), .padding_px = 10});
    write_image_file(r.out_file, img, {.dpi = double(dpi), .smallest = true});
    written = img;
  } catch (const std::exception& e) {
    lines.line("Warning: snug post-crop notice for Q" + q_num + ": " + e.what());
    facts.trim_failed = e.what();
  }
  facts.pixels = written ? *written : RgbImage();
  facts.check = check;
  return facts;
}

}  // namespace ee
