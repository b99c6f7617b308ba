// Drawings and image placements, read by a device that listens to the page's
// content stream as MuPDF interprets it.
#include "pdf_page_impl.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace ee {
namespace {

// One path as drawn: a command code followed by its transformed points, so a
// stroke can be compared with the fill just before it.
struct PathTrace {
  std::vector<float> seq;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -std::numeric_limits<double>::infinity(), y1 = x1;
  bool any = false;
};

struct Walk {
  fz_matrix ctm;
  PathTrace* trace;
  bool pending_move = false;
  fz_point move{};
  bool failed = false;

  void point(fz_point p) {
    p = fz_transform_point(p, ctm);
    trace->seq.push_back(p.x);
    trace->seq.push_back(p.y);
    trace->x0 = std::min(trace->x0, double(p.x));
    trace->y0 = std::min(trace->y0, double(p.y));
    trace->x1 = std::max(trace->x1, double(p.x));
    trace->y1 = std::max(trace->y1, double(p.y));
    trace->any = true;
  }
  // A move counts only once a segment starts from it: a trailing (or
  // repeated) move defines nothing that is painted.
  void flush_move() {
    if (pending_move) {
      pending_move = false;
      trace->seq.push_back(0.0f);
      point(move);
    }
  }
  template <class F>
  void guard(F&& f) {
    if (failed) return;
    try {
      f();
    } catch (...) {
      failed = true;
    }
  }
};

void w_moveto(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<Walk*>(arg);
  w->pending_move = true;
  w->move = fz_make_point(x, y);
}
void w_lineto(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<Walk*>(arg);
  w->guard([&] {
    w->flush_move();
    w->trace->seq.push_back(1.0f);
    w->point(fz_make_point(x, y));
  });
}
void w_curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
  auto* w = static_cast<Walk*>(arg);
  w->guard([&] {
    w->flush_move();
    w->trace->seq.push_back(2.0f);
    w->point(fz_make_point(x1, y1));
    w->point(fz_make_point(x2, y2));
    w->point(fz_make_point(x3, y3));
  });
}
void w_closepath(fz_context*, void* arg) {
  auto* w = static_cast<Walk*>(arg);
  w->guard([&] {
    if (!w->pending_move) w->trace->seq.push_back(3.0f);
  });
}

// Rectangles and short curve forms are left to MuPDF to expand into moves,
// lines and cubic curves, so every corner is transformed on its own (a
// rotated rectangle keeps its true bounds).
const fz_path_walker kWalker = {w_moveto, w_lineto, w_curveto, w_closepath,
                                nullptr,  nullptr,  nullptr,   nullptr};

struct ScanState {
  std::vector<Drawing>* drawings = nullptr;
  std::vector<ImagePlacement>* images = nullptr;
  // The last event was a fill of this path (points as painted).
  bool pending_fill = false;
  std::vector<float> fill_seq;
  bool failed = false;
};

struct ScanDevice {
  fz_device super;
  ScanState* st;
};

ScanState* state(fz_device* dev) { return reinterpret_cast<ScanDevice*>(dev)->st; }

// Walks the path; false when memory ran out (the caller raises it in C terms).
bool trace_path(fz_context* ctx, const fz_path* path, fz_matrix ctm, PathTrace& t) {
  Walk w{ctm, &t};
  fz_walk_path(ctx, path, &kWalker, &w);
  return !w.failed;
}

void fail_oom(fz_context* ctx) { fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory while listing drawings"); }

std::optional<RgbColor> to_rgb(fz_context* ctx, fz_colorspace* cs, const float* color,
                               fz_color_params params) {
  if (!cs || !color) return std::nullopt;
  float rgb[3] = {0, 0, 0};
  int ok = 1;
  fz_try(ctx) { fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, params); }
  fz_catch(ctx) { ok = 0; }
  if (!ok) return std::nullopt;
  RgbColor c;
  for (int i = 0; i < 3; ++i) c[i] = std::clamp(double(rgb[i]), 0.0, 1.0);
  return c;
}

void dev_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float, fz_color_params params) {
  ScanState* st = state(dev);
  st->pending_fill = false;
  if (!st->drawings) return;
  const std::optional<RgbColor> fill = to_rgb(ctx, cs, color, params);
  bool oom = false;
  try {
    PathTrace t;
    if (!trace_path(ctx, path, ctm, t)) throw std::bad_alloc();
    if (t.any) {
      st->drawings->push_back(Drawing{{t.x0, t.y0, t.x1, t.y1}, "f", fill});
      st->fill_seq = std::move(t.seq);
      st->pending_fill = true;
    }
  } catch (...) {
    oom = true;
  }
  if (oom) fail_oom(ctx);
}

void dev_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*,
                     fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params) {
  ScanState* st = state(dev);
  const bool after_fill = st->pending_fill;
  st->pending_fill = false;
  if (!st->drawings) return;
  bool oom = false;
  try {
    PathTrace t;
    if (!trace_path(ctx, path, ctm, t)) throw std::bad_alloc();
    if (t.any) {
      if (after_fill && !st->drawings->empty() && t.seq == st->fill_seq) {
        st->drawings->back().type = "fs";
      } else {
        st->drawings->push_back(Drawing{{t.x0, t.y0, t.x1, t.y1}, "s", std::nullopt});
      }
    }
  } catch (...) {
    oom = true;
  }
  if (oom) fail_oom(ctx);
}

void add_placement(fz_context* ctx, fz_device* dev, const fz_image* image, fz_matrix ctm) {
  ScanState* st = state(dev);
  st->pending_fill = false;
  if (!st->images) return;
  // An image fills the unit square of its own space.
  const fz_rect r = fz_transform_rect(fz_unit_rect, ctm);
  bool oom = false;
  try {
    st->images->push_back(ImagePlacement{{r.x0, r.y0, r.x1, r.y1}, image ? image->w : 0, image ? image->h : 0});
  } catch (...) {
    oom = true;
  }
  if (oom) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory while listing images");
}

void dev_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float,
                    fz_color_params) {
  add_placement(ctx, dev, image, ctm);
}

// A stencil mask (a 1-bit image painted in the fill colour) is a raster
// image on the page as much as a colour image is; text extraction lists both
// as image blocks too.
void dev_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                         fz_colorspace*, const float*, float, fz_color_params) {
  add_placement(ctx, dev, image, ctm);
}

// Every other event ends a "fill immediately followed by stroke" pair; none
// of them is reported (clips, groups, text, shadings, masks).
void brk(fz_device* dev) { state(dev)->pending_fill = false; }
void dev_clip_path(fz_context*, fz_device* d, const fz_path*, int, fz_matrix, fz_rect) { brk(d); }
void dev_clip_stroke_path(fz_context*, fz_device* d, const fz_path*, const fz_stroke_state*,
                          fz_matrix, fz_rect) {
  brk(d);
}
void dev_fill_text(fz_context*, fz_device* d, const fz_text*, fz_matrix, fz_colorspace*,
                   const float*, float, fz_color_params) {
  brk(d);
}
void dev_stroke_text(fz_context*, fz_device* d, const fz_text*, const fz_stroke_state*, fz_matrix,
                     fz_colorspace*, const float*, float, fz_color_params) {
  brk(d);
}
void dev_clip_text(fz_context*, fz_device* d, const fz_text*, fz_matrix, fz_rect) { brk(d); }
void dev_clip_stroke_text(fz_context*, fz_device* d, const fz_text*, const fz_stroke_state*,
                          fz_matrix, fz_rect) {
  brk(d);
}
void dev_ignore_text(fz_context*, fz_device* d, const fz_text*, fz_matrix) { brk(d); }
void dev_fill_shade(fz_context*, fz_device* d, fz_shade*, fz_matrix, float, fz_color_params) {
  brk(d);
}
void dev_clip_image_mask(fz_context*, fz_device* d, fz_image*, fz_matrix, fz_rect) { brk(d); }
void dev_pop_clip(fz_context*, fz_device* d) { brk(d); }
void dev_begin_mask(fz_context*, fz_device* d, fz_rect, int, fz_colorspace*, const float*,
                    fz_color_params) {
  brk(d);
}
void dev_end_mask(fz_context*, fz_device* d) { brk(d); }
void dev_begin_group(fz_context*, fz_device* d, fz_rect, fz_colorspace*, int, int, int, float) {
  brk(d);
}
void dev_end_group(fz_context*, fz_device* d) { brk(d); }
int dev_begin_tile(fz_context*, fz_device* d, fz_rect, fz_rect, float, float, fz_matrix, int) {
  brk(d);
  return 0;  // no cache: the tile's content is run (and listed) as drawn
}
void dev_end_tile(fz_context*, fz_device* d) { brk(d); }

fz_device* new_scan_device(fz_context* ctx, ScanState* st) {
  ScanDevice* dev = fz_new_derived_device(ctx, ScanDevice);
  dev->st = st;
  fz_device& s = dev->super;
  s.fill_path = dev_fill_path;
  s.stroke_path = dev_stroke_path;
  s.clip_path = dev_clip_path;
  s.clip_stroke_path = dev_clip_stroke_path;
  s.fill_text = dev_fill_text;
  s.stroke_text = dev_stroke_text;
  s.clip_text = dev_clip_text;
  s.clip_stroke_text = dev_clip_stroke_text;
  s.ignore_text = dev_ignore_text;
  s.fill_shade = dev_fill_shade;
  s.fill_image = dev_fill_image;
  s.fill_image_mask = dev_fill_image_mask;
  s.clip_image_mask = dev_clip_image_mask;
  s.pop_clip = dev_pop_clip;
  s.begin_mask = dev_begin_mask;
  s.end_mask = dev_end_mask;
  s.begin_group = dev_begin_group;
  s.end_group = dev_end_group;
  s.begin_tile = dev_begin_tile;
  s.end_tile = dev_end_tile;
  return &s;
}

// Runs the page as it is displayed (content, then annotations and form
// fields, as the renderings show them) through the scanning device, from the
// page's display list.
void scan_page(const PdfPage::Impl& pi, ScanState& st, const char* what) {
  const std::string failure = std::string("cannot list ") + what + " of PDF page " + std::to_string(pi.index);
  fz_display_list* list = pi.list(failure);
  fz_context* ctx = pi.ctx();
  const pdf_detail::MemoryWatch watch;
  fz_device* dev = nullptr;
  fz_var(dev);
  fz_try(ctx) {
    dev = new_scan_device(ctx, &st);
    fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) { pdf_detail::throw_caught(ctx, failure); }
  watch.check(failure);
}

}  // namespace

std::vector<Drawing> PdfPage::drawings() const {
  std::vector<Drawing> out;
  ScanState st;
  st.drawings = &out;
  scan_page(*impl_, st, "drawings");
  return out;
}

std::vector<ImagePlacement> PdfPage::image_placements() const {
  std::vector<ImagePlacement> out;
  ScanState st;
  st.images = &out;
  scan_page(*impl_, st, "images");
  return out;
}

}  // namespace ee
