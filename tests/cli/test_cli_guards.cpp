// What every command checks in its paths before it reads or writes anything:
// paths that are not UTF-8, and an input file named like one of the outputs.
#include "common/files.h"
#include "common/image_io.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pdf_fixture.h"

namespace ee {
namespace {

using test::run_engine;

std::string small_pdf(const std::string& path) {
  test::PdfFixture fx;
  test::Content c;
  c.rect_fill(48, 100, 280, 742).rect_fill(315, 100, 547, 742);
  fx.add_page(c);
  return fx.save(path);
}

std::string small_png(const std::string& path) {
  cv::Mat img(120, 200, CV_8UC3, cv::Scalar::all(255));
  img(cv::Rect(20, 20, 60, 80)).setTo(cv::Scalar::all(0));
  img(cv::Rect(120, 20, 60, 80)).setTo(cv::Scalar::all(0));
  write_image_file(path, img);
  return path;
}

std::string failure(const std::string& message) {
  return "{\"success\": false, \"error\": \"" + message + "\"}\n";
}

TEST(CliGuards, PathsThatAreNotUtf8AreRefusedByName) {
  const std::string dir = test::make_temp_dir("guard_utf8");
  const std::string pdf = small_pdf(path_join(dir, "a.pdf"));
  const std::string png = small_png(path_join(dir, "a.png"));
  // A lone continuation byte and a Latin-1 letter: both name a file no result
  // line could name.
  const std::string bad = path_join(dir, "\x80x\xe9.png");
  const std::string bad_dir = path_join(dir, "\xff\xfe");
  struct Case {
    std::vector<std::string> args;
    std::string argument;
  };
  const Case cases[] = {
      {{"split", bad, path_join(dir, "o1")}, "pdf_path"},
      {{"split", pdf, bad_dir}, "output_dir"},
      {{"split-image", bad, path_join(dir, "o2")}, "image_path"},
      {{"split-image", png, bad_dir}, "output_dir"},
      {{"crop", bad, "0", path_join(dir, "c.png")}, "pdf_path"},
      {{"crop", pdf, "0", bad}, "output_path"},
      {{"crop", pdf, "0", path_join(dir, "c.png"), "--vector-meta", bad}, "--vector-meta"},
      {{"autocrop", bad}, "image_path"},
      {{"autocrop", png, bad}, "out_path"},
      {{"deskew-image", bad}, "image_path"},
      {{"deskew-image", png, bad}, "out_path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.argument);
    const auto r = run_engine(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, failure("The argument " + c.argument + " is not valid UTF-8 text"));
  }
  // Nothing was made under a name that is not UTF-8.
  EXPECT_FALSE(std::filesystem::exists(bad_dir));
  EXPECT_FALSE(std::filesystem::exists(bad));
  EXPECT_FALSE(std::filesystem::exists(path_join(dir, "c.png")));

  // generate-figures reports on standard error, in its own words.
  for (const auto& [args, argument] :
       {std::pair{std::vector<std::string>{"generate-figures", bad, path_join(dir, "figs")}, "json_path"},
        std::pair{std::vector<std::string>{"generate-figures", path_join(dir, "exam.json"), bad_dir}, "fig_dir"}}) {
    const auto r = run_engine(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Error in generate-figures: The argument ") + argument + " is not valid UTF-8 text\n");
  }
  EXPECT_FALSE(std::filesystem::exists(bad_dir));

  // detect-table-box answers null, and says why on standard error.
  const auto r = run_engine({"detect-table-box", bad, "0", "0", "300", "100", "0", "500", "1000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "null\n");
  EXPECT_NE(r.err.find("pdf_path is not valid UTF-8"), std::string::npos);
}

// Runs the command and checks that it was refused and left `input` as it was.
void expect_refused(const std::vector<std::string>& args, const std::string& input) {
  SCOPED_TRACE(args[0] + " " + args[1]);
  const auto before = read_file_bytes(input);
  const auto r = run_engine(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, failure("The input file " + input +
                           " is also one of this command's output files; nothing was written"));
  EXPECT_EQ(read_file_bytes(input), before);
}

TEST(CliGuards, AnInputNamedLikeAnOutputIsRefusedBeforeAnythingIsWritten) {
  const std::string dir = test::make_temp_dir("guard_inout");
  const std::string out = path_join(dir, "out");
  make_dirs(out);
  // split: its own page images and metadata file, in either column mode, by
  // any spelling of the folder (a "..", a symbolic link to it).
  for (const char* name : {"page_1.png", "page_2.png", "page_1_left.png", "page_1_right.png", "vector_meta.json"}) {
    const std::string pdf = small_pdf(path_join(out, name));
    expect_refused({"split", pdf, out}, pdf);
    expect_refused({"split", pdf, out, "--source-columns", "2"}, pdf);
    std::filesystem::remove(pdf);
  }
  const std::string pdf = small_pdf(path_join(out, "page_1.png"));
  expect_refused({"split", pdf, path_join(path_join(out, ".."), "out")}, pdf);
  std::filesystem::create_directory_symlink("out", path_join(dir, "link"));
  expect_refused({"split", path_join(path_join(dir, "link"), "page_1.png"), out}, path_join(path_join(dir, "link"), "page_1.png"));
  // Another name in the same folder is an input like any other.
  const std::string other = small_pdf(path_join(out, "exam.pdf"));
  EXPECT_EQ(run_engine({"split", other, out}).status, 0);

  // split-image: page_1.png and its column images.
  const std::string img_dir = path_join(dir, "x");
  make_dirs(img_dir);
  for (const char* name : {"page_1.png", "page_1_left.png", "page_1_right.png"}) {
    const std::string png = small_png(path_join(img_dir, name));
    expect_refused({"split-image", png, img_dir}, png);
    expect_refused({"split-image", png, img_dir, "--source-columns", "1"}, png);
    std::filesystem::remove(png);
  }

  // crop: the PDF, and the metadata file it reads.
  const std::string a = small_pdf(path_join(dir, "a.pdf"));
  expect_refused({"crop", a, "0", a}, a);
  expect_refused({"crop", a, "0", path_join(path_join(dir, "."), "a.pdf")}, a);
  const std::string meta = path_join(dir, "m.json");
  write_file_bytes(meta, std::string("{}").data(), 2);
  expect_refused({"crop", a, "0", meta, "--vector-meta", meta}, meta);
}

TEST(CliGuards, InPlaceCommandsStillWorkInPlace) {
  const std::string dir = test::make_temp_dir("guard_inplace");
  const std::string png = small_png(path_join(dir, "a.png"));
  auto r = run_engine({"deskew-image", png, png});
  EXPECT_EQ(r.status, 0) << r.out;
  r = run_engine({"autocrop", png, png});
  EXPECT_EQ(r.status, 0) << r.out;
  r = run_engine({"autocrop", png});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(decode_image_file(png).cols, 180);  // the ink, 160 wide, with a 10-pixel margin each side
}

}  // namespace
}  // namespace ee
