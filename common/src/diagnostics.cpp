/*
 * Sends diagnostic lines to standard error or, while a DiagnosticCapture is in force on the
 * calling thread, into its buffer, which take() drains; write_diagnostic_text bypasses the
 * capture.
 */
#include "common/diagnostics.h"

#include <iostream>

namespace ee {
namespace {

thread_local std::string* t_capture = nullptr;

}  // namespace

void write_diagnostic_line(std::string_view line) {
  if (t_capture) {
    t_capture->append(line);
    t_capture->push_back('\n');
    return;
  }
  std::cerr << line << '\n' << std::flush;
}

void write_diagnostic_text(std::string_view text) {
  if (text.empty()) return;
  std::cerr << text << std::flush;
}

DiagnosticCapture::DiagnosticCapture() { t_capture = &lines_; }

DiagnosticCapture::~DiagnosticCapture() {
  // An older capture ending late must not switch off a newer one.
  if (t_capture == &lines_) t_capture = nullptr;
}

std::string DiagnosticCapture::take() {
  std::string out;
  out.swap(lines_);
  return out;
}

}  // namespace ee
