/*
 * Holds callers back until their bytes fit a shared budget.
 */
#include "page_pipeline.h"

namespace ee {

void RenderGate::enter(double bytes) {
  std::unique_lock lock(m_);
  // An idle gate admits even an oversized request, which would otherwise wait forever.
  cv_.wait(lock, [&] { return running_ == 0 || used_ + bytes <= budget_; });
  used_ += bytes;
  ++running_;
}

void RenderGate::leave(double bytes) {
  {
    std::lock_guard lock(m_);
    used_ -= bytes;
    --running_;
  }
  cv_.notify_all();
}

}  // namespace ee
