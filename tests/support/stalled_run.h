#pragma once
// An engine run stopped at a chosen moment (right after it opens a chosen
// file) by the preloaded write_stall_shim, so a test can look at the folder
// as a killed or concurrent run would see it, then kill or continue it.
// Linux only: stall_shim_available() is false elsewhere.
#include "pdf_fixture.h"

#include <string>
#include <vector>

namespace ee::test {

struct StallPoint {
  bool on_write = true;    // an open for writing, else one for reading
  std::string path_match;  // text the opened path must contain
  int skip = 0;            // matching opens let pass first
};

bool stall_shim_available();

class StalledRun {
 public:
  // Starts the engine with `args`; it stops itself at `at`.
  StalledRun(const std::vector<std::string>& args, const StallPoint& at);
  ~StalledRun();  // kills the run if it is still there
  StalledRun(const StalledRun&) = delete;
  StalledRun& operator=(const StalledRun&) = delete;

  // Waits until the run has stopped at the point (true) or ended without
  // reaching it (false).
  bool wait_until_stalled(double timeout_s = 60);
  // Sends `sig` to the stopped run and lets it go on (SIGCONT), so that a
  // catchable signal is delivered at once.
  void send(int sig);
  // Lets the stopped run go on.
  void resume();
  // Waits for the end of the run; its output, status 128 + n for a signal.
  RunResult finish(double timeout_s = 60);

 private:
  int pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string out_path_, err_path_;
};

}  // namespace ee::test
