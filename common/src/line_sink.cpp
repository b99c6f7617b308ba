#include "common/line_sink.h"

#include "common/text.h"

#include <iostream>
#include <mutex>

namespace ee {
namespace {

// The lines of the capture open on this thread, if any.
thread_local CapturedLines* t_capture = nullptr;

// Standard output is in text mode: "\n" is the platform's line ending.
void write_to_stream(LineStream stream, std::string_view text) {
  static std::mutex m;
  std::lock_guard lock(m);
  std::ostream& os = stream == LineStream::output ? std::cout : std::cerr;
  os << text << std::flush;
}

}  // namespace

void CapturedLines::append(LineStream stream, std::string_view text) {
  if (runs_.empty() || runs_.back().stream != stream) runs_.push_back({stream, {}});
  runs_.back().text.append(text);
}

void write_line(LineStream stream, std::string_view raw) {
  // A line quoting input that is not UTF-8 (a file's bytes, a name) stays
  // UTF-8 and one line: such bytes and control characters become \xNN.
  const std::string line = escape_unprintable(raw);
  if (t_capture) {
    t_capture->append(stream, line);
    t_capture->append(stream, "\n");
    return;
  }
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  write_to_stream(stream, text);
}

void CapturedLines::replay() const {
  for (const Run& run : runs_) {
    if (t_capture) {
      t_capture->append(run.stream, run.text);
    } else {
      write_to_stream(run.stream, run.text);
    }
  }
}

std::string CapturedLines::text(LineStream stream) const {
  std::string out;
  for (const Run& run : runs_) {
    if (run.stream == stream) out += run.text;
  }
  return out;
}

LineCapture::LineCapture() : outer_(t_capture) { t_capture = &lines_; }

LineCapture::~LineCapture() { t_capture = outer_; }

CapturedLines LineCapture::take() {
  CapturedLines out;
  out.runs_.swap(lines_.runs_);
  return out;
}

}  // namespace ee
