// Temporary folders and end-to-end runs of the built executable.
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program. run_program hands it to posix_spawnp, so a child
// sees the environment as it stands at that moment, with what set_env changed.
extern char** environ;
#endif

namespace ee::test {
namespace {

// Folders made for one test process, removed when it exits (set
// EE_KEEP_TEST_FILES to keep them for a look after a failure).
struct TempDirRegistry {
  std::vector<std::filesystem::path> dirs;
  ~TempDirRegistry() {
    // Only the presence of the variable counts: an empty value keeps the folders too.
    if (std::getenv("EE_KEEP_TEST_FILES")) return;
    for (const auto& d : dirs) {
      std::error_code ec;
      // The error_code form does not throw on a file that cannot be removed, so one stubborn
      // folder neither ends the process from a destructor nor stops the others from being tried.
      std::filesystem::remove_all(d, ec);
    }
  }
};

// Built on first use and destroyed at normal process exit, which is when the folders go. A process
// that aborts leaves them behind.
TempDirRegistry& temp_dirs() {
  static TempDirRegistry registry;
  return registry;
}

}  // namespace

// Returns the new folder's path as UTF-8. The name joins the tag, a number fixed for the process
// and a running counter, so with tag "tiff" and number 123 the first two calls give ee_tiff_123_0
// and ee_tiff_123_1.
std::string make_temp_dir(const std::string& tag) {
  namespace fs = std::filesystem;
  static std::atomic<unsigned> counter{0};
  // The seed keeps apart processes that run side by side, while the counter keeps apart calls
  // within one process.
  static const unsigned long long seed = std::random_device{}() ^
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "ee_" + tag + "_" + std::to_string(seed % 1000000007ULL) + "_" +
                             std::to_string(counter++);
    const fs::path dir = base / fs::u8path(name);
    std::error_code ec;
    // create_directory returns false when the path already exists, so a folder left by someone
    // else is not taken over. A real error gives false as well; both lead to the next counter
    // value, up to 100 tries.
    if (fs::create_directory(dir, ec)) {
      temp_dirs().dirs.push_back(dir);
      // u8string gives char8_t characters, which do not convert to std::string by themselves,
      // hence the copy by range.
      const std::u8string u8 = dir.u8string();
      return std::string(u8.begin(), u8.end());
    }
  }
  throw std::runtime_error("cannot create a temporary directory under " + base.string());
}

// A null value removes the variable. An empty string differs by platform: _putenv_s treats it as
// removal, while setenv keeps the variable with an empty value.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

// The environment variable wins over the path compiled in through the macro of the same name; set
// but empty counts as unset.
std::string engine_binary() {
  if (const char* env = std::getenv("EXAM_ENGINE_BIN"); env && *env) return env;
  return EXAM_ENGINE_BIN;
}

// The empty string means no wine. run_engine and read_engine_text both choose their path by this
// result, so it must not change between a run and the reading of its files.
std::string engine_wine() {
  const char* env = std::getenv("EXAM_ENGINE_WINE");
  return env ? env : "";
}

// Turns CR LF into LF, doubled backslashes into one slash, and then drops the drive from Z:/
// paths. For example Z:\\tmp\\a.pdf followed by CR LF becomes /tmp/a.pdf and LF. A lone CR or a
// single backslash stays as it is. `fault` may be null; otherwise it receives a message if some
// line ended in LF alone.
std::string windows_output_as_posix(const std::string& out, std::string* fault) {
  std::string r;
  r.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
      r += '\n';
      ++i;
    } else if (c == '\n') {
      if (fault && fault->empty()) fault->assign("a line ends in LF alone, not CR LF");
      r += '\n';
    } else if (c == '\\' && i + 1 < out.size() && out[i + 1] == '\\') {
      // A path separator as a JSON string writes it.
      r += '/';
      ++i;
    } else {
      r += c;
    }
  }
  // Wine shows the Linux root as drive Z:.
  for (std::size_t at = r.find("Z:/"); at != std::string::npos; at = r.find("Z:/", at)) r.erase(at, 2);
  return r;
}

// Opened in binary so that line ends reach the conversion as they were written. The path is UTF-8,
// as make_temp_dir returns it.
std::string read_engine_text(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return engine_wine().empty() ? text : windows_output_as_posix(text);
}

// The last pattern is the undefined behaviour sanitizer's wording, which carries no "ERROR:"
// prefix. Ordinary program text with the same words would match too.
bool has_sanitizer_report(const std::string& err) {
  return err.find("ERROR: AddressSanitizer") != std::string::npos ||
         err.find("ERROR: LeakSanitizer") != std::string::npos ||
         err.find("runtime error: ") != std::string::npos;
}

namespace {

RunResult checked(RunResult r, const std::vector<std::string>& args) {
  if (has_sanitizer_report(r.err)) {
    std::string line;
    for (const auto& a : args) line += " " + a;
    // ADD_FAILURE marks the test as failed without leaving it, so the caller still receives the
    // result.
    ADD_FAILURE() << "sanitizer report from exam_engine" << line << ":\n" << r.err;
  }
  return r;
}

}  // namespace

#ifndef _WIN32

// Under wine the started program is wine itself and the engine's path becomes its first argument.
// The output is then converted, so tests can compare the same text in both modes.
RunResult run_engine(const std::vector<std::string>& args, double timeout_s) {
  const std::string wine = engine_wine();
  if (wine.empty()) return checked(run_program(engine_binary(), args, timeout_s), args);
  std::vector<std::string> argv{engine_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = run_program(wine, argv, timeout_s);
  std::string fault;
  r.out = windows_output_as_posix(r.out, &fault);
  // Warnings end in CR LF there too; a library's diagnostic may not.
  r.err = windows_output_as_posix(r.err);
  // A bare LF would vanish in the conversion, so it is reported here as a test failure.
  if (!fault.empty()) {
    std::string line;
    for (const auto& a : args) line += " " + a;
    ADD_FAILURE() << "exam_engine.exe" << line << ": standard output: " << fault;
  }
  return r;
}

// Arguments go to the child as an array, with no shell between, so they need no quoting. A timeout
// of zero or less sets no limit. Throws if the pipes or the process cannot be made; a program that
// starts and fails is reported through the result.
RunResult run_program(const std::string& bin, const std::vector<std::string>& args, double timeout_s) {
  std::vector<std::string> argv_s;
  argv_s.push_back(bin);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once argv_s has stopped growing, because a reallocation could move
  // the strings under them.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Close-on-exec, so that a run started from another thread at the same
  // time does not inherit these pipes and hold them open past this child.
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addclose(&fa, err_pipe[0]);
  // dup2 clears close-on-exec on the copy, so descriptors 1 and 2 survive the exec while the pipe
  // originals do not.
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&fa, out_pipe[1]);
  posix_spawn_file_actions_addclose(&fa, err_pipe[1]);
  // A child that reads its input meets end of file at once instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // A bare name is looked up on PATH.
  const int rc = posix_spawnp(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its write ends: a read reports end of file only when no process holds
  // one any longer.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // posix_spawnp returns the error number instead of setting errno, so the message is made from
  // rc.
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + bin + ": " + std::strerror(rc));
  }

  RunResult r;
  // Both streams are drained together so a chatty child never blocks on a
  // full pipe while we wait on the other one.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  char buf[65536];
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(timeout_s * 1000));
  // A process the child started may hold the pipes open after the child
  // has ended (wine's own services do): once the child is gone and nothing
  // more is waiting in the pipes, the run is over.
  int status = 0;
  bool exited = false;
  constexpr int kExitCheckMs = 250;
  // Ends when both streams have reached end of file, or when the child is gone and a poll stays
  // quiet. The capped wait brings the exit check round even while a stream is silent: with 90 ms
  // left the poll waits 90, with 900 left it waits 250.
  while (open_fds > 0) {
    int wait_ms = kExitCheckMs;
    if (timeout_s > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        // Only the child started here is stopped; its pipes then close.
        kill(pid, SIGKILL);
        r.timed_out = true;
        // Zero switches the deadline test off, so the kill is sent once and the loop goes on to
        // collect what the pipes still hold.
        timeout_s = 0;
        continue;
      }
      wait_ms = std::min<int>(kExitCheckMs, static_cast<int>(left.count()));
    }
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      // An exit seen on a quiet poll does not end the loop yet. One more poll follows, so output
      // written just before the exit is still read.
      if (exited) break;
      if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up has to be read as well, since the zero-byte read is what closes the stream. poll
      // skips entries whose descriptor is negative.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  // Skipped if the loop has already reaped the child, as a process can be waited for only once.
  while (!exited && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal is reported the way shells do it: exit code 3 gives 3, and a child ended by SIGKILL
  // (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return r;
}

#else

namespace {

std::wstring widen(const std::string& s) {
  // MultiByteToWideChar rejects a length of zero, so the empty string is answered here. With an
  // explicit length no terminator is counted in n.
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

// Quotes one argument by the rules CommandLineToArgvW reads back.
std::wstring quote(const std::wstring& a) {
  // An empty argument must still be written as a pair of quotes, or it would disappear from the
  // command line.
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  for (std::size_t i = 0;; ++i) {
    // Backslashes are special only in front of a quote, so a run is counted before deciding how to
    // write it. At the end it is doubled, because the closing quote follows; before a quote n
    // become 2n + 1, so one becomes three; elsewhere it is copied.
    std::size_t bs = 0;
    while (i < a.size() && a[i] == L'\\') ++i, ++bs;
    if (i == a.size()) {
      q.append(bs * 2, L'\\');
      break;
    }
    if (a[i] == L'"') {
      q.append(bs * 2 + 1, L'\\');
    } else {
      q.append(bs, L'\\');
    }
    q += a[i];
  }
  return q + L"\"";
}

// Reads until ReadFile fails, which it does once the last write end is closed, or until it returns
// no bytes.
void drain(HANDLE h, std::string& sink) {
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) sink.append(buf, n);
}

}  // namespace

RunResult run_engine(const std::vector<std::string>& args, double timeout_s) {
  return checked(run_program(engine_binary(), args, timeout_s), args);
}

// timeout_s has no effect in this variant: the call returns when the program has ended and both
// streams are drained.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      double /*timeout_s*/) {
  const std::wstring bin = widen(program);
  // CreateProcessW may write into its command line, so it gets this own, modifiable string.
  std::wstring cmd = quote(bin);
  for (const auto& a : args) cmd += L" " + quote(widen(a));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_r, out_w, err_r, err_w;
  if (!CreatePipe(&out_r, &out_w, &sa, 0) || !CreatePipe(&err_r, &err_w, &sa, 0))
    throw std::runtime_error("CreatePipe failed");
  // The pipes were created inheritable for the child's sake. The read ends are taken out again, so
  // the child holds only the ends it writes to.
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  // No application name: a bare program name is looked up on PATH.
  const BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &si, &pi);
  // Without these two closes the parent would itself keep the pipes open and drain would not
  // return.
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (!ok) {
    CloseHandle(out_r);
    CloseHandle(err_r);
    throw std::runtime_error("cannot start " + program);
  }
  RunResult r;
  // Standard error is drained on its own thread so neither pipe can fill up.
  HANDLE th = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        // This thread owns the pair and frees it. It writes only r.err while the starting thread
        // writes only r.out, so no lock is needed.
        auto* pr = static_cast<std::pair<HANDLE, std::string*>*>(p);
        drain(pr->first, *pr->second);
        delete pr;
        return 0;
      },
      new std::pair<HANDLE, std::string*>(err_r, &r.err), 0, nullptr);
  drain(out_r, r.out);
  // Must come before r is returned, because the thread holds a pointer to r.err.
  WaitForSingleObject(th, INFINITE);
  CloseHandle(th);
  // For a process still running GetExitCodeProcess reports STILL_ACTIVE, so the exit code is asked
  // for after this wait.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  r.status = int(code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(out_r);
  CloseHandle(err_r);
  return r;
}

#endif

}  // namespace ee::test
