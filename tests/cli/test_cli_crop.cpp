// End-to-end runs of the crop command: the page's own size when none is
// recorded, snapping through vector_meta.json at 600 DPI, and its failures.
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"

#include <gtest/gtest.h>

#include "pdf_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;
using test::run_engine;

std::string save_pdf(const std::string& dir, const Content& c, double w, double h) {
  PdfFixture f;
  f.add_page(c, w, h);
  return f.save(path_join(dir, "exam.pdf"));
}

long png_pixels_per_metre(const std::vector<std::uint8_t>& png) {
  for (std::size_t i = 8; i + 12 <= png.size();) {
    const std::uint32_t len = (std::uint32_t(png[i]) << 24) | (std::uint32_t(png[i + 1]) << 16) |
                              (std::uint32_t(png[i + 2]) << 8) | std::uint32_t(png[i + 3]);
    if (std::string(png.begin() + long(i) + 4, png.begin() + long(i) + 8) == "pHYs")
      return long((std::uint32_t(png[i + 8]) << 24) | (std::uint32_t(png[i + 9]) << 16) |
                  (std::uint32_t(png[i + 10]) << 8) | std::uint32_t(png[i + 11]));
    i += 12 + len;
  }
  return -1;
}

std::string success_line(const std::string& escaped_path) {
  return "{\"success\": true, \"output_path\": \"" + escaped_path + "\"}\n";
}

TEST(CropCommand, WholeLetterPageWithoutMetadataKeepsItsRightEdge) {
  // A bar from x = 20 to 610 on a 612 pt page: the whole-page crop reaches the
  // page's real right edge, so the trim ends at 620 clamped to 612.
  const std::string dir = test::make_temp_dir("cropcli");
  const std::string pdf = save_pdf(dir, Content(792).rect_fill(20, 20, 610, 100), 612, 792);
  const std::string out = path_join(dir, "whole.png");
  const auto r = run_engine({"crop", pdf, "0", out, "--dpi", "72"});
  EXPECT_EQ(r.out, success_line(out));
  EXPECT_EQ(r.status, 0);
  const RgbImage img = decode_image_file(out);
  EXPECT_EQ(img.cols, 612 - 10);
  EXPECT_EQ(img.rows, 10 + 80 + 16);

  // Through vector_meta.json: a record without the width, or no record for the
  // image path, leaves the page's own width; a recorded width is used as it
  // stands (595 pt plus the 4 pt margin cuts the bar at 599).
  const std::string meta = path_join(dir, "vector_meta.json");
  atomic_write_file(meta, R"({"no_width.png": {"page_h_pt": 792.0, "vector_bboxes_pt": []},
                              "a4.png": {"page_w_pt": 595, "page_h_pt": 792.0}})");
  struct Case {
    const char* image_path;
    int width;
  };
  for (const Case& c : {Case{"no_width.png", 602}, Case{"other.png", 602}, Case{"a4.png", 589}}) {
    SCOPED_TRACE(c.image_path);
    const auto rr = run_engine({"crop", pdf, "0", out, "--dpi", "72", "--vector-meta", meta, "--image-path", c.image_path});
    EXPECT_EQ(rr.status, 0) << rr.out;
    EXPECT_EQ(decode_image_file(out).cols, c.width);
  }
}

TEST(CropCommand, SnapsToTheRecordedBoxAndWrites600Dpi) {
  // Two blocks; the record of the page image lists both; the rough box lies
  // over the right one, whose recorded box (plus the 4 pt margin) is rendered
  // at 600 DPI and trimmed. Edges on multiples of 0.12 pt are whole pixels.
  const std::string dir = test::make_temp_dir("cropcli");
  Content c;
  c.rect_fill(50, 60, 100, 120);
  c.rect_fill(300, 60, 360, 120);
  const std::string pdf = save_pdf(dir, c, 595, 842);
  const std::string image_key = path_join(dir, "page_1_left.png");
  const std::string meta = path_join(dir, "vector_meta.json");
  const Json record = {{"pdf_type", "digital_vector"},
                       {"page_idx", 0},
                       {"page_w_pt", 595.0},
                       {"page_h_pt", 842.0},
                       {"vector_bboxes_pt", {{50, 60, 100, 120}, {300, 60, 360, 120}}}};
  Json doc = Json::object();
  doc[image_key] = record;
  atomic_write_file(meta, to_pretty_json(doc));

  const std::string out = path_join(dir, "\xed\x95\x9c.png");  // a Korean file name
  const auto r = run_engine({"crop", pdf, "-1", out, "--box2d", " 80 , 510,130,600 ", "--vector-meta", meta,
                             "--image-path", image_key});
  EXPECT_EQ(r.out, success_line(json_quote(out).substr(1, json_quote(out).size() - 2)));
  EXPECT_NE(r.out.find("\\ud55c.png"), std::string::npos);
  EXPECT_EQ(r.status, 0);
  const auto png = read_file_bytes(out);
  EXPECT_EQ(png_pixels_per_metre(png), 23622);
  // Region 296 .. 364 x 60 .. 124 pt = pixels 2466 .. 3034 x 500 .. 1034; the
  // block covers 2500 .. 3000 x 500 .. 1000; trimmed 10 px beside, 0 above
  // (the block touches the top) and 16 below.
  const RgbImage img = decode_image_bytes(png);
  EXPECT_EQ(img.cols, 520);
  EXPECT_EQ(img.rows, 516);
}

// A record of split's, with its column range: the rough box is snapped to the
// page's drawings and text in that column, as the figure pass snaps a figure:
// the figure with its label, clear of the question text above it and of the
// table beside it, where the recorded cluster (the figure and the table, one
// block of drawings) would take both. A record without a column range keeps
// to its clusters.
TEST(CropCommand, ARecordWithItsColumnIsSnappedToThePagesText) {
  const std::string dir = test::make_temp_dir("cropcli");
  Content c;
  c.text(40, 90, "3. Which graph shows the change below?", 10);
  c.rect_fill(60, 110, 150, 180);   // the figure
  c.text(155, 150, "x", 10);        // its label
  for (double y = 110; y <= 180; y += 14) c.line(190, y, 280, y);  // a table beside it
  c.line(190, 110, 190, 180).line(280, 110, 280, 180);
  const std::string pdf = save_pdf(dir, c, 595, 842);
  const std::string key = path_join(dir, "page_1_left.png");
  const std::string meta = path_join(dir, "vector_meta.json");
  Json record = {{"page_w_pt", 595.0}, {"page_h_pt", 842.0}, {"vector_bboxes_pt", {{60, 110, 280, 205}}}};
  const std::string out = path_join(dir, "figure.png");
  // The rough box on the page's scale, loose around the figure and its label.
  const std::vector<std::string> args = {"crop", pdf, "0", out, "--box2d", "118,84,222,292", "--vector-meta", meta,
                                         "--image-path", key, "--dpi", "72"};
  for (const bool column : {true, false}) {
    SCOPED_TRACE(column ? "with its column" : "clusters only");
    Json rec = record;
    if (column) {
      rec["column_x0_pt"] = 0.0;
      rec["column_x1_pt"] = 310.0;
      rec["is_column_split"] = true;
    }
    Json doc = Json::object();
    doc[key] = rec;
    atomic_write_file(meta, to_pretty_json(doc));
    const auto r = run_engine(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const RgbImage img = decode_image_file(out);
    if (column) {
      // The snapped box, 57.5 .. the label's right edge (about 161) + 2.5 and
      // 108 .. 182: at 72 dpi the trim keeps all of it.
      EXPECT_NEAR(img.cols, 106, 2);
      EXPECT_LT(img.cols, 190 - 57);  // clear of the table
      EXPECT_EQ(img.rows, 182 - 108);  // clear of the question above
    } else {
      EXPECT_GT(img.cols, 280 - 60);  // the cluster: figure and table
    }
  }
}

TEST(CropCommand, FailuresWriteTheFailureObject) {
  const std::string dir = test::make_temp_dir("cropcli");
  const std::string pdf = save_pdf(dir, Content().rect_fill(100, 100, 200, 200), 595, 842);
  const std::string out = path_join(dir, "out.png");
  const std::string not_json = path_join(dir, "bad.json");
  atomic_write_file(not_json, "{\"a\": ");
  const std::string array_json = path_join(dir, "array.json");
  atomic_write_file(array_json, "[1, 2]");
  const std::string text_width = path_join(dir, "width.json");
  atomic_write_file(text_width, "{\"img\": {\"page_w_pt\": \"595\"}}");

  const std::vector<std::vector<std::string>> cases = {
      {"crop", pdf, "0"},
      {"crop", pdf, "x", out},
      {"crop", pdf, "--0", out},  // one sign only
      {"crop", pdf, "0", out, "--dpi", "abc"},
      {"crop", pdf, "0", out, "--dpi", "0"},
      {"crop", pdf, "0", out, "--box2d", "1,2,3"},
      {"crop", pdf, "0", out, "--box2d", "1,2,3,x"},
      {"crop", pdf, "0", out, "--vector-meta", not_json},
      {"crop", pdf, "0", out, "--vector-meta", array_json},
      {"crop", pdf, "0", out, "--vector-meta", text_width, "--image-path", "img"},
      {"crop", pdf + ".missing", "0", out},
      {"crop", pdf, "1", out},
      {"crop", pdf, "0", path_join(path_join(dir, "no_such_dir"), "out.png")},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto r = run_engine(args);
    EXPECT_EQ(r.out.rfind("{\"success\": false, \"error\": \"", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one line
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(path_exists(out));
  }

  // A metadata file that does not exist, or lacks the record, is no failure.
  const auto r = run_engine({"crop", pdf, "0", out, "--vector-meta", path_join(dir, "none.json"), "--dpi", "72"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(path_exists(out));
}

// Renders past the pixel limit are refused before any pixel exists: at once,
// with the failure object, in little memory (an address-space limit of 1 GiB
// where no sanitizer reserves its own), and nothing is written.
TEST(CropCommand, RendersPastThePixelLimitFailAtOnce) {
  const std::string dir = test::make_temp_dir("croplimit");
  const std::string a4 = save_pdf(dir, Content().rect_fill(100, 100, 200, 200), 595, 842);
  PdfFixture big;
  big.add_page(Content(14400).rect_fill(100, 100, 7000, 7000), 14400, 14400);
  const std::string huge = big.save(path_join(dir, "huge.pdf"));
  const std::string out = path_join(dir, "out.png");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      // 19,834 x 28,067 pixels.
      {"whole A4 page at 2400 dpi", {"crop", a4, "0", out, "--dpi", "2400"}},
      // 7,200 pt square at 600 dpi: 60,000 x 60,000 pixels.
      {"box on a 14,400 pt page at 600 dpi",
       {"crop", huge, "0", out, "--box2d", "0,0,500,500", "--vector-meta", path_join(dir, "none.json")}},
  };
#if defined(__SANITIZE_ADDRESS__)
  const bool limit_memory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  const bool limit_memory = false;
#else
  const bool limit_memory = path_exists("/usr/bin/prlimit");
#endif
#else
  const bool limit_memory = path_exists("/usr/bin/prlimit");
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RunResult r;
    // (wine cannot start under that address-space limit)
    if (limit_memory && test::engine_wine().empty()) {
      std::vector<std::string> args = {"--as=1073741824", "--", test::engine_binary()};
      args.insert(args.end(), c.args.begin(), c.args.end());
      r = test::run_program("/usr/bin/prlimit", args, 30);
    } else {
      r = run_engine(c.args, 30);
    }
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("{\"success\": false, \"error\": \"", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("more than the limit of 120000000 pixels"), std::string::npos) << r.out;
    EXPECT_FALSE(path_exists(out));
  }
  // The same page at a resolution within the limit still crops.
  const auto r = run_engine({"crop", huge, "0", out, "--box2d", "0,0,50,50", "--dpi", "72"});
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
}  // namespace ee
