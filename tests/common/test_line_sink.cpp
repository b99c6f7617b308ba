/*
 * Checks that lines written through the line sink reach the stream they were meant for, each
 * followed by a line break, and that a LineCapture holds back the lines of its own thread until
 * they are taken and replayed. Each test first puts the real stream buffers aside with
 * StreamsRedirected, writes some lines, then compares the text that arrived. Captures sit in inner
 * blocks so that they are closed before the replay; the nesting test also replays inner lines
 * while the outer capture is still open.
 */
#include "common/line_sink.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ee {
namespace {

// Points standard output and standard error at buffers of the test for its
// lifetime: one buffer each, or one for both (to see how the streams
// interleave).
class StreamsRedirected {
 public:
  explicit StreamsRedirected(bool shared = false)
      : out_old_(std::cout.rdbuf(out_.rdbuf())), err_old_(std::cerr.rdbuf(shared ? out_.rdbuf() : err_.rdbuf())) {}
  ~StreamsRedirected() {
    // The old buffers go back before the string streams are destroyed, or std::cout and std::cerr
    // would keep pointers to dead buffers.
    std::cout.rdbuf(out_old_);
    std::cerr.rdbuf(err_old_);
  }
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

 private:
  // Declared before the saved pointers: members are initialised in this order, and the constructor
  // already hands these buffers to the streams.
  std::ostringstream out_, err_;
  std::streambuf* out_old_;
  std::streambuf* err_old_;
};

TEST(LineSink, WritesEachLineToItsStreamWithALineBreak) {
  StreamsRedirected s;
  write_output_line("  Q1: progress");
  write_diagnostic_line("[SafeDeskew] line");
  write_line(LineStream::output, "");
  EXPECT_EQ(s.out(), "  Q1: progress\n\n");
  EXPECT_EQ(s.err(), "[SafeDeskew] line\n");
}

TEST(LineSink, CaptureHoldsBothStreamsAndReplaysThemInTheOrderWritten) {
  StreamsRedirected s(/*shared=*/true);
  CapturedLines lines;
  {
    LineCapture capture;
    write_output_line("o1");
    write_diagnostic_line("e1");
    write_diagnostic_line("e2");
    write_output_line("o2");
    EXPECT_EQ(s.out(), "") << "nothing reaches a stream while captured";
    lines = capture.take();
    EXPECT_TRUE(capture.take().empty()) << "take empties the capture";
  }
  EXPECT_EQ(lines.text(LineStream::output), "o1\no2\n");
  EXPECT_EQ(lines.text(LineStream::diagnostic), "e1\ne2\n");
  write_output_line("after");
  EXPECT_EQ(s.out(), "after\n") << "a closed capture takes nothing";
  lines.replay();
  EXPECT_EQ(s.out(), "after\no1\ne1\ne2\no2\n");
}

TEST(LineSink, ReplayedLinesGoToTheirOwnStreams) {
  StreamsRedirected s;
  CapturedLines lines;
  {
    LineCapture capture;
    write_diagnostic_line("e");
    write_output_line("o");
    lines = capture.take();
  }
  lines.replay();
  EXPECT_EQ(s.out(), "o\n");
  EXPECT_EQ(s.err(), "e\n");
}

TEST(LineSink, InnerCaptureTakesItsLinesAndReplaysThemIntoTheOuterOne) {
  StreamsRedirected s(/*shared=*/true);
  CapturedLines outer_lines;
  {
    LineCapture outer;
    write_output_line("a");
    CapturedLines inner_lines;
    {
      LineCapture inner;
      write_diagnostic_line("b");
      inner_lines = inner.take();
    }
    write_output_line("c");
    // "c" is already captured when "b" is replayed, so the outer capture holds a, c, b and not the
    // order of the first writing.
    inner_lines.replay();
    outer_lines = outer.take();
  }
  EXPECT_EQ(s.out(), "");
  outer_lines.replay();
  EXPECT_EQ(s.out(), "a\nc\nb\n");
}

TEST(LineSink, CaptureIsPerThread) {
  StreamsRedirected s;
  CapturedLines main_lines, worker_lines;
  {
    LineCapture capture;
    write_output_line("main");
    // This thread opens no capture, so its line passes to the stream although the main thread is
    // capturing.
    std::thread uncaptured([] { write_output_line("other thread"); });
    uncaptured.join();
    std::thread worker([&] {
      LineCapture worker_capture;
      write_diagnostic_line("worker");
      worker_lines = worker_capture.take();
    });
    // The worker assigns worker_lines without a lock, so it must have ended before the lines are
    // read.
    worker.join();
    main_lines = capture.take();
  }
  EXPECT_EQ(s.out(), "other thread\n");
  EXPECT_EQ(main_lines.text(LineStream::output), "main\n");
  EXPECT_EQ(main_lines.text(LineStream::diagnostic), "");
  EXPECT_EQ(worker_lines.text(LineStream::diagnostic), "worker\n");
}

TEST(LineSink, LinesWrittenFromManyThreadsAtOnceStayWhole) {
  StreamsRedirected s;
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([t] {
      // Every thread repeats one line of its own, so lines torn or mixed by another thread would
      // add further distinct strings to the 8 expected among 1600.
      const std::string line = "thread " + std::to_string(t) + " " + std::string(64, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) write_output_line(line);
    });
  }
  for (auto& t : pool) t.join();
  std::istringstream in(s.out());
  std::set<std::string> distinct;
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) distinct.insert(line);
  EXPECT_EQ(count, kThreads * kLines);
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace ee
