/*
 * Runs the engine as a child process with the preload shim in its environment and follows it
 * through waitpid until it stops, ends or is killed. The constructor spawns it with both output
 * streams going to files in a fresh temp directory, wait_until_stalled sees the stop, send or
 * resume lets it go on, and finish collects status and output. Whichever call reaps the child sets
 * ended_, and later calls then leave the pid alone. On Windows the constructor throws.
 */
#include "stalled_run.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;
#endif

namespace ee::test {

#ifdef _WIN32

bool stall_shim_available() { return false; }
StalledRun::StalledRun(const std::vector<std::string>&, const StallPoint&) {
  throw std::runtime_error("stalled runs need the Linux preload shim");
}
StalledRun::~StalledRun() = default;
bool StalledRun::wait_until_stalled(double) { return false; }
void StalledRun::send(int) {}
void StalledRun::resume() {}
RunResult StalledRun::finish(double) { return {}; }

#else

namespace {

// Empty when the build defines no shim path, which stall_shim_available reports as false.
std::string shim_path() {
#ifdef EXAM_ENGINE_STALL_SHIM
  return EXAM_ENGINE_STALL_SHIM;
#else
  return {};
#endif
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool stall_shim_available() {
  const std::string p = shim_path();
  return !p.empty() && access(p.c_str(), R_OK) == 0;
}

StalledRun::StalledRun(const std::vector<std::string>& args, const StallPoint& at) {
  const std::string dir = make_temp_dir("stalled_run");
  out_path_ = dir + "/out";
  err_path_ = dir + "/err";
  std::vector<std::string> argv_s{engine_binary()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Takes pointers into argv_s, so that vector must be complete first: growing it later could move
  // the strings.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    // Inherited copies are dropped because getenv in the child could find them before the values
    // appended below.
    if (kv.rfind("LD_PRELOAD=", 0) == 0 || kv.rfind("EE_STALL_", 0) == 0 || kv.rfind("ASAN_OPTIONS=", 0) == 0)
      continue;
    env_s.push_back(kv);
  }
  env_s.push_back("LD_PRELOAD=" + shim_path());
  env_s.push_back(std::string("EE_STALL_MODE=") + (at.on_write ? "w" : "r"));
  env_s.push_back("EE_STALL_MATCH=" + at.path_match);
  env_s.push_back("EE_STALL_SKIP=" + std::to_string(at.skip));
  // A sanitizer runtime must otherwise come first among the loaded libraries.
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* a = std::getenv("ASAN_OPTIONS"); a && *a) asan += std::string(":") + a;
  env_s.push_back(asan);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv_s[0].c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + argv_s[0] + ": " + std::strerror(rc));
  pid_ = pid;
}

StalledRun::~StalledRun() {
  // The pid_ check matters because kill with -1 would signal every process it may reach. SIGKILL
  // also ends a stopped child, and waitpid then reaps it.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool StalledRun::wait_until_stalled(double timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(timeout_s * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WUNTRACED makes waitpid report a stopped child as well as an ended one; WNOHANG keeps the
    // deadline in force.
    const pid_t r = waitpid(pid_, &status, WUNTRACED | WNOHANG);
    if (r == pid_) {
      if (WIFSTOPPED(status)) return true;
      ended_ = true;
      status_ = status;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Timed out with the child still running, so ended_ stays false and finish or the destructor can
  // still reap it.
  return false;
}

void StalledRun::send(int sig) {
  if (ended_) return;
  // The signal goes first: it stays pending while the child is stopped, so the child does not run
  // on past the stall point before it arrives.
  kill(pid_, sig);
  kill(pid_, SIGCONT);
}

void StalledRun::resume() {
  if (!ended_) kill(pid_, SIGCONT);
}

RunResult StalledRun::finish(double timeout_s) {
  RunResult r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(timeout_s * 1000));
  while (!ended_) {
    int status = 0;
    // Without WUNTRACED a child left stopped is not reported here, so it stays until the deadline
    // kills it.
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      ended_ = true;
      status_ = status;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The loop goes on after the kill, since the child must still be reaped to get its status.
      kill(pid_, SIGKILL);
      r.timed_out = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A run ended by SIGKILL (9) gives 137; a normal exit keeps its own code.
  r.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + (WIFSIGNALED(status_) ? WTERMSIG(status_) : 0);
  r.out = slurp(out_path_);
  r.err = slurp(err_path_);
  return r;
}

#endif

}  // namespace ee::test
