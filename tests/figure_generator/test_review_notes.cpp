// Doubtful images said out loud: what a crop's measurements find through its
// edges (PDF pages and page images), the notes made of them, and how the pass
// prints them and writes them into the document.
#include "cut/crop_check.h"
#include "read/key_check.h"
#include "record/review.h"

#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"

#include "common/files.h"
#include "common/image_io.h"
#include "pdf_fixture.h"
#include "pdf_splitter/pdf_page.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

// One A4 page: a placed picture (its dark rows at the top) at x 100..200,
// y 200..300 with the label "4 cm" under it, a line of question text above
// it and a rule below, across the column.
std::string write_figure_page(const std::string& dir) {
  Content c;
  c.text(100, 180, "Which picture shows the answer here?", 11);
  c.image(100, 200, 200, 300);
  c.text(140, 315, "4 cm", 10);
  c.line(50, 350, 550, 350, 1.0);
  PdfFixture pdf;
  pdf.add_page(c);
  return pdf.save(path_join(dir, "figure.pdf"));
}

struct Crossed {
  std::string edge;
  bool own;
  bool whole;
  std::string what_starts;
};

std::vector<Crossed> crossed(const CropCheck& c) {
  std::vector<Crossed> out;
  for (const EdgeCrossing& e : c.crossings) out.push_back({edge_name(e.edge), e.own, e.whole, e.what});
  return out;
}

TEST(CropCheck, PdfCropEdgesNameWhatTheyRunThrough) {
  const std::string dir = test::make_temp_dir("review");
  PdfDocument doc = PdfDocument::open(write_figure_page(dir));
  const PdfPage page = doc.page(0);
  const PdfRect rough(90, 190, 210, 325);
  struct Case {
    const char* name;
    PdfRect placed;
    bool unified;
    std::vector<Crossed> want;  // edge, own, whole, start of what
  };
  const std::vector<Case> cases = {
      {"clean: paper all round", {96, 196, 204, 322}, false, {}},
      {"the picture cut at the top", {96, 215, 204, 322}, false, {{"top", true, false, "a placed picture"}}},
      {"the question text cut at the top", {96, 177, 204, 322}, false, {{"top", false, false, "the question text"}}},
      {"the label cut at the bottom", {96, 196, 204, 313}, false, {{"bottom", true, false, "the words \"4 cm\""}}},
      {"the rule through both sides", {96, 196, 204, 356}, false,
       {{"left", false, false, "a drawing"}, {"right", false, false, "a drawing"}}},
      {"question text held whole above the rough box", {96, 160, 204, 322}, false,
       {{"top", false, true, "the question text \"Which picture"}}},
      {"the same, a figure taken with its table", {96, 160, 204, 322}, true, {}},
      {"the picture left out, only its label kept", {96, 305, 204, 322}, false,
       {{"top", true, true, "a placed picture within its rough box"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The crop as the pass renders it: the check looks past an edge only
    // where the crop's own pixels reach it.
    const RgbImage pixels = page.render_region(c.placed, 600 / 72.0).image;
    const CropCheck check = check_pdf_crop(page, c.placed, rough, pixels, c.unified);
    const std::vector<Crossed> got = crossed(check);
    ASSERT_EQ(got.size(), c.want.size()) << testing::PrintToString(crop_notes(check).size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].edge, c.want[i].edge);
      EXPECT_EQ(got[i].own, c.want[i].own);
      EXPECT_EQ(got[i].whole, c.want[i].whole);
      EXPECT_EQ(got[i].what_starts.rfind(c.want[i].what_starts, 0), 0u) << got[i].what_starts;
    }
    EXPECT_EQ(check.unit, "pt");
    EXPECT_DOUBLE_EQ(check.crop_w, c.placed.width());
  }
  // Without the crop's pixels every side is looked past.
  const CropCheck blind = check_pdf_crop(page, {96, 215, 204, 322}, rough, RgbImage(), false);
  ASSERT_EQ(blind.crossings.size(), 1u);
  EXPECT_NEAR(blind.crossings[0].beyond, 15.0, 0.01);  // the picture's top is at 200
}

// A table of hairline rules (x 100..300, y 400..480) inside a frame drawn
// round it (x 80..320, y 380..520).
TEST(CropCheck, PdfCropEdgesThroughRulesAndFrames) {
  const std::string dir = test::make_temp_dir("review");
  Content c;
  for (double y : {400.0, 440.0, 480.0}) c.line(100, y, 300, y, 0.25);
  c.text(150, 430, "alpha beta", 10);
  c.rect_stroke(80, 380, 320, 520, 0.5);
  PdfFixture pdf;
  pdf.add_page(c);
  PdfDocument doc = PdfDocument::open(pdf.save(path_join(dir, "table.pdf")));
  const PdfPage page = doc.page(0);
  const PdfRect rough(95, 390, 305, 490);
  struct Case {
    const char* name;
    PdfRect placed;
    std::vector<Crossed> want;
  };
  const std::vector<Case> cases = {
      {"clean", {98, 398, 302, 482}, {}},
      {"the table's three rules cut at the left", {107, 398, 302, 482},
       {{"left", true, false, "a drawing"}, {"left", true, false, "a drawing"}, {"left", true, false, "a drawing"}}},
      // The frame's side runs through the whole crop: it is not the table's.
      {"past the frame's side", {75, 398, 302, 482},
       {{"top", false, false, "a drawing"}, {"bottom", false, false, "a drawing"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const CropCheck check = check_pdf_crop(page, k.placed, rough, page.render_region(k.placed, 600 / 72.0).image, true);
    const std::vector<Crossed> got = crossed(check);
    ASSERT_EQ(got.size(), k.want.size()) << (got.empty() ? "" : got[0].edge + " " + got[0].what_starts);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].edge, k.want[i].edge);
      EXPECT_EQ(got[i].own, k.want[i].own);
      EXPECT_EQ(got[i].whole, k.want[i].whole);
      EXPECT_EQ(got[i].what_starts, k.want[i].what_starts);
    }
  }
  // The words "alpha beta" left out whole below the crop: an answer
  // option's own words, while words that are no labels left out by a
  // figure's crop are the question's.
  const PdfRect above_words(98, 398, 302, 419);
  const RgbImage pixels = page.render_region(above_words, 600 / 72.0).image;
  EXPECT_TRUE(crossed(check_pdf_crop(page, above_words, rough, pixels, false)).empty());
  const std::vector<Crossed> option = crossed(check_pdf_crop(page, above_words, rough, pixels, false, true));
  ASSERT_EQ(option.size(), 1u);
  EXPECT_EQ(option[0].edge, "bottom");
  EXPECT_TRUE(option[0].own);
  EXPECT_TRUE(option[0].whole);
  EXPECT_EQ(option[0].what_starts, "the words \"alpha beta\" within its rough box");
}

// A page image: a square frame (100..300), a line of close-knit writing
// under it, apart by a gap (y 330..342, x 250..558), and a thin rule down the
// page at x 80.
RgbImage raster_page() {
  RgbImage page(800, 600, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(page, {100, 100}, {300, 300}, cv::Scalar(0, 0, 0), 3);
  for (int x = 250; x < 550; x += 12) cv::rectangle(page, {x, 330}, {x + 8, 342}, cv::Scalar(20, 20, 20), cv::FILLED);
  cv::line(page, {80, 0}, {80, 799}, cv::Scalar(0, 0, 0), 2);
  return page;
}

TEST(CropCheck, TracedCropEdges) {
  const RgbImage page = raster_page();
  const Box2d box{100, 150, 400, 550};  // 0..1000 of the page image
  const AutocropOptions trim{.bg_thresh = 248, .padding_px = 10};
  struct Case {
    const char* name;
    cv::Rect crop;
    std::vector<Crossed> want;
  };
  const std::vector<Case> cases = {
      {"clean", {90, 90, 220, 220}, {}},
      {"the page's rule along the side, which the trim takes off", {76, 90, 234, 220}, {}},
      {"the frame cut at the bottom", {90, 90, 220, 160}, {{"bottom", true, false, "ink"}}},
      {"the line of writing cut by the right edge, mostly outside", {90, 90, 230, 260}, {{"right", false, false, "ink"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CropCheck check = check_raster_crop(page, c.crop, box, trim);
    std::vector<Crossed> got = crossed(check);
    ASSERT_EQ(got.size(), c.want.size()) << (got.empty() ? "" : got[0].edge);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].edge, c.want[i].edge);
      EXPECT_EQ(got[i].own, c.want[i].own);
      EXPECT_EQ(got[i].whole, c.want[i].whole);
      EXPECT_EQ(got[i].what_starts.rfind(c.want[i].what_starts, 0), 0u) << got[i].what_starts;
    }
    EXPECT_EQ(check.unit, "px");
  }
  // The rough box is measured on the page (400 x 240 px here), the crop as the
  // trim leaves it: the frame with a margin of paper, less than was cut.
  const CropCheck check = check_raster_crop(page, {60, 60, 280, 230}, box, trim);
  EXPECT_DOUBLE_EQ(check.rough_w, 240.0);
  EXPECT_DOUBLE_EQ(check.rough_h, 240.0);
  EXPECT_GE(check.crop_w, 203.0);
  EXPECT_LT(check.crop_w, 240.0);
}

// A scanned-looking page image: a drawn figure (a frame 150..350 x 200..400),
// a row of its labels just under it (y 406..416), and a line of writing
// across the page above it (y 120..132), on paper of a scan's tone.
RgbImage scan_page() {
  RgbImage page(800, 600, CV_8UC3, cv::Scalar(236, 236, 236));
  cv::rectangle(page, {150, 200}, {350, 400}, cv::Scalar(90, 90, 90), 3);
  for (int x = 200; x < 300; x += 40) cv::rectangle(page, {x, 406}, {x + 20, 416}, cv::Scalar(60, 60, 60), cv::FILLED);
  for (int x = 40; x < 560; x += 12) cv::rectangle(page, {x, 120}, {x + 8, 132}, cv::Scalar(30, 30, 30), cv::FILLED);
  return page;
}

TEST(CropCheck, TracedCropEdgesOnAScan) {
  const RgbImage page = scan_page();
  auto box_of = [&](double x0, double y0, double x1, double y1) {
    return Box2d{y0 * 1000 / page.rows, x0 * 1000 / page.cols, y1 * 1000 / page.rows, x1 * 1000 / page.cols};
  };
  const Box2d rough = box_of(140, 190, 360, 425);
  // The trim a trace of a scan gives its crop: paper is the tone less 25.
  const AutocropOptions trim{.bg_thresh = 211, .padding_px = 10};
  struct Case {
    const char* name;
    cv::Rect crop;
    Box2d box;
    std::vector<Crossed> want;
  };
  const std::vector<Case> cases = {
      {"clean", {125, 190, 250, 250}, rough, {}},
      {"the figure cut at the bottom", {125, 190, 250, 205}, rough, {{"bottom", true, false, "ink"}}},
      {"its labels left out whole past the bottom edge", {125, 190, 250, 214}, rough,
       {{"bottom", true, true, "ink within its rough box"}}},
      {"its labels left out but for their top row", {125, 190, 250, 217}, rough,
       {{"bottom", true, true, "ink within its rough box"}}},
      // The line lies within this rough box, but it runs on past both sides.
      {"the line of writing cut at the top", {125, 126, 250, 314}, box_of(140, 110, 360, 425),
       {{"top", false, false, "ink"}, {"left", false, false, "ink"}, {"right", false, false, "ink"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Crossed> got = crossed(check_raster_crop(page, c.crop, c.box, trim));
    ASSERT_EQ(got.size(), c.want.size()) << (got.empty() ? "" : got[0].edge + " " + got[0].what_starts);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].edge, c.want[i].edge);
      EXPECT_EQ(got[i].own, c.want[i].own);
      EXPECT_EQ(got[i].whole, c.want[i].whole);
      EXPECT_EQ(got[i].what_starts, c.want[i].what_starts);
    }
  }
  // Said as a cut, with how far the labels reach.
  const CropCheck left_out = check_raster_crop(page, {125, 190, 250, 214}, rough, trim);
  const std::vector<ReviewNote> notes = crop_notes(left_out);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].code, "cut");
  EXPECT_EQ(notes[0].message, "the crop leaves out ink within its rough box (11 px across, beyond its bottom edge)");
}

TEST(ReviewNotes, QuotedPageWordsLeaveOutFontsOwnGlyphs) {
  struct Case {
    std::vector<std::string> words;
    const char* quoted;
  };
  const std::vector<Case> cases = {
      {{"5.", "Find", "x"}, "\"5. Find x\""},
      // A maths font's glyphs in the private use area (U+E03A, U+E039; U+F0001 of plane 15).
      {{"\xEE\x80\xBA\xEE\x80\xB9", "그림은", "x\xEE\x80\xBA"}, "\"그림은 x\""},
      {{"\xF3\xB0\x80\x81", "A"}, "\"A\""},
      {{"\xEE\x80\xBA", "\xEF\xA3\xBF"}, "(symbols of a maths font)"},
      // Longer text is cut to 39 code points and an ellipsis.
      {{"abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij"}, "\"abcdefghij abcdefghij abcdefghij abcdef…\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_page_words(c.words), c.quoted);
}

TEST(ReviewNotes, SizesAgainstTheRoughBox) {
  struct Case {
    double w, h, rough_w, rough_h;
    const char* code;  // "" for none
  };
  const Case cases[] = {
      {100, 100, 100, 100, ""},          {150, 150, 100, 100, "far_larger"},
      {100, 170, 100, 100, "far_larger"}, {80, 80, 100, 100, ""},
      {50, 50, 100, 100, "far_smaller"},  {40, 100, 100, 100, "far_smaller"},
      {100, 100, 0, 100, ""},
      // A small option's box: its crop is larger by its margins only.
      {9.4, 8.9, 6.7, 6.0, ""},            {28.0, 11.8, 23.5, 6.0, ""},
      {40, 12, 23.5, 6.0, "far_larger"},    {5, 5, 0.2, 0.2, "far_larger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    CropCheck check;
    check.unit = "pt";
    check.crop_w = c.w, check.crop_h = c.h, check.rough_w = c.rough_w, check.rough_h = c.rough_h;
    const std::vector<ReviewNote> notes = crop_notes(check);
    if (*c.code == '\0') {
      EXPECT_TRUE(notes.empty());
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].code, c.code);
    }
  }
  CropCheck check;
  check.unit = "pt";
  check.crop_w = 150, check.crop_h = 150, check.rough_w = 100, check.rough_h = 100;
  EXPECT_EQ(crop_notes(check)[0].message,
            "the crop is 2.2 times the area of its rough box (150.0 x 150.0 pt against 100.0 x 100.0 pt)");
  check.crop_w = 50, check.crop_h = 50;
  EXPECT_EQ(crop_notes(check)[0].message,
            "the crop is 25 % of the area of its rough box (50.0 x 50.0 pt against 100.0 x 100.0 pt)");
  // A crop standing the other way up than its box: x and y may be swapped.
  check.crop_w = 30, check.crop_h = 70, check.rough_w = 100, check.rough_h = 60;
  EXPECT_EQ(crop_notes(check)[0].message,
            "the crop is 35 % of the area of its rough box (30.0 x 70.0 pt against 100.0 x 60.0 pt); it stands the "
            "other way up: were x and y swapped? box_2d is [ymin, xmin, ymax, xmax]");
  // A wide figure boxed [xmin, ymin, xmax, ymax] on a column: a tall thin box, whose crop is far less so.
  check.crop_w = 28.7, check.crop_h = 243.2, check.rough_w = 30.9, check.rough_h = 768.2;
  EXPECT_EQ(crop_notes(check)[0].message,
            "the crop is 29 % of the area of its rough box (28.7 x 243.2 pt against 30.9 x 768.2 pt); its rough box "
            "is long and thin: were x and y swapped? box_2d is [ymin, xmin, ymax, xmax]");
  // A thin item in a thin box is no swap.
  check.crop_w = 100, check.crop_h = 10, check.rough_w = 300, check.rough_h = 25;
  EXPECT_EQ(crop_notes(check)[0].message,
            "the crop is 13 % of the area of its rough box (100.0 x 10.0 pt against 300.0 x 25.0 pt)");
}

TEST(ReviewNotes, CrossingsOfOneKindAndEdgeMakeOneNote) {
  CropCheck check;
  check.unit = "pt";
  EdgeCrossing a;
  a.edge = CropEdge::kTop, a.own = true, a.what = "a placed picture", a.beyond = 7.04;
  EdgeCrossing b = a;
  b.beyond = 3.0;
  EdgeCrossing c;
  c.edge = CropEdge::kTop, c.own = false, c.what = "the question text \"5. Find\"", c.within = 4.0;
  check.crossings = {a, b, c};
  const std::vector<ReviewNote> notes = crop_notes(check);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].code, "cut");
  EXPECT_EQ(notes[0].message, "the top edge cuts through the item's own ink: 2 placed pictures (7.0 pt of them beyond "
                              "the edge)");
  EXPECT_EQ(notes[1].code, "neighbour_in");
  EXPECT_EQ(notes[1].message,
            "the top edge takes in foreign ink: the question text \"5. Find\" (4.0 pt of it inside)");
}

TEST(ReviewNotes, BoxesThatAreNotFourNumbers) {
  for (const char* text : {"[1, 2]", "[1, 2, 3, 4, 5]", "[\"a\", 1, 2, 3]", "\"100,200,300,400\"", "{\"y\": 1}"}) {
    SCOPED_TRACE(text);
    const Json box = parse_exam_document(std::string("{\"b\": ") + text + "}")["b"];
    const auto note = bad_box_note(&box);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->code, "bad_box");
    EXPECT_EQ(note->message, "box_2d " + text_form(box) + " is not four numbers [ymin, xmin, ymax, xmax]");
  }
  // Four numbers that cannot be a box on the 0..1000 scale: said what is wrong.
  struct Wrong {
    const char* box;
    const char* says;
  };
  for (const Wrong& w : {Wrong{"[120, 300, 1450, 2080]", "values above 1000: box_2d is on the 0..1000 scale of the "
                                                         "column image, not in pixels"},
                         Wrong{"[620, 100, 410, 500]", "ymin above ymax"},
                         Wrong{"[100, 500, 400, 100]", "xmin above xmax"},
                         Wrong{"[900, 10, 100, 20]", "ymin above ymax"},
                         Wrong{"[0.12, 0.3, 0.45, 0.8]", "all values within 0..1: fractions instead of the 0..1000 "
                                                         "scale?"}}) {
    SCOPED_TRACE(w.box);
    const Json box = parse_exam_document(std::string("{\"b\": ") + w.box + "}")["b"];
    const auto note = bad_box_note(&box);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->code, "bad_box");
    EXPECT_EQ(note->message, "box_2d " + text_form(box) + " [ymin, xmin, ymax, xmax]: " + w.says);
  }
  const Json both = parse_exam_document(R"({"b": [1500, 0, 1200, 90]})")["b"];
  EXPECT_EQ(bad_box_note(&both)->message, "box_2d [1500, 0, 1200, 90] [ymin, xmin, ymax, xmax]: values above 1000: "
                                          "box_2d is on the 0..1000 scale of the column image, not in pixels; ymin "
                                          "above ymax");
  // Four numbers, integers or fractions, and a box that is not set at all,
  // are no doubt; nor a box touching the edges, or one of a few per mille.
  for (const char* text : {"[1, 2.5, 3, 4]", "[0, 0, 1000, 1000]", "[0, 0, 1, 2]", "[]", "null", "0"}) {
    const Json box = parse_exam_document(std::string("{\"b\": ") + text + "}")["b"];
    EXPECT_FALSE(bad_box_note(&box).has_value()) << text;
  }
  EXPECT_FALSE(bad_box_note(nullptr).has_value());
}

TEST(ReviewNotes, SameImageTwiceInAQuestion) {
  QuestionReview review;
  RgbImage a(20, 30, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::line(a, {2, 2}, {25, 15}, cv::Scalar(0, 0, 0));
  RgbImage b = a.clone();
  b.at<cv::Vec3b>(10, 10) = cv::Vec3b(0, 0, 0);
  EXPECT_FALSE(review.duplicate_note("figure 0", "/f/fig_q0_0_aaaaaa.png", a));
  EXPECT_FALSE(review.duplicate_note("figure 1", "/f/fig_q0_1_bbbbbb.png", b));  // one pixel apart
  const auto d = review.duplicate_note("table 0", "/f/q1_table_0.png", a.clone());
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->message, "its pixels are identical to those of figure 0 (fig_q0_0_aaaaaa.png): one of the two was cut "
                        "from the wrong place");
  // Merged figures name the boxes read.
  QuestionReview merged;
  merged.set_merge({{0, 2}, {1}}, parse_exam_document(R"({"f": [{"box_2d": [1, 2, 3, 4]}, {}, {"box_2d": [5, 6, 7, 8.5]}]})")["f"]);
  ASSERT_TRUE(merged.merge_note(0).has_value());
  EXPECT_EQ(merged.merge_note(0)->message, "the document's figures 0 and 2 (box_2d [1, 2, 3, 4] and [5, 6, 7, 8.5]) "
                                           "were merged into this one, as they share at least half their height");
  EXPECT_FALSE(merged.merge_note(1).has_value());
  EXPECT_FALSE(merged.merge_note(5).has_value());
}

// The pass: one line per doubtful item, after the item's own lines and
// before the next item's; `review` only where there is a doubt, and a stale
// one from an earlier run is not kept.
TEST(ReviewNotes, PassPrintsOneLinePerItemAndWritesReviewOnlyWhereDoubtful) {
  const std::string dir = test::make_temp_dir("review_pass");
  const std::string pdf = write_figure_page(dir);
  // Column 0..595 of the page: box_2d x is x / 595 * 1000, y is y / 842 * 1000.
  auto box = [](double x0, double y0, double x1, double y1) {
    auto r = [](double v) { return std::round(v * 10) / 10; };
    return Json::array({r(y0 / 842 * 1000), r(x0 / 595 * 1000), r(y1 / 842 * 1000), r(x1 / 595 * 1000)});
  };
  const Json vc = {{"pdf_path", pdf}, {"page_idx", 0}, {"column_x0_pt", 0.0}, {"column_x1_pt", 595.0}};
  // A picture given twice (its own file and under another name).
  RgbImage pic(60, 90, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::circle(pic, {45, 30}, 20, cv::Scalar(0, 0, 0), 2);
  const std::string pic_a = path_join(dir, "a.png"), pic_b = path_join(dir, "b.png");
  write_image_file(pic_a, pic);
  write_image_file(pic_b, pic);
  const Json doc = {
      {"questions",
       {{{"number", 1},
         {"figures",
          {{{"box_2d", box(90, 192, 215, 325)}, {"_vector_crop", vc}},
           {{"box_2d", {120, 300}}, {"type", "triangle"}},
           {{"image_path", pic_a}},
           {{"image_path", pic_b}, {"review", "from an earlier run"}}}}},
        {{"number", 2},
         {"figures", {{{"box_2d", box(90, 192, 215, 325)}, {"_vector_crop", vc}, {"review", "from an earlier run"}}}}}}}};
  const std::string json_path = path_join(dir, "exam.json");
  atomic_write_file(json_path, format_exam_document(doc));
  testing::internal::CaptureStdout();
  process_exam_json(json_path, path_join(dir, "figs"));
  const std::string out = testing::internal::GetCapturedStdout();
  const Json done = read_exam_document(json_path);
  const Json& figs = done["questions"][0]["figures"];

  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 8u) << out;
  EXPECT_EQ(lines[0].rfind("  Q1: 600 DPI PDF vector crop (", 0), 0u) << out;
  EXPECT_EQ(lines[1].rfind("  Q1: Minimal Ravix geometric diagram generated (", 0), 0u) << out;
  EXPECT_EQ(lines[2], "Warning: Check Q1 figure 1: bad_box: box_2d [120, 300] is not four numbers [ymin, xmin, ymax, "
                      "xmax]; placeholder: there was no picture, page image or PDF region to cut it from (or no box of "
                      "four numbers), so a placeholder outline was drawn in its place");
  EXPECT_EQ(lines[3].rfind("  Q1: Existing physical diagram adopted (", 0), 0u) << out;
  EXPECT_EQ(lines[4].rfind("  Q1: Existing physical diagram adopted (", 0), 0u) << out;
  EXPECT_EQ(lines[5].rfind("Warning: Check Q1 figure 3: duplicate: its pixels are identical to those of figure 2 (",
                           0),
            0u)
      << out;
  EXPECT_EQ(lines[6].rfind("  Q2: 600 DPI PDF vector crop (", 0), 0u) << out;
  EXPECT_EQ(lines[7], "Updated exam JSON with rendered figures successfully.");

  // The clean crop has no review; the doubtful ones list their notes after
  // the keys the pass writes.
  EXPECT_FALSE(figs[0].contains("review"));
  std::vector<std::string> keys;
  for (auto it = figs[1].begin(); it != figs[1].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"box_2d", "type", "image_path", "width_mm", "height_mm", "review"}));
  ASSERT_EQ(figs[1]["review"].size(), 2u);
  EXPECT_EQ(figs[1]["review"][0]["code"], "bad_box");
  EXPECT_EQ(figs[1]["review"][1]["code"], "placeholder");
  EXPECT_FALSE(figs[2].contains("review"));
  EXPECT_EQ(figs[3]["review"][0]["code"], "duplicate");
  // An earlier run's review of a crop that is clean now is gone.
  EXPECT_FALSE(done["questions"][1]["figures"][0].contains("review"));
}

// What a host gets wrong, each in a small document over the fixture page:
// the item's review says what was wanted, what was done and why, in one
// line after the item's own lines; the same document done right says nothing.
TEST(ReviewNotes, HostMistakesAreSaidOnTheItem) {
  const std::string dir = test::make_temp_dir("review_mistakes");
  const std::string pdf = write_figure_page(dir);
  const std::string missing = path_join(dir, "no_such.pdf");
  // The page image of the figure page (the column is the whole page).
  const std::string page_png = path_join(dir, "page.png");
  {
    PdfDocument doc = PdfDocument::open(pdf);
    write_image_file(page_png, doc.page(0).render_page_dpi(150).image);
  }
  // The picture with its label, 0..1000 of the page: x 90..215 of 595 pt, y 192..325 of 842.
  const Json good_box = {228.0, 151.3, 386.0, 361.3};
  auto block = [&](const std::string& path, int page) {
    return Json{{"pdf_path", path}, {"page_idx", page}, {"column_x0_pt", 0.0}, {"column_x1_pt", 595.0}};
  };
  struct Case {
    const char* name;
    std::string mode;
    Json question;             // its figures or tables
    const char* kind;          // "figures" or "tables": the item looked at, the first
    std::vector<std::string> codes;  // its review, in order
    std::string says;          // the start of the first note's message
  };
  auto fig = [&](Json box, Json vc) { return Json{{"figures", {{{"box_2d", box}, {"_vector_crop", vc}}}}}; };
  const std::vector<Case> cases = {
      {"clean: the box on its PDF", "publisher", fig(good_box, block(pdf, 0)), "figures", {}, ""},
      {"clean: a table of publisher mode", "publisher",
       {{"tables", {{{"box_2d", good_box}, {"_vector_crop", block(pdf, 0)}}}}}, "tables", {}, ""},
      {"a PDF that does not exist, a page image beside it", "publisher",
       Json{{"page_image_path", page_png}, {"figures", {{{"box_2d", good_box}, {"_vector_crop", block(missing, 0)}}}}},
       "figures", {"fell_back"},
       "wanted: a 600 dpi crop from the PDF; its _vector_crop names pdf_path \"" + missing +
           "\", which does not exist, so it was traced from the page image \"" + page_png +
           "\" instead, at that image's resolution"},
      {"a PDF that does not exist and nothing else", "publisher", fig(good_box, block(missing, 0)), "figures",
       {"fell_back", "placeholder"},
       "wanted: a 600 dpi crop from the PDF; its _vector_crop names pdf_path \"" + missing +
           "\", which does not exist, so there was nothing else to cut it from"},
      {"a page past the end", "publisher", fig(good_box, block(pdf, 7)), "figures", {"page_clamped"},
       "page 7 (0-based) was asked for, and figure.pdf has 1 page: page 0 was cut instead"},
      // The picture's pixels on a 300 dpi page image.
      {"a box in pixels", "publisher", fig({800, 375, 1354, 896}, block(pdf, 0)), "figures", {"bad_box"},
       "box_2d [800, 375, 1354, 896] [ymin, xmin, ymax, xmax]: values above 1000"},
      {"ymin above ymax", "publisher", fig({386.0, 151.3, 228.0, 361.3}, block(pdf, 0)), "figures",
       {"bad_box", "failed"}, "box_2d [386.0, 151.3, 228.0, 361.3] [ymin, xmin, ymax, xmax]: ymin above ymax"},
      {"fractions", "publisher", fig({0.228, 0.151, 0.386, 0.361}, block(pdf, 0)), "figures", {"bad_box", "far_larger"},
       "box_2d [0.228, 0.151, 0.386, 0.361] [ymin, xmin, ymax, xmax]: all values within 0..1"},
      {"a crop that fails", "publisher", fig({228, 151, 386}, block(pdf, 0)), "figures", {"bad_box", "failed"},
       "box_2d [228, 151, 386] is not four numbers"},
      {"a table outside publisher mode", "scanned",
       {{"tables", {{{"box_2d", good_box}, {"_vector_crop", block(pdf, 0)}}}}}, "tables", {"not_cut"},
       "tables are cut from the PDF only in publisher mode, and this pass ran in \"scanned\" mode: no image was made"},
      {"a table with no PDF", "publisher", {{"tables", {{{"box_2d", good_box}}}}}, "tables", {"not_cut"},
       "there is no PDF to cut it from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run_dir = test::make_temp_dir("review_mistakes");
    Json question = c.question;
    question["number"] = 3;
    const std::string json_path = path_join(run_dir, "exam.json");
    atomic_write_file(json_path, format_exam_document(Json{{"questions", {question}}}));
    testing::internal::CaptureStdout();
    process_exam_json(json_path, path_join(run_dir, "figs"), c.mode);
    const std::string out = testing::internal::GetCapturedStdout();
    const Json item = read_exam_document(json_path)["questions"][0][c.kind][0];
    std::vector<std::string> codes;
    if (item.contains("review"))
      for (const Json& n : item["review"]) codes.push_back(n["code"]);
    ASSERT_EQ(codes, c.codes) << out;
    const std::string label = std::string(c.kind) == "figures" ? "figure 0" : "table 0";
    if (c.codes.empty()) {
      EXPECT_EQ(out.find("Warning: Check"), std::string::npos) << out;
      continue;
    }
    // The first note says the mistake.
    const std::string message = item["review"][0]["message"];
    EXPECT_EQ(message.rfind(c.says, 0), 0u) << message;
    // One line for the item, last before the closing line.
    const std::string line = "Warning: Check Q3 " + label + ": " + c.codes[0] + ": ";
    const std::size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("\nUpdated exam JSON with rendered figures successfully.\n", at),
              out.find('\n', at))
        << out;
  }
}

TEST(MisspeltKeys, NearMissesOfKeysThePassReadsAndNothingElse) {
  struct Case {
    KeyPlace place;
    const char* key;
    const char* meant;  // "" for a key of the host's own
  };
  const Case cases[] = {
      {KeyPlace::kFigure, "box2d", "box_2d"},
      {KeyPlace::kFigure, "bbox", "box_2d"},
      {KeyPlace::kFigure, "Box_2D", "box_2d"},
      {KeyPlace::kFigure, "vector_crop", "_vector_crop"},
      {KeyPlace::kFigure, "descripton", "description"},
      {KeyPlace::kFigure, "is_unified_table_figures", "is_unified_table_figure"},
      {KeyPlace::kQuestion, "tabels", "tables"},
      {KeyPlace::kQuestion, "figure", "figures"},
      {KeyPlace::kQuestion, "option", "options"},
      {KeyPlace::kQuestion, "source_page", "_sourcePage"},
      {KeyPlace::kQuestion, "page_image", "page_image_path"},
      {KeyPlace::kBlock, "pdfPath", "pdf_path"},
      {KeyPlace::kBlock, "page_index", ""},
      {KeyPlace::kBlock, "column_x1", ""},
      {KeyPlace::kOption, "figures", "figure"},
      {KeyPlace::kTable, "box", "box_2d"},
      {KeyPlace::kNumberLine, "directon", "direction"},
      {KeyPlace::kDocument, "question", "questions"},
      // The host's own keys, and keys the pass writes.
      {KeyPlace::kQuestion, "confidence", ""},
      {KeyPlace::kQuestion, "answer", ""},
      {KeyPlace::kQuestion, "stem_parts", ""},
      {KeyPlace::kQuestion, "page", ""},
      {KeyPlace::kFigure, "text", ""},
      {KeyPlace::kFigure, "label", ""},
      {KeyPlace::kFigure, "caption", ""},
      {KeyPlace::kFigure, "bbox_px", ""},
      {KeyPlace::kFigure, "width_mm", ""},
      {KeyPlace::kFigure, "review", ""},
      {KeyPlace::kOption, "number", ""},
      {KeyPlace::kOption, "text", ""},
      {KeyPlace::kOption, "has_image", ""},
      {KeyPlace::kOptionFigure, "points", "point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Json obj = {{c.key, 1}};
    const std::vector<NearMiss> got = near_miss_keys(obj, c.place);
    if (*c.meant == '\0') {
      EXPECT_TRUE(got.empty()) << got[0].meant;
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].key, c.key);
      EXPECT_EQ(got[0].meant, c.meant);
    }
  }
  // A look-alike beside the key itself is the host's own.
  EXPECT_TRUE(near_miss_keys(Json{{"box_2d", {1, 2, 3, 4}}, {"bbox", {5, 6, 7, 8}}}, KeyPlace::kFigure).empty());
  EXPECT_EQ(near_miss_message({"box2d", "box_2d"}, "its _vector_crop's "),
            "its _vector_crop's key \"box2d\" is not one the pass reads: did you mean \"box_2d\"?");
}

// The pass says each near miss once: on the item it belongs to (in its
// review and Check line), the question's and the document's on lines of
// their own after the items before them; a clean document says nothing.
TEST(MisspeltKeys, ThePassSaysThemWhereTheyAre) {
  const std::string dir = test::make_temp_dir("misspelt");
  const std::string pdf = write_figure_page(dir);
  const Json vc = {{"pdf_path", pdf}, {"page_idx", 0}, {"column_x0_pt", 0.0}, {"column_x1_pt", 595.0}};
  const Json box = {228.0, 151.3, 386.0, 361.3};
  Json doc = {{"pdf_path", pdf},
              {"subjects", "science"},
              {"questions",
               {{{"number", 1},
                 {"confidence", 0.9},
                 {"figures", {{{"box_2d", box}, {"_vector_crop", vc}, {"caption", "Fig. 1"}}}}},
                {{"number", 2},
                 {"tabels", {{{"box_2d", box}}}},
                 {"figures", {{{"box2d", box}, {"vector_crop", vc}}}},
                 {"options", {{{"bbox", box}, {"number", 1}, {"figure", {{"type", "number_line"}, {"directon", "left"}}}}}}}}}};
  const std::string json_path = path_join(dir, "exam.json");
  atomic_write_file(json_path, format_exam_document(doc));
  testing::internal::CaptureStdout();
  process_exam_json(json_path, path_join(dir, "figs"));
  const std::string out = testing::internal::GetCapturedStdout();
  const Json done = read_exam_document(json_path);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<std::string> warnings;
  for (const std::string& l : lines)
    if (l.rfind("Warning: ", 0) == 0) warnings.push_back(l);
  auto said = [](const char* key, const char* meant) {
    return std::string("key \"") + key + "\" is not one the pass reads: did you mean \"" + meant + "\"?";
  };
  ASSERT_EQ(warnings.size(), 4u) << out;
  // Question 1 is clean: its host keys are its own.
  EXPECT_EQ(lines[0].rfind("  Q1: 600 DPI PDF vector crop (", 0), 0u) << out;
  EXPECT_FALSE(done["questions"][0]["figures"][0].contains("review"));
  // The figure of question 2, without box or block, is a placeholder.
  EXPECT_EQ(warnings[0], "Warning: Check Q2 figure 0: misspelt_key: " + said("box2d", "box_2d") + "; misspelt_key: " +
                             said("vector_crop", "_vector_crop") +
                             "; placeholder: there was no picture, page image or PDF region to cut it from (or no "
                             "box of four numbers), so a placeholder outline was drawn in its place")
      << out;
  // The option's box is unread; its figure's number line is drawn all the same.
  EXPECT_EQ(warnings[1], "Warning: Check Q2 option 1: misspelt_key: " + said("bbox", "box_2d") + "; misspelt_key: " +
                             "figure's " + said("directon", "direction"))
      << out;
  const Json& review = done["questions"][1]["options"][0]["review"];
  ASSERT_EQ(review.size(), 2u);
  EXPECT_EQ(review[0]["message"], said("bbox", "box_2d"));
  EXPECT_EQ(warnings[2], "Warning: Unread key for Q2: " + said("tabels", "tables"));
  EXPECT_EQ(warnings[3], "Warning: Unread key of the document: " + said("subjects", "subject"));
  EXPECT_EQ(lines.back(), "Updated exam JSON with rendered figures successfully.");
  EXPECT_EQ(lines[lines.size() - 2], warnings[3]);
  // Nothing else of the document changes.
  EXPECT_EQ(done["questions"][1]["tabels"], doc["questions"][1]["tabels"]);
}

}  // namespace
}  // namespace ee
