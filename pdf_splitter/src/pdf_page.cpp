// Rectangles, opening and closing documents, handing out pages.
#include "pdf_page_impl.h"

#include "common/files.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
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

namespace {

// How many of this thread's refused allocations a failure has reported.
thread_local unsigned long t_reported = 0;

[[noreturn]] void throw_over_limit(const std::string& what, const char* subject) {
  t_reported = memory_refusals();
  throw EngineError(what + ": " + subject + " needs more memory than the limit of " +
                    std::to_string(kMaxPdfWorkBytes >> 20) + " MB");
}

}  // namespace

void throw_caught(fz_context* ctx, const std::string& what, const char* subject) {
  // Whatever MuPDF made of a refused allocation (its own out-of-memory error,
  // or another failure that followed from it), the cause is the limit.
  if (memory_refusals() != t_reported) throw_over_limit(what, subject);
  throw EngineError(what + ": " + caught_message(ctx));
}

MemoryWatch::MemoryWatch() : start_(memory_refusals()) { t_reported = start_; }

void MemoryWatch::check(const std::string& what, const char* subject) const {
  // MuPDF passes over many failures inside a page (an image that cannot be
  // decoded is left out, with a warning): a page that came out without what
  // the limit refused is not the page.
  if (memory_refusals() != start_) throw_over_limit(what, subject);
}

namespace {

void swallow(void*, const char*) {}

}  // namespace

void make_quiet(fz_context* ctx) {
  fz_set_warning_callback(ctx, swallow, nullptr);
  fz_set_error_callback(ctx, swallow, nullptr);
  // Renderings are anti-aliased at MuPDF's finest level, whatever the build's
  // default is.
  fz_set_aa_level(ctx, 8);
}

fz_context* new_quiet_context(ContextAllocator allocator, std::size_t cache_bytes) {
  fz_context* ctx =
      fz_new_context(allocator == ContextAllocator::pooled ? pooled_allocator() : nullptr, nullptr, cache_bytes);
  if (!ctx) throw EngineError("cannot create a MuPDF context (out of memory)");
  make_quiet(ctx);
  return ctx;
}

ContextHolder::ContextHolder(ContextAllocator allocator) : ctx(new_quiet_context(allocator)) {}
ContextHolder::~ContextHolder() { fz_drop_context(ctx); }

}  // namespace pdf_detail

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
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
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
  const pdf_detail::MemoryWatch watch;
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
  try {
    watch.check(what);
  } catch (...) {
    fz_drop_display_list(c, l);
    throw;
  }
  if (lists.size() >= PdfDocument::Impl::kKeptLists) {
    fz_drop_display_list(c, lists.front().second);
    lists.erase(lists.begin());
  }
  lists.emplace_back(index, l);
  return l;
}

namespace {

// The first errors and warnings MuPDF reports while a document is opened:
// the cause to name when the file turns out to hold no readable page.
// Filled from MuPDF's callbacks, so plain buffers only.
struct OpenComplaints {
  char error[200] = {};
  char warning[200] = {};
  static void keep_first(char (&slot)[200], const char* message) {
    if (slot[0] || !message) return;
    std::strncpy(slot, message, sizeof slot - 1);
  }
  static void note_error(void* user, const char* message) { keep_first(static_cast<OpenComplaints*>(user)->error, message); }
  static void note_warning(void* user, const char* message) {
    keep_first(static_cast<OpenComplaints*>(user)->warning, message);
  }
  std::string first() const {
    std::string s = error[0] ? error : warning;
    for (char& c : s)
      if (c == '\n' || c == '\r') c = ' ';
    return s;
  }
};

// A document that opens but holds no page is an empty page tree only when the
// file says so plainly: an intact file whose tree lists no kids. Anything
// else (no tree, a tree MuPDF could not read, a damaged file repaired into
// nothing) is a document that cannot be read. A page count beyond what the
// file's objects could hold (every page is an object of its own) is refused
// before anyone sizes a list by it.
void check_page_tree(fz_context* ctx, fz_document* doc, int count, const OpenComplaints& complaints,
                     const std::string& path) {
  pdf_document* pdoc = pdf_document_from_fz_document(ctx, doc);
  if (!pdoc) return;
  int objects = 0, kids = -1;
  bool has_tree = false, repaired = false;
  fz_try(ctx) {
    objects = pdf_xref_len(ctx, pdoc);
    repaired = pdf_was_repaired(ctx, pdoc) != 0;
    pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, pdoc), "Root/Pages");
    has_tree = pdf_is_dict(ctx, tree) != 0;
    pdf_obj* k = pdf_dict_get(ctx, tree, PDF_NAME(Kids));
    if (pdf_is_array(ctx, k)) kids = pdf_array_len(ctx, k);
  }
  fz_catch(ctx) { pdf_detail::throw_caught(ctx, "cannot read PDF " + path, "the document"); }
  const std::string damage = repaired && !complaints.first().empty()
                                 ? " (the file is damaged: " + complaints.first() + ")"
                                 : std::string(repaired ? " (the file is damaged)" : "");
  if (count > objects)
    throw EngineError("cannot read PDF " + path + ": its page tree claims " + std::to_string(count) +
                      " pages, more than the " + std::to_string(objects) + " objects of the file can hold");
  if (count > 0) return;
  if (has_tree && kids == 0 && !repaired) return;  // an empty document
  std::string cause;
  if (!has_tree)
    cause = "it has no page tree";
  else if (kids > 0)
    cause = "its page tree counts no page but lists " + std::to_string(kids);
  else if (kids < 0)
    cause = "its page tree lists no pages";
  else
    cause = "no page could be recovered";
  throw EngineError("cannot read PDF " + path + ": no page can be read, " + cause + damage);
}

}  // namespace

PdfDocument PdfDocument::open(const std::string& path) { return open_with(path, FZ_STORE_DEFAULT); }

PdfDocument PdfDocument::open_for_drawing(const std::string& path) {
  PdfDocument doc = open_with(path, FZ_STORE_DEFAULT);
  doc.impl_->drawing_only = true;
  return doc;
}

PdfDocument PdfDocument::open_for_worker(const std::string& path, std::size_t cache_bytes) {
  return open_with(path, cache_bytes);
}

PdfDocument PdfDocument::open_with(const std::string& path, std::size_t cache_bytes) {
  if (path.empty()) throw EngineError("cannot open PDF: empty path");
  if (!path_exists(path)) throw EngineError("PDF file not found: " + path);

  auto impl = std::make_shared<Impl>();
  impl->path = path;
  // Opened here rather than by MuPDF, so that only a regular file is read (a
  // FIFO would stall the open, a device would never end).
  impl->file = open_regular_file(path, kPdfFileLimit);
  impl->ctx = pdf_detail::new_quiet_context(pdf_detail::ContextAllocator::pooled, cache_bytes);
  fz_context* ctx = impl->ctx;

  // The PDF handler is used whatever the file is called: the engine reads
  // PDFs only, and a picture handed in by mistake must fail here rather than
  // open as a one-page image document.
  fz_document* doc = nullptr;
  fz_stream* stm = nullptr;
  int needs_password = 0, authenticated = 1;
  OpenComplaints complaints;
  // Heard while the document opens, and quiet again however the open ends
  // (before `complaints` goes).
  struct Listening {
    fz_context* ctx;
    Listening(fz_context* c, OpenComplaints* to) : ctx(c) {
      fz_set_error_callback(ctx, OpenComplaints::note_error, to);
      fz_set_warning_callback(ctx, OpenComplaints::note_warning, to);
    }
    ~Listening() { pdf_detail::make_quiet(ctx); }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
  } listening(ctx, &complaints);
  fz_var(doc);
  fz_var(stm);
  fz_var(needs_password);
  fz_var(authenticated);
  fz_try(ctx) {
    stm = fz_open_file_ptr_no_close(ctx, impl->file);
    doc = &pdf_open_document_with_stream(ctx, stm)->super;
    needs_password = fz_needs_password(ctx, doc);
    if (needs_password) authenticated = fz_authenticate_password(ctx, doc, "");
  }
  fz_always(ctx) { fz_drop_stream(ctx, stm); }  // the document holds its own reference
  fz_catch(ctx) {
    fz_drop_document(ctx, doc);
    pdf_detail::throw_caught(ctx, "cannot open PDF " + path, "the document");
  }
  impl->doc = doc;
  if (needs_password && !authenticated)
    throw EngineError("cannot open PDF " + path + ": the document is password protected");

  // A damaged file can open (MuPDF repairs what it can) yet fail on its
  // page tree; that is an unreadable document too.
  int n = 0;
  fz_var(n);
  fz_try(ctx) { n = fz_count_pages(ctx, doc); }
  fz_catch(ctx) { pdf_detail::throw_caught(ctx, "cannot read PDF " + path, "the document"); }
  check_page_tree(ctx, doc, n, complaints, path);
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
  fz_catch(ctx) { pdf_detail::throw_caught(ctx, "cannot count PDF pages", "the document"); }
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
      fz_try(ctx) { pdf_detail::drop_text_maps(ctx, p); }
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
