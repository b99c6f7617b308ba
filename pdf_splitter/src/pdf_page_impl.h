#pragma once
// Private part of the page model: the MuPDF objects behind PdfDocument and
// PdfPage, and the one place where MuPDF's fz_try/fz_catch becomes EngineError.
//
// Rule for every function here: inside fz_try only C calls and plain values,
// never C++ objects with destructors (fz_throw longjmps over them), and no C++
// exception may unwind through a MuPDF frame.
#include "common/errors.h"
#include "pdf_splitter/pdf_page.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ee::pdf_detail {

// MuPDF's message of the error just caught, on one line.
std::string caught_message(fz_context* ctx);

// Throws EngineError "{what}: {MuPDF's message}", or, when MuPDF's memory
// limit refused an allocation of this thread since the last report, "{what}:
// {subject} needs more memory than the limit of N MB".
[[noreturn]] void throw_caught(fz_context* ctx, const std::string& what, const char* subject = "the page");

// Watches one piece of MuPDF work on this thread: check() throws the
// memory-limit failure when the limit refused an allocation since the watch
// began, even if MuPDF went on without it.
class MemoryWatch {
 public:
  MemoryWatch();
  void check(const std::string& what, const char* subject = "the page") const;

 private:
  unsigned long start_;
};

// MuPDF's allocator for every context made here (page-sized buffers are
// reused between pages rather than returned to the system; block_pool.cpp).
// It holds what MuPDF has to kMaxPdfWorkBytes, all contexts together, and
// refuses what would pass it.
fz_alloc_context* pooled_allocator();
// How many allocations the limit has refused on this thread so far.
unsigned long memory_refusals();
// The most memory MuPDF has held at once through the pooled allocator.
std::size_t pdf_work_bytes_peak();

// Removes the ToUnicode maps of the composite fonts a page uses, before any
// of it is run (a document opened for drawing only; text_maps.cpp). Called
// inside fz_try: it throws MuPDF's errors.
void drop_text_maps(fz_context* ctx, fz_page* page);

// Where a context's memory comes from: the pool of page-sized buffers, or
// straight from the C allocator.
enum class ContextAllocator { pooled, plain };

// A context whose warnings and error prints are swallowed (callers get the
// error as an exception; MuPDF's chatter would only clutter standard error).
// `cache_bytes` bounds its store (decoded images, fonts and the like).
fz_context* new_quiet_context(ContextAllocator allocator = ContextAllocator::pooled,
                              std::size_t cache_bytes = FZ_STORE_DEFAULT);
// The same settings for a context made otherwise.
void make_quiet(fz_context* ctx);

// Owning wrappers; each drops its object with the context it was made in.
// (Devices live only inside one fz_try and are dropped in its fz_always: a
// C++ destructor would be skipped by MuPDF's longjmp.)
struct PixmapDeleter {
  fz_context* ctx;
  void operator()(fz_pixmap* p) const { fz_drop_pixmap(ctx, p); }
};
struct StextDeleter {
  fz_context* ctx;
  void operator()(fz_stext_page* p) const { fz_drop_stext_page(ctx, p); }
};
struct BufferDeleter {
  fz_context* ctx;
  void operator()(fz_buffer* b) const { fz_drop_buffer(ctx, b); }
};
using PixmapPtr = std::unique_ptr<fz_pixmap, PixmapDeleter>;
using StextPtr = std::unique_ptr<fz_stext_page, StextDeleter>;
using BufferPtr = std::unique_ptr<fz_buffer, BufferDeleter>;

// A context made for one short job (PNG encoding, decoding an image file),
// dropped with the holder.
struct ContextHolder {
  fz_context* ctx = nullptr;
  explicit ContextHolder(ContextAllocator allocator = ContextAllocator::pooled);
  ~ContextHolder();
  ContextHolder(const ContextHolder&) = delete;
  ContextHolder& operator=(const ContextHolder&) = delete;
};

}  // namespace ee::pdf_detail

namespace ee {

struct PdfDocument::Impl {
  fz_context* ctx = nullptr;
  fz_document* doc = nullptr;
  // The open file MuPDF reads the document from; closed after the document.
  std::FILE* file = nullptr;
  std::string path;
  // Loaded pages by index; all are dropped at close, so a PdfPage kept past
  // close cannot reach freed MuPDF memory (it throws instead).
  std::map<int, fz_page*> pages;
  // The content of the pages read last, interpreted once into display lists
  // (page space) that every read of the page replays: the figure pass reads
  // words, drawings and images of one page many times. Only a few are kept,
  // so memory does not grow with the page count.
  static constexpr std::size_t kKeptLists = 2;
  std::vector<std::pair<int, fz_display_list*>> lists;  // most recent last
  // Opened for drawing only: pages lose their fonts' Unicode maps as they
  // are loaded, so their text cannot be read.
  bool drawing_only = false;

  ~Impl() { release(); }
  void release();
  bool open() const { return doc != nullptr; }
};

struct PdfPage::Impl {
  std::shared_ptr<PdfDocument::Impl> doc;
  int index = 0;
  fz_rect bounds{};  // MuPDF page bounds
  // Maps MuPDF page space onto the model's space, whose origin is the
  // page's top-left corner (identity for PDF pages, whose bounds start at 0).
  fz_matrix to_model = fz_identity;
  fz_rect model_rect{};  // (0, 0, width, height)

  // Throws EngineError when the document has been closed.
  fz_page* page() const;
  // The page's display list in page space, recorded on first use (`what`
  // names the read in the error of a failed recording). Reads replay it with
  // fz_identity and no scissor.
  fz_display_list* list(const std::string& what) const;
  fz_context* ctx() const { return doc->ctx; }
};

}  // namespace ee
