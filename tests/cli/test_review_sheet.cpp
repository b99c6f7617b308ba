// tools/review_sheet: the page it writes beside a rewritten exam document, and
// that page loaded in headless Chromium (every image loads, at the size of its
// file; the screenshot shows the drawn boxes).
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "pdf_fixture.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

// Attributes of every <img> tag of a page, in order.
std::vector<std::map<std::string, std::string>> img_tags(const std::string& html) {
  std::vector<std::map<std::string, std::string>> out;
  static const std::regex tag("<img\\b([^>]*)>");
  static const std::regex attr("([a-z-]+)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string body = (*it)[1];
    std::map<std::string, std::string> a;
    for (auto at = std::sregex_iterator(body.begin(), body.end(), attr); at != std::sregex_iterator(); ++at)
      a[(*at)[1]] = (*at)[2];
    out.push_back(a);
  }
  return out;
}

std::string url_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Chromium from CHROMIUM or PATH; empty when there is none.
std::string find_chromium() {
  if (const char* env = std::getenv("CHROMIUM"); env && *env) return env;
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string p = path;
  std::size_t start = 0;
  while (start <= p.size()) {
    const std::size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
      const std::string cand = path_join(dir.empty() ? "." : dir, name);
      if (is_regular_file(cand)) return cand;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// A fresh profile each run; no sandbox only where Chromium refuses to start
// with one (as root). `timeout` ends a browser that hangs.
test::RunResult run_chromium(const std::string& chromium, const std::vector<std::string>& extra,
                             const std::string& url) {
  std::vector<std::string> args = {"-k", "10", "90", chromium, "--headless", "--disable-gpu",
                                   "--no-first-run", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + test::make_temp_dir("chromium_profile")};
#ifndef _WIN32
  if (geteuid() == 0) args.push_back("--no-sandbox");
#endif
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(url);
  return test::run_program("timeout", args);
}

struct SheetFixture {
  std::string dir, doc_path, page_path, region_dir;
  int images_expected = 0;
};

// A rewritten exam document over a one-page PDF: a vector figure, a table, a
// number-line option, a raster figure on a page image, and a figure whose
// image is gone. The folder name has a blank and Korean letters, so every
// reference needs encoding.
SheetFixture make_sheet_fixture() {
  SheetFixture f;
  f.dir = path_join(test::make_temp_dir("review"), "시험 1");
  make_dirs(f.dir);
  Content c(842);
  c.rect_stroke(80, 120, 260, 300, 1.5).line(90, 290, 250, 130, 1.0).text(100, 112, "1. Find k", 10);
  c.rect_stroke(330, 120, 520, 200, 1.0).line(330, 160, 520, 160).line(425, 120, 425, 200);
  PdfFixture pdf;
  pdf.add_page(c, 595, 842);
  const std::string pdf_path = pdf.save(path_join(f.dir, "exam.pdf"));

  const std::string figs = path_join(f.dir, "figures");
  make_dirs(figs);
  auto image = [&](const std::string& name, int w, int h) {
    RgbImage img(h, w, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(img, {w / 10, h / 10}, {w - w / 10, h - h / 10}, cv::Scalar(0, 0, 0), 3);
    const std::string p = path_join(figs, name);
    write_image_file(p, img);
    return p;
  };
  const std::string page_img = path_join(f.dir, "page_1_right.jpg");
  {
    RgbImage page(1400, 1000, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::circle(page, {500, 500}, 150, cv::Scalar(0, 0, 0), 4);
    write_image_file(page_img, page);
  }
  Json vc = {{"pdf_path", pdf_path}, {"page_idx", 0}, {"column_x0_pt", 0.0}, {"column_x1_pt", 297.5}};
  Json doc = {
      {"pdf_path", pdf_path},
      {"questions",
       {{{"number", 1},
         {"stem", "그림과 같이 <b>k</b>의 값은?"},
         {"figures",
          {{{"box_2d", {130, 250, 370, 900}},
            {"_vector_crop", vc},
            {"image_path", image("fig_q0_0_abcdef.png", 1200, 800)},
            {"width_mm", 58.0},
            {"height_mm", 38.7}}}},
         {"tables",
          {{{"box_2d", {130, 100, 250, 780}},
            {"_vector_crop", {{"pdf_path", pdf_path}, {"page_idx", 0}, {"column_x0_pt", 297.5},
                              {"column_x1_pt", 595.0}}},
            {"image_path", image("q1_table_0.png", 960, 400)},
            {"width_mm", 72.0},
            {"height_mm", 30.0}}}},
         {"options",
          {{{"text", "plain answer"}},
           {{"figure", {{"image_path", image("q1_opt_2.png", 420, 120)}, {"type", "number_line"}}},
            {"image_path", path_join(figs, "q1_opt_2.png")},
            {"width_mm", 34.0},
            {"height_mm", 9.5},
            {"has_image", true}}}}},
        {{"number", "2"},
         {"page_image_path", page_img},
         {"figures",
          {{{"box_2d", {250, 300, 500, 700}},
            {"image_path", image("fig_q1_0_123456.png", 500, 500)},
            {"width_mm", 58.0},
            {"height_mm", 58.0}},
           {{"box_2d", {600, 100, 700, 300}}, {"image_path", path_join(figs, "gone.png")}}}}}}}};
  f.doc_path = path_join(f.dir, "exam.json");
  atomic_write_file(f.doc_path, to_pretty_json(doc));
  f.page_path = path_join(f.dir, "exam_review.html");
  f.region_dir = path_join(f.dir, "exam_review");
  // Four produced images, and four regions: the vector figure, the table and
  // both raster figures (the one without its image shows where it was to come from).
  f.images_expected = 4 + 4;
  return f;
}

test::RunResult run_review_sheet(const std::vector<std::string>& args) {
  return test::run_program(REVIEW_SHEET_BIN, args);
}

TEST(ReviewSheet, ShowsEveryImageBesideItsRegionByRelativeReferences) {
  const SheetFixture f = make_sheet_fixture();
  const auto r = run_review_sheet({f.doc_path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Review sheet: " + f.page_path + "\n");
  const std::string html = read_file_text(f.page_path);

  const auto imgs = img_tags(html);
  ASSERT_EQ(int(imgs.size()), f.images_expected);
  int regions = 0;
  for (const auto& a : imgs) {
    const std::string src = a.at("src");
    EXPECT_EQ(src.find("file:"), std::string::npos) << src;
    EXPECT_EQ(src.find(' '), std::string::npos) << "unencoded blank in " << src;
    const std::string file = path_join(f.dir, url_decode(src));
    ASSERT_TRUE(is_regular_file(file)) << src;
    const RgbImage img = decode_image_file(file);
    EXPECT_EQ(a.at("data-file-width"), std::to_string(img.cols)) << src;
    EXPECT_EQ(a.at("data-file-height"), std::to_string(img.rows)) << src;
    if (a.at("class") == "region") ++regions;
  }
  EXPECT_EQ(regions, 4);
  // Print sizes become CSS millimetres.
  EXPECT_NE(html.find("style=\"width:58.0mm;height:38.7mm\""), std::string::npos);
  EXPECT_NE(html.find("style=\"width:72.0mm;height:30.0mm\""), std::string::npos);
  // Text from the document is escaped; what is missing is said.
  EXPECT_NE(html.find("&lt;b&gt;k&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(html.find("image file missing"), std::string::npos);
  EXPECT_NE(html.find("drawn number line"), std::string::npos);
  EXPECT_EQ(html.find("plain answer"), std::string::npos);  // text-only options are left out

  // The vector figure's region holds the red snapped box around the drawing
  // (80..260 x 120..300 pt, at 100 dpi) and the blue rough box.
  const RgbImage region = decode_image_file(path_join(f.region_dir, "q1_figure_1.png"));
  int red = 0, blue = 0;
  for (int y = 0; y < region.rows; ++y)
    for (int x = 0; x < region.cols; ++x) {
      const cv::Vec3b p = region.at<cv::Vec3b>(y, x);
      red += p[0] == 220 && p[1] == 0 && p[2] == 0;
      blue += p[0] == 0 && p[1] == 90 && p[2] == 255;
    }
  EXPECT_GT(red, 4 * 200);  // a 2 px outline of a box about 250 px on a side
  EXPECT_GT(blue, 0);
}

TEST(ReviewSheet, PassLogGivesTheSummaryLineAndEachQuestionItsLines) {
  const SheetFixture f = make_sheet_fixture();
  const std::string log = path_join(f.dir, "pass.log");
  atomic_write_file(log,
                    "  Q1: 600 DPI PDF vector crop (12KB, 58.0x38.7mm)\n"
                    "  Q1: [Publisher Mode] Table 0 600 DPI vector crop (3KB, 72.0x30.0mm)\n"
                    "  Q1: [Option 2] Number Line Ravix render: 3, open, left (q1_opt_2.png)\n"
                    "[DiagramIntegrityGuard] PASS: 500x500\n"
                    "  Q2: [Publisher Mode] OpenCV visual trace crop fallback (fig_q1_0_123456.png)\n"
                    "  Q2: [Publisher Mode] Vector crop failed (no page), falling back to OpenCV visual trace\n"
                    "Warning: Visual trace crop failed for Q2: crop too small\n"
                    "Updated exam JSON with rendered figures successfully.\n"
                    "Successfully processed exam figures.\n");
  const auto r = run_review_sheet({f.doc_path, "--pass-log", log, "--seconds", "2.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The failed trace after a failed PDF crop is one figure, not two.
  const std::string summary =
      "Summary: 2 figures (vector crop 1, adopted 0, restored 0, page image 2, placeholder 0), "
      "1 table, 1 option produced, 1 without an image; 1 warning; 2.5 s";
  EXPECT_EQ(r.out, summary + "\nReview sheet: " + f.page_path + "\n");
  const std::string html = read_file_text(f.page_path);
  EXPECT_NE(html.find("<p id=\"summary\">" + summary + "</p>"), std::string::npos);
  // The tracer's line goes with the question whose line follows it.
  const auto q2 = html.find("<h2>Q2</h2>");
  const auto guard = html.find("[DiagramIntegrityGuard] PASS: 500x500");
  ASSERT_NE(q2, std::string::npos);
  EXPECT_GT(guard, q2);
  EXPECT_NE(html.find("<span class=\"warn\">Warning: Visual trace crop failed for Q2: crop too small</span>"),
            std::string::npos);

  // A pass that stopped says so.
  atomic_write_file(log, "  Q1: 600 DPI PDF vector crop (12KB, 58.0x38.7mm)\n");
  const auto stopped = run_review_sheet({f.doc_path, "--pass-log", log});
  EXPECT_NE(stopped.out.find("; 0 warnings; the pass did not finish\n"), std::string::npos) << stopped.out;
}

TEST(ReviewSheet, ChromiumLoadsEveryImageAtItsFileSize) {
  const std::string chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  const SheetFixture f = make_sheet_fixture();
  const auto r = run_review_sheet({f.doc_path});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string url = "file://";
  for (unsigned char ch : std::filesystem::path(fs_path(f.page_path)).generic_string()) {
    if (std::isalnum(ch) || std::string("/-_.~").find(char(ch)) != std::string::npos) {
      url += char(ch);
    } else {
      static const char* hex = "0123456789ABCDEF";
      url += '%';
      url += hex[ch >> 4];
      url += hex[ch & 15];
    }
  }

  // The page's own script records what the browser decoded.
  const auto dom = run_chromium(chromium, {"--virtual-time-budget=10000", "--dump-dom"}, url);
  ASSERT_EQ(dom.status, 0) << dom.err;
  const std::regex report("id=\"load-report\"[^>]*data-loaded=\"(\\d+)\" data-broken=\"(\\d+)\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(dom.out, m, report)) << dom.out.substr(0, 2000);
  EXPECT_EQ(std::stoi(m[1]), f.images_expected);
  EXPECT_EQ(std::stoi(m[2]), 0);
  const auto imgs = img_tags(dom.out);
  ASSERT_EQ(int(imgs.size()), f.images_expected);
  for (const auto& a : imgs) {
    EXPECT_EQ(a.at("data-natural-width"), a.at("data-file-width")) << a.at("src");
    EXPECT_EQ(a.at("data-natural-height"), a.at("data-file-height")) << a.at("src");
  }

  // The screenshot shows the first question's region with its red box.
  const std::string shot = path_join(f.dir, "shot.png");
  const auto s = run_chromium(chromium, {"--window-size=1200,1400", "--screenshot=" + shot}, url);
  ASSERT_EQ(s.status, 0) << s.err;
  const RgbImage img = decode_image_file(shot);
  EXPECT_EQ(img.cols, 1200);
  EXPECT_EQ(img.rows, 1400);
  int red = 0;
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x) {
      const cv::Vec3b p = img.at<cv::Vec3b>(y, x);
      red += p[0] > 180 && p[1] < 60 && p[2] < 60;
    }
  EXPECT_GT(red, 200);
}

TEST(ReviewSheet, DocumentThatDoesNotReadIsReported) {
  const std::string dir = test::make_temp_dir("review_bad");
  const std::string doc = path_join(dir, "exam.json");
  atomic_write_file(doc, "{\"questions\": [");
  const auto r = run_review_sheet({doc});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("review_sheet: "), std::string::npos);
  EXPECT_FALSE(path_exists(path_join(dir, "exam_review.html")));
  EXPECT_EQ(run_review_sheet({}).status, 1);
}

}  // namespace
}  // namespace ee
