#include "cut/pass_workspace.h"

#include "common/ordered_work.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace ee {
namespace {

// The documents a workspace keeps open, the one used last at the back. A
// pass cuts from one PDF as a rule (a few where figures name their own), so
// a handful covers it while bounding what stays open.
constexpr std::size_t kKeptDocuments = 4;
// What all the pass's documents cache of decoded images, fonts and the like,
// together: what one document caches by default.
constexpr std::size_t kPassCacheBytes = std::size_t{256} << 20;

// One open document; it stays in place while handles point at it.
struct OpenDocument {
  std::string path;
  PdfDocument doc;
  int in_use = 0;
};

struct Workspace {
  std::size_t cache_bytes = kPassCacheBytes;
  std::vector<std::unique_ptr<OpenDocument>> open;
  RenderedPage rendered;
  Workspace* outer = nullptr;
};

thread_local Workspace* t_workspace = nullptr;

// Drawing a whole A3 page at 600 dpi took 1.30 GB for its 69.6 million
// pixels (four page-sized transparency groups and their masks): under 20
// bytes a pixel.
constexpr double kRenderBytesPerPixel = 20.0;

MemoryGate& render_gate() {
  static MemoryGate gate(static_cast<double>(kMaxPdfWorkBytes) * 2.0 / 3.0);
  return gate;
}

}  // namespace

std::shared_ptr<void> open_pass_workspace(int threads) {
  auto* w = new Workspace;
  w->cache_bytes = kPassCacheBytes / static_cast<std::size_t>(std::max(threads, 1));
  w->outer = t_workspace;
  t_workspace = w;
  return std::shared_ptr<void>(w, [](void* p) {
    auto* ws = static_cast<Workspace*>(p);
    t_workspace = ws->outer;
    delete ws;
  });
}

PassDocument::PassDocument(const std::string& path) {
  Workspace* w = t_workspace;
  if (!w) {
    own_.emplace(PdfDocument::open(path));
    doc_ = &*own_;
    return;
  }
  auto it = std::find_if(w->open.begin(), w->open.end(), [&](const auto& e) { return e->path == path; });
  if (it != w->open.end()) {
    std::rotate(it, it + 1, w->open.end());
  } else {
    // Opened before anything is let go: a PDF that does not open costs the
    // workspace nothing.
    auto e = std::make_unique<OpenDocument>(OpenDocument{path, PdfDocument::open_for_worker(path, w->cache_bytes), 0});
    if (w->open.size() >= kKeptDocuments) {
      auto idle = std::find_if(w->open.begin(), w->open.end(), [](const auto& o) { return o->in_use == 0; });
      if (idle != w->open.end()) w->open.erase(idle);
    }
    w->open.push_back(std::move(e));
  }
  OpenDocument& e = *w->open.back();
  ++e.in_use;
  in_use_ = &e.in_use;
  doc_ = &e.doc;
}

PassDocument::~PassDocument() {
  if (in_use_) --*in_use_;
}

PassRender::PassRender(double width_px, double height_px)
    : bytes_(std::max(0.0, width_px) * std::max(0.0, height_px) * kRenderBytesPerPixel) {
  render_gate().enter(bytes_);
}

PassRender::~PassRender() { render_gate().leave(bytes_); }

RenderedPage* pass_rendered_page() { return t_workspace ? &t_workspace->rendered : nullptr; }

}  // namespace ee
