// End-to-end runs of the dispatcher and the autocrop command, plus the
// option-scanning rule in-process.
#include "cli.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "pdf_fixture.h"

namespace ee {
namespace {

using test::run_engine;

const char* kNoCommand =
    "{\"error\": \"No command specified. Available: split, split-image, crop, detect-table-box, "
    "generate-figures, scan-fonts, deskew-image, autocrop\"}\n";

TEST(Dispatcher, DispatcherLines) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, kNoCommand},
      {{"Split"}, "{\"error\": \"Unknown command: Split\"}\n"},
      {{""}, "{\"error\": \"Unknown command: \"}\n"},
      {{"\xed\x95\x9c"}, "{\"error\": \"Unknown command: \\ud55c\"}\n"},
  };
  for (const auto& c : cases) {
    auto r = run_engine(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Dispatcher, TableBoxFlagAnywhereWinsOverTheCommandWord) {
  // The eight values name a PDF that does not exist: the table-box handler
  // answers null with status 0 or 1, but nothing is split either way.
  std::string dir = test::make_temp_dir("disp");
  std::string out = path_join(dir, "out");
  auto r = run_engine({"split", "a.pdf", out, "--detect-table-box", "f.pdf", "0", "0", "300", "10", "20", "30", "40"});
  EXPECT_EQ(r.out, "null\n");
  EXPECT_FALSE(path_exists(out));
  auto r2 = run_engine({"--detect-table-box"});
  EXPECT_EQ(r2.out, "null\n");
  EXPECT_EQ(r2.status, 1);
  auto r3 = run_engine({"detect-table-box", "f.pdf"});
  EXPECT_EQ(r3.out, "null\n");
  EXPECT_EQ(r3.status, 1);
}

TEST(OptionScanning, PositionalsFirstThenOptionsLeftToRight) {
  using cli::scan_args;
  auto a = scan_args({"a.pdf", "out", "--dpi"}, {"pdf", "out"}, {"--dpi"});
  EXPECT_FALSE(a.has("--dpi"));  // a trailing option name keeps the default
  EXPECT_EQ(a.get_int("--dpi", 150), 150);
  auto b = scan_args({"a.pdf", "out", "--dpi", "300", "--dpi", "200"}, {"pdf", "out"}, {"--dpi"});
  EXPECT_EQ(b.get_int("--dpi", 150), 200);
  auto c = scan_args({"--dpi", "300", "a.pdf", "out"}, {"pdf", "out"}, {"--dpi"});
  EXPECT_EQ(c.positionals, (std::vector<std::string>{"--dpi", "300"}));
  EXPECT_FALSE(c.has("--dpi"));
  auto d = scan_args({"a", "b", "stray", "--x", "--dpi", "--dpi", "7"}, {"p", "q"}, {"--x", "--dpi"});
  EXPECT_EQ(d.get("--x"), "--dpi");  // a value is taken unchanged, even an option name
  EXPECT_EQ(d.get("--dpi"), "7");  // the consumed "--dpi" does not start an option; the next one does
  EXPECT_THROW(scan_args({"a.pdf"}, {"pdf", "out"}, {"--dpi"}), EngineError);
  auto e = scan_args({"a", "b", "--dpi", "abc"}, {"p", "q"}, {"--dpi"});
  EXPECT_THROW(e.get_int("--dpi", 150), EngineError);
  // Any integer reads as one: beyond the asked range, even past 64 bits, it is clamped.
  auto f = scan_args({"a", "b", "--dpi", "99999999999999999999"}, {"p", "q"}, {"--dpi"});
  EXPECT_EQ(f.get_int("--dpi", 150), LLONG_MAX);
  EXPECT_EQ(f.get_int("--dpi", 150, 1, 600), 600);
}

// Library messages may span lines (OpenCV's end with a line break); the
// failure object carries one line.
TEST(FailureObject, MessageIsOneLine) {
  struct Case {
    std::string message, line;
  };
  const Case cases[] = {
      {"File not found: a.png", "{\"success\": false, \"error\": \"File not found: a.png\"}\n"},
      {"OpenCV(4.6.0) x.cpp:1: error: (-215:Assertion failed) in function 'f'\n",
       "{\"success\": false, \"error\": \"OpenCV(4.6.0) x.cpp:1: error: (-215:Assertion failed) in function 'f'\"}\n"},
      {"first\r\nsecond\n\nthird", "{\"success\": false, \"error\": \"first second third\"}\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    const int status = cli::print_failure(c.message);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(status, 1);
  }
}

RgbImage block_image() {
  RgbImage img(100, 200, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(img, cv::Point(50, 40), cv::Point(99, 59), cv::Scalar(0, 0, 0), cv::FILLED);
  return img;
}

TEST(AutocropCommand, TrimsAndReportsSizes) {
  std::string dir = test::make_temp_dir("\xec\x9e\x90\xeb\xa5\xb4\xea\xb8\xb0");  // 자르기
  std::string in = path_join(dir, "\xea\xb7\xb8\xeb\xa6\xbc.png");
  write_image_file(in, block_image());
  std::string out = path_join(path_join(dir, "new/deeper"), "b.png");
  auto r = run_engine({"autocrop", in, out});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string expected_path = to_result_line(Json(out));
  EXPECT_EQ(r.out, "{\"success\": true, \"output_path\": " + expected_path +
                       ", \"orig_width\": 200, \"orig_height\": 100, \"new_width\": 70, \"new_height\": 46, "
                       "\"ratio_w\": 0.35, \"ratio_h\": 0.46}\n");
  RgbImage trimmed = decode_image_file(out);
  EXPECT_EQ(trimmed.cols, 70);
  EXPECT_EQ(trimmed.rows, 46);
}

TEST(AutocropCommand, OutputPathAndOptionTokens) {
  std::string dir = test::make_temp_dir("acopt");
  std::string in = path_join(dir, "a.png");
  // "--padding 4": an option, not an output path; margins stay 10/16/10 and the
  // input is overwritten.
  write_image_file(in, block_image());
  auto r = run_engine({"autocrop", in, "--padding", "4"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(decode_image_file(in).cols, 70);
  // A trailing option name is skipped; the defaults apply.
  write_image_file(in, block_image());
  r = run_engine({"autocrop", in, "--padding"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(decode_image_file(in).rows, 46);
  // A tiny image is still rewritten and reports ratio 1.0.
  std::string tiny = path_join(dir, "tiny.png");
  write_image_file(tiny, RgbImage(14, 30, CV_8UC3, cv::Scalar(0, 0, 0)));
  r = run_engine({"autocrop", tiny});
  EXPECT_NE(r.out.find("\"ratio_w\": 1.0, \"ratio_h\": 1.0}"), std::string::npos) << r.out;
}

TEST(AutocropCommand, Failures) {
  std::string dir = test::make_temp_dir("acfail");
  std::string in = path_join(dir, "a.png");
  write_image_file(in, block_image());
  auto before = read_file_bytes(in);

  auto usage = run_engine({"autocrop"});
  EXPECT_EQ(usage.out,
            "{\"success\": false, \"error\": \"Usage: autocrop <image_path> [<out_path>] [--bg-thresh <int>] "
            "[--padding <int>]\"}\n");
  EXPECT_EQ(usage.status, 1);

  std::string out = path_join(dir, "out/b.png");
  auto bad = run_engine({"autocrop", in, out, "--bg-thresh", "x"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out.rfind("{\"success\": false, \"error\": ", 0), 0u) << bad.out;
  EXPECT_FALSE(path_exists(path_join(dir, "out")));
  EXPECT_EQ(read_file_bytes(in), before);

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"autocrop", path_join(dir, "missing.png")},
           {"autocrop", in, path_join(dir, "x.unknownext")},
       }) {
    auto r = run_engine(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.out.rfind("{\"success\": false, \"error\": ", 0), 0u) << r.out;
  }
}

// Settings far outside the pixel range are still integers: a huge padding
// puts the margins past every edge, a huge threshold makes every pixel ink,
// a hugely negative one makes every pixel background; each keeps the whole.
TEST(AutocropCommand, HugeIntegerSettingsAreNotFailures) {
  std::string dir = test::make_temp_dir("achuge");
  std::string in = path_join(dir, "a.png");
  for (const auto& option : std::vector<std::vector<std::string>>{
           {"--padding", "99999999999999999999"},
           {"--padding", "-99999999999999999999"},
           {"--bg-thresh", "99999999999999999999"},
           {"--bg-thresh", "-99999999999999999999"},
       }) {
    write_image_file(in, block_image());
    auto r = run_engine({"autocrop", in, option[0], option[1]});
    EXPECT_EQ(r.status, 0) << option[0] << " " << option[1] << ": " << r.out;
    const bool whole = option[1][0] != '-' || option[0] == "--bg-thresh";
    EXPECT_EQ(decode_image_file(in).cols, whole ? 200 : 70) << option[0] << " " << option[1];
  }
}

// The engine is run with a file-size limit below the size of its output, as
// on a full disk: the write fails, and the file it was to replace must be
// left whole.
TEST(AutocropCommand, FailedOverwriteLeavesTheInputWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "uses a POSIX file-size limit";
#else
  std::string dir = test::make_temp_dir("acfull");
  std::string in = path_join(dir, "a.png");
  RgbImage noise(300, 300, CV_8UC3);
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
  write_image_file(in, noise);
  const auto before = read_file_bytes(in);
  ASSERT_GT(before.size(), 100000u);

  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 64 * 1024;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = run_engine({"autocrop", in});
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out.rfind("{\"success\": false, \"error\": ", 0), 0u) << r.out;
  EXPECT_EQ(read_file_bytes(in), before);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(fs_path(dir))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "no temporary file is left beside the input";
#endif
}

}  // namespace
}  // namespace ee
