// The pool of page-sized buffers behind every MuPDF context the page model
// makes.
#include "pdf_page_impl.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace ee::pdf_detail {
namespace {

thread_local unsigned long t_refusals = 0;

// MuPDF's allocations, with the buffers of a page's size kept for reuse.
// Drawing a page makes several page-sized pixmaps (the page's groups and
// their alpha planes) and frees them at its end; handed back to the system,
// each would be mapped and faulted in afresh for the next page, which costs
// more than much of the drawing. Freed buffers of a megabyte or more are
// kept up to a bound and handed out again for a request of the same size
// class; everything smaller goes straight to the C allocator. MuPDF clears
// or fills every pixmap it makes, so a reused buffer's old content is never
// read.
//
// What MuPDF holds (blocks handed out, not the kept ones) is counted, and a
// request that would take it past kMaxPdfWorkBytes is refused: MuPDF then
// empties its caches and tries again, and fails with its out-of-memory
// error when that is not enough.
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
    if (!take(cap)) return nullptr;
    void* p = allocate_taken(size, cap);
    if (!p) give_back(cap);
    return p;
  }

  void release(void* p) {
    if (!p) return;
    Header* h = static_cast<Header*>(p) - 1;
    give_back(h->capacity);
    keep_or_free(h);
  }

  void* reallocate(void* p, std::size_t size) {
    if (!p) return allocate(size);
    Header* h = static_cast<Header*>(p) - 1;
    if (size > kMaxRequest) return nullptr;
    const std::size_t cap = capacity_for(size);
    if (h->capacity < kMinPooled && cap < kMinPooled) {
      const std::size_t old_cap = h->capacity;
      if (cap > old_cap && !take(cap - old_cap)) return nullptr;
      auto* n = static_cast<Header*>(std::realloc(h, sizeof(Header) + cap));
      if (!n) {
        if (cap > old_cap) give_back(cap - old_cap);
        return nullptr;
      }
      if (cap < old_cap) give_back(old_cap - cap);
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

  std::size_t peak() const { return peak_.load(std::memory_order_relaxed); }

 private:
  // Keeps the user pointer at malloc's own alignment.
  struct alignas(std::max_align_t) Header {
    std::size_t capacity;
    std::size_t size;
  };

  // Counts `bytes` as held by MuPDF unless that would pass the limit, which
  // is then noted as a refusal on this thread.
  bool take(std::size_t bytes) {
    std::size_t now = in_use_.load(std::memory_order_relaxed);
    do {
      if (bytes > kMaxPdfWorkBytes || now > kMaxPdfWorkBytes - bytes) {
        ++t_refusals;
        return false;
      }
    } while (!in_use_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    std::size_t peak = peak_.load(std::memory_order_relaxed);
    while (now + bytes > peak && !peak_.compare_exchange_weak(peak, now + bytes, std::memory_order_relaxed)) {
    }
    return true;
  }
  void give_back(std::size_t bytes) { in_use_.fetch_sub(bytes, std::memory_order_relaxed); }

  void* allocate_taken(std::size_t size, std::size_t cap) {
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

  void keep_or_free(Header* h) {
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
  std::atomic<std::size_t> in_use_{0};
  std::atomic<std::size_t> peak_{0};
};

void* pool_malloc(void*, std::size_t size) { return BlockPool::instance().allocate(size); }
void* pool_realloc(void*, void* p, std::size_t size) { return BlockPool::instance().reallocate(p, size); }
void pool_free(void*, void* p) { BlockPool::instance().release(p); }

}  // namespace

unsigned long memory_refusals() { return t_refusals; }

std::size_t pdf_work_bytes_peak() { return BlockPool::instance().peak(); }

fz_alloc_context* pooled_allocator() {
  static fz_alloc_context alloc{nullptr, pool_malloc, pool_realloc, pool_free};
  return &alloc;
}

}  // namespace ee::pdf_detail
