#pragma once
// The lines modules write on the standard streams: progress and warning lines
// on standard output, diagnostic lines on standard error. Written through
// here, the lines of one thread can be captured and replayed later, so work
// done on worker threads is still printed in the order one thread would have
// printed it.
#include <string>
#include <string_view>
#include <vector>

namespace ee {

enum class LineStream {
  output,      // standard output
  diagnostic,  // standard error
};

// Writes `line` and a line break to its stream, or appends both to the
// capture open on this thread. Each write is flushed, so lines of the two
// streams reach a shared terminal or file in the order written, and lines
// written at once from several threads never mix within a line.
void write_line(LineStream stream, std::string_view line);
inline void write_output_line(std::string_view line) { write_line(LineStream::output, line); }
inline void write_diagnostic_line(std::string_view line) { write_line(LineStream::diagnostic, line); }

// Lines taken from a capture, both streams in the order they were written.
class CapturedLines {
 public:
  bool empty() const { return runs_.empty(); }
  // Writes the lines again, in order, each to its stream, or into the
  // capture open on the calling thread.
  void replay() const;
  // The lines of one stream, each ending with a line break.
  std::string text(LineStream stream) const;

 private:
  friend class LineCapture;
  friend void write_line(LineStream, std::string_view);
  // Consecutive lines of one stream, each ending with a line break.
  struct Run {
    LineStream stream;
    std::string text;
  };
  void append(LineStream stream, std::string_view text);
  std::vector<Run> runs_;
};

// While alive, the lines this thread writes are collected instead of written.
// A capture opened inside another takes the lines until it closes; replaying
// them then hands them to the outer one.
class LineCapture {
 public:
  LineCapture();
  ~LineCapture();
  LineCapture(const LineCapture&) = delete;
  LineCapture& operator=(const LineCapture&) = delete;
  // The lines collected so far; the capture goes on, empty.
  CapturedLines take();

 private:
  CapturedLines* outer_;
  CapturedLines lines_;
};

}  // namespace ee
