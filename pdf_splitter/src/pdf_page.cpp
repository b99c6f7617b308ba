// Rectangles, opening and closing documents, handing out pages.
#include "pdf_page_impl.h"

#include "common/files.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace ee {

PdfRect::PdfRect(const Word& w) : x0(w.x0), y0(w.y0), x1(w.x1), y1(w.y1) {}

bool PdfRect::intersects(const PdfRect& r) const {
  if (is_empty() || r.is_empty()) return false;
  const double ix0 = std::max(x0, r.x0), iy0 = std::max(y0, r.y0);
  const double ix1 = std::min(x1, r.x1), iy1 = std::min(y1, r.y1);
  return ix1 > ix0 && iy1 > iy0;
}

bool PdfRect::contains(const PdfRect& r) const {
  return x0 <= r.x0 && r.x0 <= r.x1 && r.x1 <= x1 && y0 <= r.y0 && r.y0 <= r.y1 && r.y1 <= y1;
}

namespace pdf_detail {

std::string caught_message(fz_context* ctx) {
  const char* m = fz_caught_message(ctx);
  std::string s = m ? m : "";
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  if (s.empty()) s = "unknown MuPDF error";
  return s;
}

void throw_caught(fz_context* ctx, const std::string& what) {
  throw EngineError(what + ": " + caught_message(ctx));
}

namespace {

void swallow(void*, const char*) {}

// MuPDF's allocations, with the buffers of a page's size kept for reuse.
// Drawing a page makes several page-sized pixmaps (the page's groups and
// their alpha planes) and frees them at its end; handed back to the system,
// each would be mapped and faulted in afresh for the next page, which costs
// more than much of the drawing. Freed buffers of a megabyte or more are
// kept up to a bound and handed out again for a request of the same size
// class; everything smaller goes straight to the C allocator. MuPDF clears
// or fills every pixmap it makes, so a reused buffer's old content is never
// read.
class BlockPool {
 public:
  static BlockPool& instance() {
    // Never destroyed: a context dropped during exit may still free blocks.
    static BlockPool* pool = new BlockPool;
    return *pool;
  }

  void* allocate(std::size_t size) {
    if (size > kMaxRequest) return nullptr;
    const std::size_t cap = capacity_for(size);
    if (cap >= kMinPooled) {
      std::vector<Header*> evicted;
      {
        std::lock_guard lock(m_);
        for (std::size_t k = kept_.size(); k-- > 0;) {
          Header* h = kept_[k];
          if (h->capacity == cap) {
            kept_.erase(kept_.begin() + long(k));
            kept_bytes_ -= cap;
            h->size = size;
            return h + 1;
          }
        }
        // No buffer of this size is kept: as much kept memory as the new
        // buffer takes goes back first (oldest first), so keeping buffers
        // never adds to what the process holds at its busiest.
        std::size_t freed = 0;
        std::size_t n = 0;
        while (n < kept_.size() && freed < cap) freed += kept_[n++]->capacity;
        evicted.assign(kept_.begin(), kept_.begin() + long(n));
        kept_.erase(kept_.begin(), kept_.begin() + long(n));
        kept_bytes_ -= freed;
      }
      for (Header* h : evicted) std::free(h);
    }
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + cap));
    if (!h) return nullptr;
    h->capacity = cap;
    h->size = size;
    return h + 1;
  }

  void release(void* p) {
    if (!p) return;
    Header* h = static_cast<Header*>(p) - 1;
    if (h->capacity >= kMinPooled) {
      std::lock_guard lock(m_);
      if (kept_bytes_ + h->capacity <= kMaxKeptBytes) {
        kept_.push_back(h);
        kept_bytes_ += h->capacity;
        return;
      }
    }
    std::free(h);
  }

  void* reallocate(void* p, std::size_t size) {
    if (!p) return allocate(size);
    Header* h = static_cast<Header*>(p) - 1;
    if (size > kMaxRequest) return nullptr;
    const std::size_t cap = capacity_for(size);
    if (h->capacity < kMinPooled && cap < kMinPooled) {
      auto* n = static_cast<Header*>(std::realloc(h, sizeof(Header) + cap));
      if (!n) return nullptr;
      n->capacity = cap;
      n->size = size;
      return n + 1;
    }
    if (cap == h->capacity) {
      h->size = size;
      return p;
    }
    void* q = allocate(size);
    if (!q) return nullptr;
    std::memcpy(q, p, std::min(size, h->size));
    release(p);
    return q;
  }

 private:
  // Keeps the user pointer at malloc's own alignment.
  struct alignas(std::max_align_t) Header {
    std::size_t capacity;
    std::size_t size;
  };
  static constexpr std::size_t kMinPooled = std::size_t(1) << 20;
  // About what the rendering of one A3 page at 150 dpi draws into (three
  // 17 MB and three 4 MB buffers). Kept memory adds to what the pages in
  // flight hold: at 160 MB a 40-page split peaked just over 400 MB.
  static constexpr std::size_t kMaxKeptBytes = std::size_t(64) << 20;
  static constexpr std::size_t kMaxRequest = std::numeric_limits<std::size_t>::max() / 2;

  // Large requests are rounded up to a multiple of 64 KiB so that the
  // buffers of equal pages (whose sizes differ by a few bytes of pixmap
  // header at most) meet in one class.
  static std::size_t capacity_for(std::size_t size) {
    if (size < kMinPooled) return size;
    constexpr std::size_t kGrain = std::size_t(64) << 10;
    return (size + kGrain - 1) / kGrain * kGrain;
  }

  std::mutex m_;
  std::vector<Header*> kept_;
  std::size_t kept_bytes_ = 0;
};

void* pool_malloc(void*, std::size_t size) { return BlockPool::instance().allocate(size); }
void* pool_realloc(void*, void* p, std::size_t size) { return BlockPool::instance().reallocate(p, size); }
void pool_free(void*, void* p) { BlockPool::instance().release(p); }

}  // namespace

fz_alloc_context* pooled_allocator() {
  static fz_alloc_context alloc{nullptr, pool_malloc, pool_realloc, pool_free};
  return &alloc;
}

void make_quiet(fz_context* ctx) {
  fz_set_warning_callback(ctx, swallow, nullptr);
  fz_set_error_callback(ctx, swallow, nullptr);
  // Renderings are anti-aliased at MuPDF's finest level, whatever the build's
  // default is.
  fz_set_aa_level(ctx, 8);
}

void lock_cb(void* user, int lock) { static_cast<std::mutex*>(user)[lock].lock(); }
void unlock_cb(void* user, int lock) { static_cast<std::mutex*>(user)[lock].unlock(); }

fz_context* new_quiet_context() {
  fz_context* ctx = fz_new_context(pooled_allocator(), nullptr, FZ_STORE_DEFAULT);
  if (!ctx) throw EngineError("cannot create a MuPDF context (out of memory)");
  make_quiet(ctx);
  return ctx;
}

ContextHolder::ContextHolder() : ctx(new_quiet_context()) {}
ContextHolder::~ContextHolder() { fz_drop_context(ctx); }

}  // namespace pdf_detail

PdfSharedCaches::Impl::Impl() {
  lock_fns.user = locks;
  lock_fns.lock = pdf_detail::lock_cb;
  lock_fns.unlock = pdf_detail::unlock_cb;
  // One store for every document of the family: its size bounds the cache
  // of all threads together.
  base = fz_new_context(pdf_detail::pooled_allocator(), &lock_fns, FZ_STORE_DEFAULT);
  if (!base) throw EngineError("cannot create a MuPDF context (out of memory)");
  pdf_detail::make_quiet(base);
}

PdfSharedCaches::Impl::~Impl() { fz_drop_context(base); }

fz_context* PdfSharedCaches::Impl::new_context() {
  fz_context* ctx = fz_clone_context(base);
  if (!ctx) throw EngineError("cannot create a MuPDF context (out of memory)");
  // A clone starts with MuPDF's default error printing.
  pdf_detail::make_quiet(ctx);
  return ctx;
}

PdfSharedCaches::PdfSharedCaches() : impl_(std::make_shared<Impl>()) {}
PdfSharedCaches::~PdfSharedCaches() = default;

void PdfDocument::Impl::release() {
  if (ctx) {
    for (auto& [i, l] : lists) fz_drop_display_list(ctx, l);
    lists.clear();
    for (auto& [i, p] : pages) fz_drop_page(ctx, p);
    pages.clear();
    fz_drop_document(ctx, doc);
    doc = nullptr;
    fz_drop_context(ctx);
    ctx = nullptr;
  }
  caches.reset();
}

fz_page* PdfPage::Impl::page() const {
  if (!doc || !doc->open()) throw EngineError("PDF page used after its document was closed");
  auto it = doc->pages.find(index);
  if (it == doc->pages.end()) throw EngineError("PDF page is no longer loaded");
  return it->second;
}

fz_display_list* PdfPage::Impl::list(const std::string& what) const {
  fz_page* fzpage = page();
  auto& lists = doc->lists;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    if (lists[k].first == index) {
      std::rotate(lists.begin() + long(k), lists.begin() + long(k) + 1, lists.end());
      return lists.back().second;
    }
  }
  fz_context* c = ctx();
  lists.reserve(PdfDocument::Impl::kKeptLists + 1);
  fz_display_list* l = nullptr;
  fz_device* dev = nullptr;
  fz_var(l);
  fz_var(dev);
  fz_try(c) {
    l = fz_new_display_list(c, model_rect);
    dev = fz_new_list_device(c, l);
    // Recorded in page space, so replaying it untransformed gives every
    // device the very transforms a direct run of the page would.
    fz_run_page(c, fzpage, dev, to_model, nullptr);
    fz_close_device(c, dev);
  }
  fz_always(c) { fz_drop_device(c, dev); }
  fz_catch(c) {
    fz_drop_display_list(c, l);
    pdf_detail::throw_caught(c, what);
  }
  if (lists.size() >= PdfDocument::Impl::kKeptLists) {
    fz_drop_display_list(c, lists.front().second);
    lists.erase(lists.begin());
  }
  lists.emplace_back(index, l);
  return l;
}

namespace {

// The resource dictionaries of one page still to be read, and the objects
// met so far (by number: a font or form shared by several dictionaries, or
// a form that uses itself, is read once). Plain arrays: the walk runs inside
// fz_try. Past either bound the rest is left as it is, which costs only the
// time the walk saves.
struct ResourceWalk {
  static constexpr int kMaxPending = 256;
  static constexpr int kMaxSeen = 4096;
  pdf_obj* pending[kMaxPending];
  int n_pending = 0;
  int seen[kMaxSeen];
  int n_seen = 0;

  // False for an indirect object met before (or when no more fit).
  bool first_visit(fz_context* ctx, pdf_obj* obj) {
    if (!pdf_is_indirect(ctx, obj)) return true;
    const int num = pdf_to_num(ctx, obj);
    for (int i = 0; i < n_seen; ++i)
      if (seen[i] == num) return false;
    if (n_seen == kMaxSeen) return false;
    seen[n_seen++] = num;
    return true;
  }
  void push(fz_context* ctx, pdf_obj* res) {
    if (!pdf_is_dict(ctx, res) || !first_visit(ctx, res) || n_pending == kMaxPending) return;
    pending[n_pending++] = res;
  }
  // The resources of every value of dictionary `dict` (forms, patterns).
  void push_resources_of_values(fz_context* ctx, pdf_obj* dict) {
    for (int i = 0, n = pdf_dict_len(ctx, dict); i < n; ++i) {
      pdf_obj* v = pdf_dict_get_val(ctx, dict, i);
      if (first_visit(ctx, v)) push(ctx, pdf_dict_get(ctx, v, PDF_NAME(Resources)));
    }
  }
};

// Removes the ToUnicode maps of the composite (Type 0) fonts that the page's
// content, its forms, patterns, soft masks, Type 3 glyphs and annotation
// appearances use: theirs are the maps that cost (a simple font's has 256
// codes at most), and a composite font picks its glyphs by CID alone. The
// objects change in memory only; the document is never saved.
void drop_text_maps(fz_context* ctx, fz_page* page) {
  pdf_page* pp = pdf_page_from_fz_page(ctx, page);
  if (!pp) return;
  ResourceWalk w;
  w.push(ctx, pdf_dict_get_inheritable(ctx, pp->obj, PDF_NAME(Resources)));
  pdf_obj* annots = pdf_dict_get(ctx, pp->obj, PDF_NAME(Annots));
  for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
    pdf_obj* normal = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(AP)), PDF_NAME(N));
    if (pdf_is_stream(ctx, normal))
      w.push(ctx, pdf_dict_get(ctx, normal, PDF_NAME(Resources)));
    else
      w.push_resources_of_values(ctx, normal);  // one appearance per state
  }
  while (w.n_pending > 0) {
    pdf_obj* res = w.pending[--w.n_pending];
    pdf_obj* fonts = pdf_dict_get(ctx, res, PDF_NAME(Font));
    for (int i = 0, n = pdf_dict_len(ctx, fonts); i < n; ++i) {
      pdf_obj* font = pdf_dict_get_val(ctx, fonts, i);
      if (!pdf_is_dict(ctx, font) || !w.first_visit(ctx, font)) continue;
      pdf_obj* subtype = pdf_dict_get(ctx, font, PDF_NAME(Subtype));
      if (pdf_name_eq(ctx, subtype, PDF_NAME(Type0)))
        pdf_dict_del(ctx, font, PDF_NAME(ToUnicode));
      else if (pdf_name_eq(ctx, subtype, PDF_NAME(Type3)))
        w.push(ctx, pdf_dict_get(ctx, font, PDF_NAME(Resources)));
    }
    w.push_resources_of_values(ctx, pdf_dict_get(ctx, res, PDF_NAME(XObject)));
    w.push_resources_of_values(ctx, pdf_dict_get(ctx, res, PDF_NAME(Pattern)));
    pdf_obj* states = pdf_dict_get(ctx, res, PDF_NAME(ExtGState));
    for (int i = 0, n = pdf_dict_len(ctx, states); i < n; ++i) {
      pdf_obj* group = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_dict_get_val(ctx, states, i), PDF_NAME(SMask)),
                                    PDF_NAME(G));
      if (w.first_visit(ctx, group)) w.push(ctx, pdf_dict_get(ctx, group, PDF_NAME(Resources)));
    }
  }
}

}  // namespace

PdfDocument PdfDocument::open(const std::string& path) { return open_with(path, nullptr); }

PdfDocument PdfDocument::open_for_drawing(const std::string& path) {
  PdfDocument doc = open_with(path, nullptr);
  doc.impl_->drawing_only = true;
  return doc;
}

PdfDocument PdfDocument::open(const std::string& path, const PdfSharedCaches& caches) {
  return open_with(path, caches.impl_);
}

PdfDocument PdfDocument::open_with(const std::string& path, const std::shared_ptr<PdfSharedCaches::Impl>& caches) {
  if (path.empty()) throw EngineError("cannot open PDF: empty path");
  if (!path_exists(path)) throw EngineError("PDF file not found: " + path);
  if (!is_regular_file(path)) throw EngineError("not a file: " + path);

  auto impl = std::make_shared<Impl>();
  impl->path = path;
  impl->ctx = caches ? caches->new_context() : pdf_detail::new_quiet_context();
  impl->caches = caches;
  fz_context* ctx = impl->ctx;

  // The PDF handler is used whatever the file is called: the engine reads
  // PDFs only, and a picture handed in by mistake must fail here rather than
  // open as a one-page image document.
  fz_document* doc = nullptr;
  int needs_password = 0, authenticated = 1;
  fz_var(doc);
  fz_try(ctx) {
    doc = &pdf_open_document(ctx, path.c_str())->super;
    needs_password = fz_needs_password(ctx, doc);
    if (needs_password) authenticated = fz_authenticate_password(ctx, doc, "");
  }
  fz_catch(ctx) {
    fz_drop_document(ctx, doc);
    pdf_detail::throw_caught(ctx, "cannot open PDF " + path);
  }
  impl->doc = doc;
  if (needs_password && !authenticated)
    throw EngineError("cannot open PDF " + path + ": the document is password protected");

  // A damaged file can open (MuPDF repairs what it can) yet fail on its
  // page tree; that is an unreadable document too.
  int n = 0;
  fz_try(ctx) { n = fz_count_pages(ctx, doc); }
  fz_catch(ctx) { pdf_detail::throw_caught(ctx, "cannot read PDF " + path); }
  (void)n;
  return PdfDocument(std::move(impl));
}

PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&& o) noexcept {
  if (this != &o) {
    close();
    impl_ = std::move(o.impl_);
  }
  return *this;
}
PdfDocument::~PdfDocument() { close(); }

void PdfDocument::close() {
  if (impl_) {
    impl_->release();
    impl_.reset();
  }
}

int PdfDocument::page_count() const {
  if (!impl_ || !impl_->open()) throw EngineError("PDF document is closed");
  fz_context* ctx = impl_->ctx;
  int n = 0;
  fz_try(ctx) { n = fz_count_pages(ctx, impl_->doc); }
  fz_catch(ctx) { pdf_detail::throw_caught(ctx, "cannot count PDF pages"); }
  return std::max(n, 0);
}

PdfPage PdfDocument::page(int index) const {
  const int count = page_count();
  const int i = index < 0 ? count + index : index;
  if (i < 0 || i >= count)
    throw EngineError("page index " + std::to_string(index) + " out of range (document has " +
                      std::to_string(count) + " pages)");
  fz_context* ctx = impl_->ctx;
  fz_page* p = nullptr;
  auto it = impl_->pages.find(i);
  if (it != impl_->pages.end()) {
    p = it->second;
  } else {
    fz_try(ctx) { p = fz_load_page(ctx, impl_->doc, i); }
    fz_catch(ctx) { pdf_detail::throw_caught(ctx, "cannot load PDF page " + std::to_string(i)); }
    impl_->pages.emplace(i, p);
    // Before anything of the page is run, so no font of it is loaded yet.
    // A walk that fails part way only leaves more maps to be built.
    if (impl_->drawing_only) {
      fz_try(ctx) { drop_text_maps(ctx, p); }
      fz_catch(ctx) {}
    }
  }
  fz_rect b{};
  fz_try(ctx) { b = fz_bound_page(ctx, p); }
  fz_catch(ctx) { pdf_detail::throw_caught(ctx, "cannot measure PDF page " + std::to_string(i)); }

  auto pimpl = std::make_shared<PdfPage::Impl>();
  pimpl->doc = impl_;
  pimpl->index = i;
  pimpl->bounds = b;
  pimpl->to_model = fz_translate(-b.x0, -b.y0);
  pimpl->model_rect = fz_transform_rect(b, pimpl->to_model);
  const double w = double(b.x1) - double(b.x0);
  const double h = double(b.y1) - double(b.y0);
  return PdfPage(std::move(pimpl), i, std::max(w, 0.0), std::max(h, 0.0));
}

}  // namespace ee
