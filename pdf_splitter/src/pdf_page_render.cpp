// Rendering of a page or a region to RGB pixels, and PNG encoding of pixmaps.
#include "pdf_page_impl.h"

#include "common/files.h"

#include <algorithm>
#include <cmath>

namespace ee {
namespace {

// Glyphs wholly outside a region being rendered are not drawn. MuPDF's draw
// device rasterises every glyph it is given at the rendering's scale before
// clipping it, so a 600 dpi figure crop would otherwise draw the glyphs of
// the whole page. A glyph is left out only when it cannot touch the pixmap:
// both MuPDF's own bounds of it and a box of one em around its cell miss the
// pixmap by two pixels or more. Inside a knockout group every call changes
// the group's buffers even where it paints nothing, and a tile's content is
// drawn at the tile's own place, so text there is always drawn whole.
struct TextCull {
  void (*fill_text)(fz_context*, fz_device*, const fz_text*, fz_matrix, fz_colorspace*, const float*, float,
                    fz_color_params) = nullptr;
  void (*begin_group)(fz_context*, fz_device*, fz_rect, fz_colorspace*, int, int, int, float) = nullptr;
  void (*end_group)(fz_context*, fz_device*) = nullptr;
  int (*begin_tile)(fz_context*, fz_device*, fz_rect, fz_rect, float, float, fz_matrix, int) = nullptr;
  void (*end_tile)(fz_context*, fz_device*) = nullptr;
  fz_rect area{};  // the pixmap, widened by the margin
  // Open groups, knockout or not; past the array's depth every group counts
  // as a knockout one (nothing is left out there).
  static constexpr int kDepth = 256;
  bool knockout[kDepth] = {};
  int depth = 0;
  int knockouts = 0;  // open knockout groups
  int tiles = 0;      // open tiles
};

// The hooks of the rendering running on this thread (renderings do not nest
// on one thread: every device made inside one is MuPDF's own).
thread_local TextCull* t_cull = nullptr;

// Whether a glyph could paint a pixel of the area: a box of one em around
// its cell, or MuPDF's bounds of the glyph (widened by the pixel MuPDF's own
// text bounds allow for glyph placement), meets it.
bool glyph_may_touch(fz_context* ctx, const fz_text_span* span, const fz_text_item& item, fz_matrix ctm,
                     const fz_rect& area) {
  fz_matrix tm = span->trm;
  tm.e = item.x;
  tm.f = item.y;
  const fz_matrix trm = fz_concat(tm, ctm);
  if (fz_is_valid_rect(fz_intersect_rect(fz_transform_rect(fz_make_rect(-1, -1, 2, 2), trm), area))) return true;
  fz_rect g = fz_bound_glyph(ctx, span->font, item.gid, trm);
  g = fz_make_rect(g.x0 - 1, g.y0 - 1, g.x1 + 1, g.y1 + 1);
  return fz_is_valid_rect(fz_intersect_rect(g, area));
}

// The draw device paints every glyph of a text call on its own, so the
// glyphs that may touch the area, in their order, paint what the whole call
// paints there.
void cull_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                    const float* color, float alpha, fz_color_params params) {
  TextCull* c = t_cull;
  if (c->knockouts > 0 || c->tiles > 0) {
    c->fill_text(ctx, dev, text, ctm, cs, color, alpha, params);
    return;
  }
  int drawn = 0, kept = 0;
  for (const fz_text_span* span = text->head; span; span = span->next)
    for (int i = 0; i < span->len; ++i) {
      if (span->items[i].gid < 0) continue;  // never drawn
      ++drawn;
      if (glyph_may_touch(ctx, span, span->items[i], ctm, c->area)) ++kept;
    }
  if (kept == 0) return;
  if (kept == drawn) {
    c->fill_text(ctx, dev, text, ctm, cs, color, alpha, params);
    return;
  }
  fz_text* part = fz_new_text(ctx);
  fz_try(ctx) {
    for (const fz_text_span* span = text->head; span; span = span->next)
      for (int i = 0; i < span->len; ++i) {
        const fz_text_item& item = span->items[i];
        if (item.gid < 0 || !glyph_may_touch(ctx, span, item, ctm, c->area)) continue;
        fz_matrix tm = span->trm;
        tm.e = item.x;
        tm.f = item.y;
        fz_show_glyph(ctx, part, span->font, tm, item.gid, item.ucs, span->wmode, span->bidi_level,
                      fz_bidi_direction(span->markup_dir), fz_text_language(span->language));
      }
    c->fill_text(ctx, dev, part, ctm, cs, color, alpha, params);
  }
  fz_always(ctx) { fz_drop_text(ctx, part); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

void cull_begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                      int blendmode, float alpha) {
  TextCull* c = t_cull;
  c->begin_group(ctx, dev, area, cs, isolated, knockout, blendmode, alpha);
  const bool k = knockout != 0 || c->depth >= TextCull::kDepth;
  if (c->depth < TextCull::kDepth) c->knockout[c->depth] = k;
  ++c->depth;
  if (k) ++c->knockouts;
}

void cull_end_group(fz_context* ctx, fz_device* dev) {
  TextCull* c = t_cull;
  if (c->depth > 0) {
    --c->depth;
    if (c->depth >= TextCull::kDepth || c->knockout[c->depth]) --c->knockouts;
  }
  c->end_group(ctx, dev);
}

int cull_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep,
                    fz_matrix ctm, int id) {
  TextCull* c = t_cull;
  ++c->tiles;
  return c->begin_tile(ctx, dev, area, view, xstep, ystep, ctm, id);
}

void cull_end_tile(fz_context* ctx, fz_device* dev) {
  TextCull* c = t_cull;
  if (c->tiles > 0) --c->tiles;
  c->end_tile(ctx, dev);
}

void hook_text_cull(fz_device* dev, const fz_irect& box, TextCull& c) {
  constexpr float kMarginPx = 2;
  c.area = fz_make_rect(float(box.x0) - kMarginPx, float(box.y0) - kMarginPx, float(box.x1) + kMarginPx,
                        float(box.y1) + kMarginPx);
  c.fill_text = dev->fill_text;
  c.begin_group = dev->begin_group;
  c.end_group = dev->end_group;
  c.begin_tile = dev->begin_tile;
  c.end_tile = dev->end_tile;
  if (!c.fill_text || !c.begin_group || !c.end_group || !c.begin_tile || !c.end_tile) return;
  dev->fill_text = cull_fill_text;
  dev->begin_group = cull_begin_group;
  dev->end_group = cull_end_group;
  dev->begin_tile = cull_begin_tile;
  dev->end_tile = cull_end_tile;
}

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
  TextCull cull;
  struct Hooked {
    TextCull* previous = t_cull;
    explicit Hooked(TextCull* c) { t_cull = c; }
    ~Hooked() { t_cull = previous; }
  } hooked(&cull);
  const pdf_detail::MemoryWatch watch;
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
    hook_text_cull(dev, box, cull);
    // Annotations and form fields are part of what a reader sees.
    fz_run_page(ctx, fzpage, dev, ctm, nullptr);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_pixmap(ctx, pix);  // the samples belong to the image
  }
  fz_catch(ctx) { pdf_detail::throw_caught(ctx, "cannot render PDF page " + std::to_string(pi.index)); }
  watch.check("cannot render PDF page " + std::to_string(pi.index));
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
