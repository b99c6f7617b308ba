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

// Attributes of every <img> tag of a page that shows a file, in order (the
// zoom view's image has none until something is opened).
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

std::vector<std::map<std::string, std::string>> shown_images(const std::string& html) {
  std::vector<std::map<std::string, std::string>> out;
  for (auto& a : img_tags(html))
    if (a.count("src")) out.push_back(a);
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
            {"height_mm", 58.0},
            {"review", {{{"code", "cut"}, {"message", "the bottom edge cuts through the item's own ink: ink (9 px of it beyond the edge)"}}}}},
           {{"box_2d", {600, 100, 700, 300}}, {"image_path", path_join(figs, "gone.png")}}}}}}}};
  f.doc_path = path_join(f.dir, "exam.json");
  atomic_write_file(f.doc_path, to_pretty_json(doc));
  f.page_path = path_join(f.dir, "exam_review.html");
  f.region_dir = path_join(f.dir, "exam_review");
  // Four produced images, and four regions: the vector figure, the table and
  // both figures of Q2 (the one without its image shows where it was to come
  // from); and the one page they were all cut from (in publisher mode Q2's
  // figures are cut from the document's PDF too).
  f.images_expected = 4 + 4 + 1;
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

  const auto imgs = shown_images(html);
  ASSERT_EQ(int(imgs.size()), f.images_expected);
  int regions = 0, pages = 0;
  for (const auto& a : imgs) {
    const std::string src = a.at("src");
    EXPECT_EQ(src.find("file:"), std::string::npos) << src;
    EXPECT_EQ(src.find(' '), std::string::npos) << "unencoded blank in " << src;
    const std::string file = path_join(f.dir, url_decode(src));
    ASSERT_TRUE(is_regular_file(file)) << src;
    const RgbImage img = decode_image_file(file);
    EXPECT_EQ(a.at("data-file-width"), std::to_string(img.cols)) << src;
    EXPECT_EQ(a.at("data-file-height"), std::to_string(img.rows)) << src;
    if (a.at("class") == "region zoomable") ++regions;
    if (a.at("class") == "thumb zoomable") {
      ++pages;
      // A page thumbnail opens its full page.
      const RgbImage full = decode_image_file(path_join(f.dir, url_decode(a.at("data-full"))));
      EXPECT_EQ(a.at("data-full-width"), std::to_string(full.cols));
      EXPECT_GT(full.cols, img.cols);
    }
  }
  EXPECT_EQ(regions, 4);
  EXPECT_EQ(pages, 1);
  // Counts read as English: one table, two questions.
  EXPECT_NE(html.find("2 questions, 3 figures, 1 table, 1 option"), std::string::npos);
  // The worklist comes first: the figure the pass found doubtful and the one
  // without an image, each linking to its question.
  const auto worklist = html.find("<section id=\"worklist\">");
  ASSERT_NE(worklist, std::string::npos);
  EXPECT_LT(worklist, html.find("<nav id=\"index\">"));
  EXPECT_LT(html.find("<nav id=\"index\">"), html.find("<section id=\"pages\">"));
  EXPECT_LT(html.find("<section id=\"pages\">"), html.find("<section class=\"question\""));
  EXPECT_NE(html.find("Needs a look: 2 items"), std::string::npos);
  EXPECT_NE(html.find("<li class=\"flagged\"><a href=\"#p1-q2\">Q2 figure 0</a><ul><li><span class=\"code\">cut</span> "
                      "the bottom edge cuts through the item&#39;s own ink"),
            std::string::npos);
  EXPECT_NE(html.find("<a href=\"#p1-q2\">Q2 figure 1</a><ul><li><span class=\"code\">no_image</span> its image file "
                      "is missing"),
            std::string::npos);
  // The index links every question, the doubtful one marked.
  EXPECT_NE(html.find("<a href=\"#p1-q1\">Q1</a> <a href=\"#p1-q2\" class=\"flag\">Q2</a>"), std::string::npos);
  EXPECT_NE(html.find("<section class=\"question\" id=\"p1-q2\">"), std::string::npos);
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
  const RgbImage region = decode_image_file(path_join(f.region_dir, "q1_figure_0.png"));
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
                    // The notes on an item follow its own lines: they are the item's question's.
                    "Warning: Check Q1 figure 0: merged: the document's figures 0 and 1 (box_2d [1, 2, 3, 4] and "
                    "[1, 5, 3, 8]) were merged into this one\n"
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
      "1 table, 1 option produced, 1 without an image; 2 warnings; 2.5 s";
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
  const auto q1 = html.find("<h2>Q1</h2>");
  const auto merged = html.find("Warning: Check Q1 figure 0: merged: ");
  ASSERT_NE(q1, std::string::npos);
  EXPECT_GT(merged, q1);
  EXPECT_LT(merged, q2);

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
  const auto imgs = shown_images(dom.out);
  ASSERT_EQ(int(imgs.size()), f.images_expected);
  for (const auto& a : imgs) {
    EXPECT_EQ(a.at("data-natural-width"), a.at("data-file-width")) << a.at("src");
    EXPECT_EQ(a.at("data-natural-height"), a.at("data-file-height")) << a.at("src");
  }

  // A click opens a page thumbnail at its full size over the sheet, and a
  // region at its own; a click there closes it. The page's own check clicks
  // them when its address ends in #check-zoom.
  const auto zoom = run_chromium(chromium, {"--virtual-time-budget=10000", "--dump-dom"}, url + "#check-zoom");
  ASSERT_EQ(zoom.status, 0) << zoom.err;
  std::smatch body;
  ASSERT_TRUE(std::regex_search(zoom.out, body, std::regex("<body([^>]*)>"))) << zoom.out.substr(0, 2000);
  std::map<std::string, std::string> attrs;
  const std::string b = body[1];
  static const std::regex attr("([a-z-]+)=\"([^\"]*)\"");
  for (auto at = std::sregex_iterator(b.begin(), b.end(), attr); at != std::sregex_iterator(); ++at)
    attrs[(*at)[1]] = (*at)[2];
  ASSERT_EQ(attrs["data-zoom-checked"], "yes") << b;
  std::map<std::string, std::string> first_thumb, first_region;
  for (const auto& a : imgs) {
    if (a.at("class") == "thumb zoomable" && first_thumb.empty()) first_thumb = a;
    if (a.at("class") == "region zoomable" && first_region.empty()) first_region = a;
  }
  EXPECT_EQ(attrs["data-page-zoom"], "open");
  EXPECT_EQ(attrs["data-page-zoom-src"], first_thumb["data-full"]);
  EXPECT_EQ(attrs["data-page-zoom-width"], first_thumb["data-full-width"]);
  EXPECT_EQ(std::lround(std::stod(attrs["data-page-zoom-shown-width"])), std::stol(first_thumb["data-full-width"]));
  EXPECT_EQ(attrs["data-page-zoom-after-close"], "closed");
  EXPECT_EQ(attrs["data-region-zoom"], "open");
  EXPECT_EQ(attrs["data-region-zoom-src"], first_region["src"]);
  EXPECT_EQ(attrs["data-region-zoom-width"], first_region["data-file-width"]);
  EXPECT_EQ(attrs["data-region-zoom-after-close"], "closed");
  // The worklist and the index are there, their links naming sections that are.
  for (const char* id : {"p1-q1", "p1-q2"}) EXPECT_NE(zoom.out.find(std::string("id=\"") + id + "\""), std::string::npos);
  EXPECT_NE(zoom.out.find("<li class=\"flagged\"><a href=\"#p1-q2\">Q2 figure 0</a>"), std::string::npos);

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

TEST(ReviewSheet, TwoPassesOfOneExamOnOneSheet) {
  const SheetFixture f = make_sheet_fixture();
  // The same exam rewritten by a second pass, beside the first.
  const std::string second = path_join(f.dir, "exam_scanned.json");
  // Its table was not cut (a scanned pass cuts none), as its review says; a
  // second one without a review is passed over, as the pass passed it over.
  Json scanned = parse_json(read_file_text(f.doc_path));
  Json& table = scanned["questions"][0]["tables"][0];
  for (const char* k : {"image_path", "width_mm", "height_mm"}) table.erase(k);
  table["review"] = Json::array({{{"code", "not_cut"}, {"message", "tables are cut from the PDF only in publisher mode"}}});
  Json plain = table;
  plain.erase("review");
  scanned["questions"][0]["tables"].push_back(plain);
  atomic_write_file(second, scanned.dump());
  const auto r = run_review_sheet({f.doc_path, "--second", second});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Review sheet: " + f.page_path + "\n");
  const std::string html = read_file_text(f.page_path);
  EXPECT_NE(html.find("<h2 class=\"pass-title\">publisher pass: exam.json</h2>"), std::string::npos);
  EXPECT_NE(html.find("<h2 class=\"pass-title\">scanned pass: exam_scanned.json</h2>"), std::string::npos);
  EXPECT_NE(html.find("<section class=\"question\" id=\"p2-q2\">"), std::string::npos);
  // Each pass's doubtful items, under its own name.
  EXPECT_NE(html.find("Needs a look: 5 items"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"#p2-q1\">Q1 table 0</a> <span class=\"pass\">scanned pass: exam_scanned.json</span><ul>"
                      "<li><span class=\"code\">not_cut</span> tables are cut from the PDF only in publisher mode"),
            std::string::npos)
      << html.substr(html.find("Needs a look"), 3000);
  EXPECT_EQ(html.find("Q1 table 1"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"#p2-q2\">Q2 figure 0</a> <span class=\"pass\">scanned pass: exam_scanned.json</span>"),
            std::string::npos);
  EXPECT_TRUE(is_regular_file(path_join(f.region_dir, "p1_q1_figure_0.png")));
  EXPECT_TRUE(is_regular_file(path_join(f.region_dir, "p2_q1_figure_0.png")));
  // In scanned mode Q2's figures are shown on their page image: a second page.
  int pages = 0;
  for (const auto& a : shown_images(html)) pages += a.at("class") == "thumb zoomable";
  EXPECT_EQ(pages, 2);
}

TEST(ReviewSheet, HelpAndArgumentsItDoesNotKnow) {
  const auto help = run_review_sheet({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: review_sheet <exam.json> [--engine-mode M] [--pass-log F] [--seconds S] ", 0), 0u)
      << help.out;
  for (const char* def : {"(default: publisher)", "(default: none)", "(default: scanned)"})
    EXPECT_NE(help.out.find(def), std::string::npos) << def;
  EXPECT_EQ(run_review_sheet({"-h"}).out, help.out);

  // A misspelt option is named on standard error; the sheet is written as without it.
  const SheetFixture f = make_sheet_fixture();
  const auto plain = run_review_sheet({f.doc_path});
  const std::string plain_html = read_file_text(f.page_path);
  const auto r = run_review_sheet({f.doc_path, "--pass-logg", "pass.log", "--engine-mode", "bogus"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err,
            "Warning: review_sheet: unknown option \"--pass-logg\" (with \"pass.log\") is ignored; did you mean "
            "--pass-log? --pass-log stays none\n"
            "Warning: review_sheet: --engine-mode \"bogus\" is not publisher or scanned; figures without a PDF block "
            "of their own are shown on their page images\n");
  EXPECT_NE(read_file_text(f.page_path), plain_html);  // the other mode shows Q2 on its page image
  // Without the document: the usage, status 1.
  const auto none = run_review_sheet({});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("Missing required argument: exam.json"), std::string::npos) << none.err;
}

TEST(BuildExamDocument, HelpWarningsAndThePageImagePathKey) {
  auto run = [](const std::vector<std::string>& args) { return test::run_program(BUILD_EXAM_DOCUMENT_BIN, args); };
  const auto help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: build_exam_document <vector_meta.json> <reading.json> <out.json> [--scanned]\n", 0),
            0u)
      << help.out;
  EXPECT_NE(help.out.find("(default: off)"), std::string::npos);

  const std::string dir = test::make_temp_dir("build_doc");
  const std::string meta = path_join(dir, "vector_meta.json");
  atomic_write_file(meta, R"({"/x/page_1_left.png": {"pdf_path": "/x/exam.pdf", "page_idx": 0, "page_w_pt": 595.0,
    "page_h_pt": 842.0, "column_x0_pt": 0.0, "column_x1_pt": 297.5}})");
  const std::string reading = path_join(dir, "reading.json");
  atomic_write_file(reading, R"({"questions": [{"number": 1, "page_image_path": "page_1_left.png", "stem": "s",
    "figures": [{"box_2d": [1, 2, 3, 4]}]}]})");
  const std::string out = path_join(dir, "exam.json");
  const auto plain = run({meta, reading, out, "--scanned"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string written = read_file_text(out);
  EXPECT_NE(written.find("page_1_left.png"), std::string::npos);
  EXPECT_EQ(written.find("_vector_crop"), std::string::npos);  // a scanned paper's document
  // A misspelt flag is named and passed over: the publisher document then.
  const auto misspelt = run({meta, reading, out, "--scaned"});
  EXPECT_EQ(misspelt.status, 0);
  EXPECT_EQ(misspelt.out, "");
  EXPECT_EQ(misspelt.err,
            "Warning: build_exam_document: unknown option \"--scaned\" is ignored; did you mean --scanned? --scanned "
            "stays off\n");
  EXPECT_NE(read_file_text(out).find("_vector_crop"), std::string::npos);
  // The reading names the column image by the document's own key.
  atomic_write_file(reading, R"({"questions": [{"number": 1, "page_image": "page_1_left.png", "stem": "s",
    "figures": []}]})");
  const auto old_key = run({meta, reading, out});
  EXPECT_EQ(old_key.status, 1);
  EXPECT_NE(old_key.err.find("has no page_image_path"), std::string::npos) << old_key.err;
  EXPECT_EQ(run({meta, reading}).status, 2);
}

}  // namespace
}  // namespace ee
