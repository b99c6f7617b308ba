/* Preloaded into an engine run by tests (LD_PRELOAD) to stop the process at
 * one chosen moment: right after it opens a chosen file. The test then looks
 * at the folder as a killed or concurrent run would leave it, and kills or
 * continues the process. Nothing in the engine knows of it.
 *
 *   EE_STALL_MODE   "w": an open for writing, "r": an open for reading
 *   EE_STALL_MATCH  text the opened path must contain
 *   EE_STALL_SKIP   how many matching opens to let pass first (default 0)
 *
 * The process stops itself with SIGSTOP once, after the open succeeded. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

static atomic_int matches;

static void maybe_stall(const char* path, int writing) {
  const char* mode = getenv("EE_STALL_MODE");
  const char* match = getenv("EE_STALL_MATCH");
  if (!mode || !match || !path || !*match) return;
  if ((mode[0] == 'w') != (writing != 0)) return;
  if (!strstr(path, match)) return;
  const char* skip_text = getenv("EE_STALL_SKIP");
  const int skip = skip_text ? atoi(skip_text) : 0;
  if (atomic_fetch_add(&matches, 1) == skip) raise(SIGSTOP);
}

static int writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC); }

static int mode_writes(const char* mode) { return mode && (strchr(mode, 'w') || strchr(mode, 'a') || strchr(mode, '+')); }

#define REAL(name, type) \
  static type real_##name; \
  if (!real_##name) real_##name = (type)dlsym(RTLD_NEXT, #name)

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef FILE* (*fopen_fn)(const char*, const char*);

static mode_t mode_arg(int flags, va_list ap) {
  if (flags & (O_CREAT | __O_TMPFILE)) return (mode_t)va_arg(ap, int);
  return 0;
}

int open(const char* path, int flags, ...) {
  REAL(open, open_fn);
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_arg(flags, ap);
  va_end(ap);
  const int fd = real_open(path, flags, m);
  if (fd >= 0) maybe_stall(path, writes(flags));
  return fd;
}

int open64(const char* path, int flags, ...) {
  REAL(open64, open_fn);
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_arg(flags, ap);
  va_end(ap);
  const int fd = real_open64(path, flags, m);
  if (fd >= 0) maybe_stall(path, writes(flags));
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  REAL(openat, openat_fn);
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_arg(flags, ap);
  va_end(ap);
  const int fd = real_openat(dir, path, flags, m);
  if (fd >= 0) maybe_stall(path, writes(flags));
  return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
  REAL(openat64, openat_fn);
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_arg(flags, ap);
  va_end(ap);
  const int fd = real_openat64(dir, path, flags, m);
  if (fd >= 0) maybe_stall(path, writes(flags));
  return fd;
}

FILE* fopen(const char* path, const char* mode) {
  REAL(fopen, fopen_fn);
  FILE* f = real_fopen(path, mode);
  if (f) maybe_stall(path, mode_writes(mode));
  return f;
}

FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64, fopen_fn);
  FILE* f = real_fopen64(path, mode);
  if (f) maybe_stall(path, mode_writes(mode));
  return f;
}
