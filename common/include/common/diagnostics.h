#pragma once
// Diagnostic lines on standard error, and their capture on worker threads so
// that a command working on several pages at once still writes them in page
// order, as one thread would.
#include <string>
#include <string_view>

namespace ee {

// Writes `line` and a line break to standard error, or appends both to the
// capture open on this thread.
void write_diagnostic_line(std::string_view line);

// While alive, the diagnostic lines of this thread are collected instead of
// written. Captures do not nest.
class DiagnosticCapture {
 public:
  DiagnosticCapture();
  ~DiagnosticCapture();
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;
  // The lines collected so far, each ending with a line break.
  std::string take();

 private:
  std::string lines_;
};

// Writes text collected by a capture to standard error as it is.
void write_diagnostic_text(std::string_view text);

}  // namespace ee
