// End-to-end runs of split and split-image.
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "pdf_fixture.h"

namespace ee {
namespace {

using test::run_engine;

std::string two_column_pdf(const std::string& dir, int pages = 1) {
  test::PdfFixture fx;
  for (int i = 0; i < pages; ++i) {
    test::Content c;
    c.rect_fill(48, 100, 280, 742).rect_fill(315, 100, 547, 742);
    fx.add_page(c);
  }
  return fx.save(path_join(dir, "exam.pdf"));
}

std::string line_of(const std::string& json) { return json + "\n"; }

// A path as the result line writes it (platform separator, non-ASCII escaped).
std::string q(const std::string& dir, const std::string& name) { return json_quote(path_join(dir, name)); }

TEST(CliSplit, TwoColumnRunReportsTheImagesInOrder) {
  const std::string dir = test::make_temp_dir("cli_split");
  const std::string pdf = two_column_pdf(dir, 2);
  // A Korean folder name is escaped in the result line.
  const std::string out = path_join(dir, "\xed\x95\x9c");
  const auto r = run_engine({"split", pdf, out, "--source-columns", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, line_of("{\"success\": true, \"pages\": [" + q(out, "page_1_left.png") + ", " +
                           q(out, "page_1_right.png") + ", " + q(out, "page_2_left.png") + ", " +
                           q(out, "page_2_right.png") + "]}"));
  EXPECT_NE(r.out.find("\\ud55c"), std::string::npos);
  // The default 150 dpi: an A4 page renders 1755 pixels high.
  EXPECT_EQ(decode_image_file(path_join(out, "page_1_left.png")).rows, 1755);
  const std::string meta = test::read_engine_text(path_join(out, "vector_meta.json"));
  EXPECT_NE(meta.find(json_quote(path_join(out, "page_2_right.png"), false)), std::string::npos);  // as itself
}

TEST(CliSplit, OptionsAndFailures) {
  const std::string dir = test::make_temp_dir("cli_split_fail");
  const std::string pdf = two_column_pdf(dir);
  const std::string out = path_join(dir, "out");

  // An option name as the last argument keeps its default; later values win.
  auto r = run_engine({"split", pdf, out, "--dpi", "72", "--dpi", "36", "--source-columns"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, line_of("{\"success\": true, \"pages\": [" + q(out, "page_1.png") + "]}"));
  EXPECT_EQ(decode_image_file(path_join(out, "page_1.png")).cols, 298);  // 595 pt at 36 dpi

  struct Case {
    std::vector<std::string> args;
  };
  const Case failures[] = {
      {{"split", pdf}},
      {{"split", pdf, out, "--dpi", "abc"}},
      {{"split", pdf, out, "--dpi", "0"}},
      {{"split", pdf, out, "--source-columns", "two"}},
      {{"split", path_join(dir, "missing.pdf"), path_join(dir, "created/here")}},
      {{"split-image", path_join(dir, "missing.png")}},
      {{"split", pdf, ""}},  // not the folder the engine happens to run in
      {{"split-image", pdf, ""}},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.args.back());
    r = run_engine(c.args);
    EXPECT_EQ(r.status, 1);
    const Json j = parse_json(r.out);
    EXPECT_EQ(j.size(), 2u);
    EXPECT_EQ(j["success"], false);
    EXPECT_TRUE(j["error"].is_string() && !j["error"].get<std::string>().empty());
  }
  EXPECT_TRUE(path_exists(path_join(dir, "created/here")));
}

// An integer too long for 64 bits is still an integer: a column count other
// than 2 gives whole pages, and a huge resolution is held by the 2500-pixel
// cap. A resolution below one fails after the output folder was made.
TEST(CliSplit, LongIntegerOptionsAreNumbers) {
  const std::string dir = test::make_temp_dir("cli_split_long");
  const std::string pdf = two_column_pdf(dir);
  const std::string huge = "99999999999999999999";

  std::string out = path_join(dir, "columns");
  auto r = run_engine({"split", pdf, out, "--source-columns", huge, "--dpi", "36"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line_of("{\"success\": true, \"pages\": [" + q(out, "page_1.png") + "]}"));

  out = path_join(dir, "dpi");
  r = run_engine({"split", pdf, out, "--dpi", huge});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(decode_image_file(path_join(out, "page_1.png")).rows, 2500);  // 842 pt high, capped

  write_image_file(path_join(dir, "page.png"), RgbImage(60, 40, CV_8UC3, cv::Scalar(255, 255, 255)));
  out = path_join(dir, "image");
  r = run_engine({"split-image", path_join(dir, "page.png"), out, "--source-columns", "-" + huge});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, line_of("{\"success\": true, \"pages\": [" + q(out, "page_1.png") + "], \"split_ratio\": 1.0}"));

  out = path_join(dir, "zero");
  r = run_engine({"split", pdf, out, "--dpi", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(parse_json(r.out)["success"], false);
  EXPECT_TRUE(path_exists(out));
}

// Scanned pages turned by 1, 2 and 3 degrees about their centres, so that
// each page logs its own straightening line.
std::string turned_pages_pdf(const std::string& dir) {
  test::PdfFixture fx;
  for (double deg : {1.0, 2.0, 3.0}) {
    const double a = deg * M_PI / 180.0;
    char cm[128];
    std::snprintf(cm, sizeof cm, "q %.6f %.6f %.6f %.6f %.4f %.4f cm ", std::cos(a), std::sin(a), -std::sin(a),
                  std::cos(a), 297.5 - 297.5 * std::cos(a) + 421 * std::sin(a),
                  421 - 297.5 * std::sin(a) - 421 * std::cos(a));
    test::Content c;
    c.raw(cm).rect_stroke(60, 60, 535, 782, 3);
    for (int y = 100; y < 740; y += 24) c.rect_fill(80, y, 280, y + 8).rect_fill(315, y, 515, y + 8);
    c.raw("Q ");
    fx.add_page(c);
  }
  return fx.save(path_join(dir, "turned.pdf"));
}

// EXAM_ENGINE_THREADS=1 is the one-thread run; several threads give the same
// result line, the same files and the straightening log in page order.
TEST(CliSplit, ThreadCountChangesNothingButSpeed) {
  const std::string dir = test::make_temp_dir("cli_split_threads");
  const std::string pdf = turned_pages_pdf(dir);
  const std::string out = path_join(dir, "out");
  test::RunResult runs[2];
  std::map<std::string, std::vector<std::uint8_t>> files[2];
  const char* counts[2] = {"1", "3"};
  for (int i = 0; i < 2; ++i) {
    std::filesystem::remove_all(fs_path(out));
    test::set_env("EXAM_ENGINE_THREADS", counts[i]);
    runs[i] = run_engine({"split", pdf, out, "--source-columns", "2", "--dpi", "60", "--engine-mode", "scanned"});
    test::set_env("EXAM_ENGINE_THREADS", nullptr);
    for (const auto& e : std::filesystem::directory_iterator(fs_path(out)))
      files[i][utf8_path(e.path().filename())] = read_file_bytes(utf8_path(e.path()));
  }
  EXPECT_EQ(runs[0].status, 0) << runs[0].out;
  EXPECT_EQ(runs[1].out, runs[0].out);
  EXPECT_EQ(runs[1].err, runs[0].err);
  const auto first = runs[0].err.find("by -1.00 deg"), third = runs[0].err.find("by -3.00 deg");
  EXPECT_TRUE(first != std::string::npos && third != std::string::npos && first < third) << runs[0].err;
  EXPECT_EQ(files[0].size(), 7u);  // six column images and vector_meta.json
  EXPECT_TRUE(files[1] == files[0]);
}

// Page images are written beside their name and renamed over it: a write cut
// short by a file-size limit (as by a full disk) fails the command and leaves
// no truncated image, and an earlier image of that name stays whole.
TEST(CliSplit, FailedWriteLeavesNoTruncatedImage) {
  if (!path_exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit not installed";
  const std::string dir = test::make_temp_dir("cli_split_fsize");
  const std::string pdf = two_column_pdf(dir);
  const std::vector<std::uint8_t> earlier = {1, 2, 3, 4};
  struct Case {
    const char* columns;
    const char* image;
  };
  for (const Case& c : {Case{"1", "page_1.png"}, Case{"2", "page_1_left.png"}}) {
    for (bool with_earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.image) + (with_earlier ? " over an earlier file" : ""));
      const std::string out = path_join(dir, std::string("out") + c.columns + (with_earlier ? "e" : ""));
      make_dirs(out);
      if (with_earlier) write_file_bytes(path_join(out, c.image), earlier);
      // 2,000 bytes: less than any page image, more than the result line.
      const auto r = test::run_program(
          "/usr/bin/prlimit", {"--fsize=2000", "--", test::engine_binary(), "split", pdf, out, "--source-columns", c.columns}, 60);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(r.out.rfind("{\"success\": false, \"error\": \"", 0), 0u) << r.out;
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(fs_path(out))) names.push_back(utf8_path(e.path().filename()));
      if (with_earlier) {
        EXPECT_EQ(names, std::vector<std::string>{c.image});
        EXPECT_EQ(read_file_bytes(path_join(out, c.image)), earlier);
      } else {
        EXPECT_TRUE(names.empty()) << names.front();
      }
    }
  }
}

#ifndef _WIN32
// A symbolic link standing at an image's name is replaced by the image; the
// file it points to, outside the folder, is not touched.
TEST(CliSplit, LinkAtAnImageNameIsReplacedNotFollowed) {
  const std::string dir = test::make_temp_dir("cli_split_link");
  const std::string pdf = two_column_pdf(dir);
  const std::string victim = path_join(dir, "victim.txt");
  atomic_write_file(victim, std::string("keep me"));
  struct Case {
    const char* columns;
    std::vector<std::string> links;
  };
  const Case cases[] = {{"1", {"page_1.png"}}, {"2", {"page_1.png", "page_1_left.png", "page_1_right.png"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("columns ") + c.columns);
    const std::string out = path_join(dir, std::string("out") + c.columns);
    make_dirs(out);
    for (const auto& name : c.links) std::filesystem::create_symlink(fs_path(victim), fs_path(path_join(out, name)));
    const auto r = run_engine({"split", pdf, out, "--source-columns", c.columns});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file_text(victim), "keep me");
    for (const auto& name : c.links) {
      const auto st = std::filesystem::symlink_status(fs_path(path_join(out, name)));
      if (name == "page_1.png" && std::string(c.columns) == "2") {
        EXPECT_FALSE(std::filesystem::exists(st));  // the whole-page name is cleared in two-column mode
      } else {
        EXPECT_EQ(st.type(), std::filesystem::file_type::regular) << name;
        EXPECT_GT(decode_image_file(path_join(out, name)).cols, 0);
      }
    }
  }
}
#endif

TEST(CliSplitImage, SplitsAtTheGutter) {
  const std::string dir = test::make_temp_dir("cli_split_image");
  RgbImage page(1400, 1000, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(page, cv::Point(80, 100), cv::Point(470, 1299), cv::Scalar(0, 0, 0), cv::FILLED);
  cv::rectangle(page, cv::Point(530, 100), cv::Point(920, 1299), cv::Scalar(0, 0, 0), cv::FILLED);
  const std::string src = path_join(dir, "page.png");
  write_image_file(src, page);
  const std::string out = path_join(dir, "out");

  auto r = run_engine({"split-image", src, out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, line_of("{\"success\": true, \"pages\": [" + q(out, "page_1_left.png") + ", " +
                           q(out, "page_1_right.png") + "], \"split_ratio\": 0.5}"));
  EXPECT_EQ(decode_image_file(path_join(out, "page_1_right.png")).cols, 535);

  r = run_engine({"split-image", src, out + "/", "--source-columns", "1", "--engine-mode", "scanned"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, line_of("{\"success\": true, \"pages\": [" + q(out + "/", "page_1.png") + "], \"split_ratio\": 1.0}"));

  write_image_file(path_join(dir, "narrow.png"), RgbImage(40, 5, CV_8UC3, cv::Scalar(255, 255, 255)));
  r = run_engine({"split-image", path_join(dir, "narrow.png"), out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(parse_json(r.out)["success"], false);
}

// Every real exam of the shared corpus splits in two-column mode. A low
// resolution keeps the run short; bench/corpus_split.sh runs the default one.
TEST(CliSplit, CorpusSplitsInTwoColumnMode) {
  const std::filesystem::path corpus = fs_path(EXAM_ENGINE_SOURCE_DIR "/../shared/corpus");
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus folder beside the repository";
  int pdfs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().extension() != ".pdf") continue;
    ++pdfs;
    const std::string pdf = utf8_path(entry.path());
    SCOPED_TRACE(pdf);
    const std::string out = test::make_temp_dir("corpus");
    const auto r = run_engine({"split", pdf, out, "--source-columns", "2", "--dpi", "40"});
    ASSERT_EQ(r.status, 0) << r.out;
    const Json line = parse_json(r.out);
    ASSERT_EQ(line["success"], true);
    const Json meta = parse_json(test::read_engine_text(path_join(out, "vector_meta.json")));
    ASSERT_EQ(meta.size(), line["pages"].size());
    EXPECT_GT(meta.size(), 0u);
    EXPECT_EQ(meta.size() % 2, 0u);
    std::size_t i = 0;
    for (auto it = meta.begin(); it != meta.end(); ++it, ++i) {
      EXPECT_EQ(it.key(), line["pages"][i]);
      EXPECT_TRUE(is_regular_file(it.key()));
    }
    std::filesystem::remove_all(fs_path(out));
  }
  EXPECT_GT(pdfs, 0);
}

}  // namespace
}  // namespace ee
