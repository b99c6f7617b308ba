#include "common/threads.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace ee {

int worker_thread_count_from(const char* env_value, unsigned hardware_threads) {
  if (env_value && *env_value) {
    // Digits only, leading and trailing blanks allowed; anything else is
    // ignored rather than guessed at.
    const char* p = env_value;
    while (*p == ' ' || *p == '\t') ++p;
    long long v = 0;
    bool digits = false;
    while (*p >= '0' && *p <= '9') {
      digits = true;
      v = std::min(v * 10 + (*p - '0'), 1000000LL);
      ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (digits && *p == '\0' && v >= 1) return static_cast<int>(std::min<long long>(v, kMaxWorkerThreads));
  }
  const unsigned hw = std::max(hardware_threads, 1u);
  return static_cast<int>(std::min<unsigned>(hw, kMaxWorkerThreads));
}

int worker_thread_count() {
  return worker_thread_count_from(std::getenv("EXAM_ENGINE_THREADS"), std::thread::hardware_concurrency());
}

}  // namespace ee
