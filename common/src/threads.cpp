#include "common/threads.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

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

namespace {

// The processors this process may run on: fewer than the machine has when
// it is confined to some of them (taskset, a container's CPU set).
unsigned usable_hardware_threads() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace

int worker_thread_count() {
  return worker_thread_count_from(std::getenv("EXAM_ENGINE_THREADS"), usable_hardware_threads());
}

}  // namespace ee
