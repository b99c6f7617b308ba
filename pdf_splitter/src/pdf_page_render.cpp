// Rendering of a page or a region to RGB pixels, and PNG encoding of pixmaps.
#include "pdf_page_impl.h"

#include "common/files.h"

#include <algorithm>
#include <cmath>

namespace ee {
namespace {

PdfPixmap render(const PdfPage::Impl& pi, const PdfRect& area, double scale, int res) {
  if (!std::isfinite(scale) || scale <= 0)
    throw EngineError("render scale must be a positive number");
  const PdfRect page(pi.model_rect.x0, pi.model_rect.y0, pi.model_rect.x1, pi.model_rect.y1);
  const PdfRect r(std::max(area.x0, page.x0), std::max(area.y0, page.y0),
                  std::min(area.x1, page.x1), std::min(area.y1, page.y1));
  if (!(r.x1 > r.x0 && r.y1 > r.y0))
    throw EngineError("render region is empty: it does not overlap the page");
  // Pixel coordinates must fit MuPDF's integer boxes; beyond that its
  // rounding saturates and the box would read as empty.
  constexpr double kMaxPixel = 1 << 28;
  if (std::max({std::fabs(r.x0), std::fabs(r.y0), std::fabs(r.x1), std::fabs(r.y1)}) * scale > kMaxPixel)
    throw EngineError("render region is too large at this resolution");
  // MuPDF's own outward rounding, which forgives float noise of a thousandth
  // of a pixel, so 72 x 36 pt at 600 / 72 gives exactly 600 x 300 pixels.
  const fz_rect scaled{float(r.x0 * scale), float(r.y0 * scale), float(r.x1 * scale),
                       float(r.y1 * scale)};
  const fz_irect box = fz_round_rect(scaled);
  if (box.x1 <= box.x0 || box.y1 <= box.y0)
    throw EngineError("render region is smaller than one pixel");
  // Refused before any pixel exists: past the limit a rendering (and the
  // work that follows it) would take gigabytes.
  const long long w = static_cast<long long>(box.x1) - box.x0, h = static_cast<long long>(box.y1) - box.y0;
  if (w * h > kMaxRenderPixels)
    throw EngineError("cannot render PDF page " + std::to_string(pi.index) + ": " + std::to_string(w) + " x " +
                      std::to_string(h) + " pixels is more than the limit of " + std::to_string(kMaxRenderPixels) +
                      " pixels; lower the resolution or the region");

  fz_page* fzpage = pi.page();
  fz_context* ctx = pi.ctx();
  // MuPDF draws straight into the image's buffer (RGB, no alpha: rows of
  // exactly width x 3 bytes), so the page's pixels exist once.
  PdfPixmap out;
  out.width = box.x1 - box.x0;
  out.height = box.y1 - box.y0;
  out.n = 3;
  out.xres = out.yres = res;
  out.image.create(out.height, out.width, CV_8UC3);
  unsigned char* samples = out.image.ptr<unsigned char>();
  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  fz_var(pix);
  fz_var(dev);
  fz_try(ctx) {
    pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), box, nullptr, 0, samples);
    fz_clear_pixmap_with_value(ctx, pix, 255);
    const fz_matrix ctm = fz_concat(pi.to_model, fz_scale(float(scale), float(scale)));
    // The transform goes to the page run; the device adds none of its own.
    dev = fz_new_draw_device(ctx, fz_identity, pix);
    // Annotations and form fields are part of what a reader sees.
    fz_run_page(ctx, fzpage, dev, ctm, nullptr);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_pixmap(ctx, pix);  // the samples belong to the image
  }
  fz_catch(ctx) { pdf_detail::throw_caught(ctx, "cannot render PDF page " + std::to_string(pi.index)); }
  return out;
}

int resolution_of(double scale) {
  const double r = std::round(scale * 72.0);
  return r >= 1 && r <= 1e6 ? int(r) : 72;
}

}  // namespace

PdfPixmap PdfPage::render_region(const PdfRect& clip, double scale) const {
  return render(*impl_, clip, scale, resolution_of(scale));
}

PdfPixmap PdfPage::render_page(double scale) const {
  return render(*impl_, PdfRect(0, 0, width_, height_), scale, resolution_of(scale));
}

PdfPixmap PdfPage::render_page_dpi(int dpi) const {
  if (dpi <= 0) throw EngineError("render resolution must be a positive dpi");
  return render(*impl_, PdfRect(0, 0, width_, height_), dpi / 72.0, dpi);
}

std::vector<std::uint8_t> pixmap_to_png(const PdfPixmap& pix) {
  const cv::Mat& img = pix.image;
  if (img.empty() || img.type() != CV_8UC3 || img.cols != pix.width || img.rows != pix.height)
    throw EngineError("cannot encode pixmap as PNG: not an RGB image of its stated size");
  pdf_detail::ContextHolder holder;
  fz_context* ctx = holder.ctx;
  fz_pixmap* fzpix = nullptr;
  fz_buffer* buf = nullptr;
  fz_var(fzpix);
  fz_var(buf);
  fz_try(ctx) {
    // MuPDF only reads the samples here.
    fzpix = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), img.cols, img.rows, nullptr, 0,
                                    int(img.step[0]), const_cast<unsigned char*>(img.data));
    fz_set_pixmap_resolution(ctx, fzpix, pix.xres > 0 ? pix.xres : 72,
                             pix.yres > 0 ? pix.yres : 72);
    buf = fz_new_buffer_from_pixmap_as_png(ctx, fzpix, fz_default_color_params);
  }
  fz_always(ctx) { fz_drop_pixmap(ctx, fzpix); }
  fz_catch(ctx) { pdf_detail::throw_caught(ctx, "cannot encode pixmap as PNG"); }
  pdf_detail::BufferPtr owned(buf, pdf_detail::BufferDeleter{ctx});
  unsigned char* data = nullptr;
  const std::size_t len = fz_buffer_storage(ctx, buf, &data);
  return std::vector<std::uint8_t>(data, data + len);
}

void save_pixmap_png(const PdfPixmap& pix, const std::string& path) {
  // Beside the target and renamed over it: a failed write leaves no
  // truncated file, and a link standing at the name is replaced, not followed.
  atomic_write_file(path, pixmap_to_png(pix));
}

}  // namespace ee
