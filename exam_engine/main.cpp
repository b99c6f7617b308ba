// exam_engine: one command per process; see README.md for the command table.
#include "dispatcher.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

namespace {
std::string wide_to_utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::vector<std::string> utf8_arguments() {
  std::vector<std::string> out;
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!wargv) return out;
  for (int i = 1; i < argc; ++i) out.push_back(wide_to_utf8(wargv[i]));
  LocalFree(wargv);
  return out;
}
}  // namespace

int main() {
  // Standard output and standard error share the console's output code page,
  // so one switch serves both; a failure leaves the streams as they are.
  SetConsoleOutputCP(CP_UTF8);
  return ee::cli::dispatch(utf8_arguments());
}
#else
#include <csignal>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Page images and MuPDF's page-sized buffers are mapped and unmapped one
  // by one instead of staying in each worker thread's heap after use, so
  // split's peak memory is what its threads hold at once, not the sum of
  // what each ever held.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  // A write past the file-size limit then fails like a full disk (and is
  // reported) instead of killing the process before its result line.
  std::signal(SIGXFSZ, SIG_IGN);
  // Arguments and streams are UTF-8 already on the systems this builds for here.
  std::vector<std::string> args(argv + 1, argv + argc);
  return ee::cli::dispatch(args);
}
#endif
