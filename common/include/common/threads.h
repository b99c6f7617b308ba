#pragma once
// How many worker threads a command that works page by page may use.

namespace ee {

// Most pages in flight at once: each holds a rendered page and its encoded
// images, so this bounds memory as well as threads.
inline constexpr int kMaxWorkerThreads = 8;

// The hardware threads this process may use (fewer on a machine or under a
// CPU set that confines it) capped at kMaxWorkerThreads, unless the
// EXAM_ENGINE_THREADS environment variable holds a positive integer, which
// then decides (also capped); EXAM_ENGINE_THREADS=1 runs everything on the
// command's own thread.
int worker_thread_count();

// The same rule over given values (env_value may be null; hardware_threads 0
// means unknown, taken as one).
int worker_thread_count_from(const char* env_value, unsigned hardware_threads);

}  // namespace ee
