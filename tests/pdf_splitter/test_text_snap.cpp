// The text-boundary snapper on small fixture pages: walls from question text,
// left tables, frames, the full-width rule, drawings, images, label absorption
// and the two fallbacks.
#include "pdf_splitter/text_snap.h"

#include "common/errors.h"
#include "common/files.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

constexpr double kPw = 595.0, kPh = 842.0;
// Most pages use this column.
constexpr double kCol0 = 30.0, kCol1 = 290.0;

// A column-relative box_2d for a rough box given in points.
std::vector<double> rough(double x0, double y0, double x1, double y1, double col0 = kCol0, double col1 = kCol1) {
  const double w = col1 - col0;
  return {y0 / kPh * 1000.0, (x0 - col0) / w * 1000.0, y1 / kPh * 1000.0, (x1 - col0) / w * 1000.0};
}

class Snap : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::make_temp_dir("text_snap"); }

  // Opens a one-page PDF of the content; the document stays open for the test.
  const PdfPage& page_of(const Content& c) {
    PdfFixture fx;
    fx.add_page(c, kPw, kPh);
    docs_.push_back(PdfDocument::open(fx.save(path_join(dir_, "p" + std::to_string(docs_.size()) + ".pdf"))));
    pages_.push_back(docs_.back().page(0));
    return pages_.back();
  }

  std::string dir_;
  std::vector<PdfDocument> docs_;
  std::vector<PdfPage> pages_;
};

// The rect of the first word with this text, as the page model reports it.
PdfRect word_rect(const PdfPage& page, const std::string& text) {
  for (const Word& w : page.words())
    if (w.text == text) return w.rect();
  ADD_FAILURE() << "no word '" << text << "' on the page";
  return {};
}

void expect_rect(const PdfRect& got, const PdfRect& want, double tol = 1e-6) {
  EXPECT_NEAR(got.x0, want.x0, tol) << "x0";
  EXPECT_NEAR(got.y0, want.y0, tol) << "y0";
  EXPECT_NEAR(got.x1, want.x1, tol) << "x1";
  EXPECT_NEAR(got.y1, want.y1, tol) << "y1";
}

TEST_F(Snap, RejectsABoxWithoutFourNumbers) {
  Content c(kPh);
  c.rect_fill(100, 300, 200, 400);
  const PdfPage& p = page_of(c);
  EXPECT_THROW(snap_box2d_to_text_boundaries(p, {100, 200, 300}, kCol0, kCol1), EngineError);
  EXPECT_THROW(snap_box2d_to_text_boundaries(p, {100, 200, 300, 400, 500}, kCol0, kCol1), EngineError);
}

// The figure's own drawings, 2.5 pt / 2 pt margins, labels next to it.
TEST_F(Snap, TightBoxAroundDrawingsWithMargins) {
  Content c(kPh);
  c.rect_stroke(60, 300, 200, 400);
  c.line(250, 300, 250, 400);  // a vertical hairline: 1 pt wide once widened
  const PdfPage& p = page_of(c);
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 280, 270, 420), kCol0, kCol1);
  expect_rect(r, {57.5, 298, 250.5 + 2.5, 402});
}

// The page of a question: the rule under the previous question, the question
// line, the figure with a label, the choice line and an underline below it.
Content question_page(bool question_line, bool choices) {
  Content c(kPh);
  c.line(40, 80, 250, 80);
  if (question_line) {
    c.text(32, 100, "3.");
    c.text(50, 100, "Which graph shows the change");
  }
  c.rect_stroke(60, 130, 250, 260);
  c.text(255, 200, "x");
  if (choices) {
    c.korean(40, 290, "①");
    c.korean(120, 290, "②");
  }
  c.line(40, 296, 100, 296);
  return c;
}

TEST_F(Snap, WallsOffQuestionTextAboveAndChoicesBelow) {
  // The rough box starts just above the bottom of the question line and ends
  // below the choices.
  const std::vector<double> box = rough(40, 96, 280, 300);

  const PdfPage& p = page_of(question_page(true, true));
  const PdfRect q = word_rect(p, "graph");
  const PdfRect one = word_rect(p, "①");
  const PdfRect x = word_rect(p, "x");
  ASSERT_LE(q.y1, 96 + 8.0);
  ASSERT_GE(one.y0, 96 + 15.0);
  // Top wall 0.5 below the question line keeps the old rule out; the choice
  // line, 15 pt or more below the rough top, makes the bottom wall 1.5 above it
  // and keeps the underline out.
  const PdfRect r = snap_box2d_to_text_boundaries(p, box, kCol0, kCol1);
  expect_rect(r, {57.5, 128, x.x1 + 2.5, 262});

  // Without the choices the underline belongs to the figure ...
  const PdfRect r2 = snap_box2d_to_text_boundaries(page_of(question_page(true, false)), box, kCol0, kCol1);
  expect_rect(r2, {37.5, 128, x.x1 + 2.5, 296.5 + 2});
  // ... and without the question line so does the old rule.
  const PdfRect r3 = snap_box2d_to_text_boundaries(page_of(question_page(false, false)), box, kCol0, kCol1);
  expect_rect(r3, {37.5, 79.5 - 2, x.x1 + 2.5, 296.5 + 2});
}

TEST_F(Snap, TopWallComesFromTextEndingAtTheRoughTop) {
  // Candidates end at most 8 pt below the rough top, or start above it and end
  // at most 15 pt below it; the lowest of them + 0.5 is the top wall. The word
  // is 15 pt type, about 20.6 pt tall, so it starts above the rough top here.
  struct Case {
    double end_below_top;
    bool walls;
  };
  for (const Case k : {Case{8.0, true}, Case{9.0, true}, Case{14.9, true}, Case{15.1, false}}) {
    Content c(kPh);
    c.line(40, 80, 250, 80);
    c.text(100, 110, "graph", 15);
    c.rect_stroke(60, 130, 250, 260);
    const PdfPage& p = page_of(c);
    const PdfRect g = word_rect(p, "graph");
    ASSERT_GT(g.height(), 16.0);
    ASSERT_LT(g.height(), 25.0);
    const PdfRect r =
        snap_box2d_to_text_boundaries(p, rough(40, g.y1 - k.end_below_top, 280, 300), kCol0, kCol1);
    EXPECT_NEAR(r.y0, k.walls ? std::max(128.0, g.y1 + 0.5) : 77.5, 1e-9) << k.end_below_top;
  }
}

TEST_F(Snap, TallWordsAreClampedUnlessProtected) {
  // A 30 pt sentence word is taken as 13 pt tall: its clamped bottom (not its
  // reported one) makes the top wall.
  Content c(kPh);
  c.text(60, 150, "graph", 30);
  c.rect_fill(60, 144, 200, 250);
  const PdfPage& p = page_of(c);
  const PdfRect g = word_rect(p, "graph");
  ASSERT_GT(g.height(), 25.0);
  const double cy = (g.y0 + g.y1) / 2;
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 140, 250, 260), kCol0, kCol1);
  EXPECT_NEAR(r.y0, cy + 6.5 + 0.5, 1e-9);
  EXPECT_NEAR(r.y1, 252, 1e-9);

  // A 30 pt "(L)" is a label and keeps its full height when absorbed.
  Content c2(kPh);
  c2.rect_fill(60, 300, 200, 400);
  c2.text(205, 320, "(L)", 30);
  const PdfPage& p2 = page_of(c2);
  const PdfRect l = word_rect(p2, "(L)");
  ASSERT_GT(l.height(), 25.0);
  ASSERT_LT(l.y0, 298.0);
  const PdfRect r2 = snap_box2d_to_text_boundaries(p2, rough(50, 290, 270, 410), kCol0, kCol1);
  expect_rect(r2, {57.5, l.y0 - 2.0, l.x1 + 2.5, 402});
}

// A question number at the column's left edge below the figure carries the
// stem flag and walls the figure off even inside the rough box; further right
// the same word is plain question text and does not.
TEST_F(Snap, QuestionNumbersNearTheLeftEdgeMakeStemWalls) {
  struct Case {
    std::string text;
    double x;
    bool walls;
  };
  const Case cases[] = {
      {"4.", 32, true},   {"012", 32, true}, {"0.5", 32, true}, {"12.5", 32, true},
      {"7", 32, false},   // no question number, and a protected label
      {"01", 32, false},  // not the question-number pattern; no-go without the stem flag
      {"4.", 100, false},
  };
  for (const Case& k : cases) {
    Content c(kPh);
    c.rect_fill(70, 300, 250, 380);
    c.text(k.x, 400.75, k.text);
    c.line(70, 395, 250, 395);
    const PdfPage& p = page_of(c);
    const PdfRect w = word_rect(p, k.text);
    // The rough bottom lies 9 pt below the word's top: "above or below the
    // rough box" for a question number, but not 8 pt below it.
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(30, 290, 260, w.y0 + 9), kCol0, kCol1);
    if (k.walls) {
      EXPECT_NEAR(r.y1, 382, 1e-9) << k.text << " at " << k.x;
    } else {
      EXPECT_NEAR(r.y1, 395.5 + 2, 1e-9) << k.text << " at " << k.x;
    }
  }
}

TEST_F(Snap, QuestionMarkAtopAFlowChartIsPartOfTheFigure) {
  for (const bool two_below : {true, false}) {
    Content c(kPh);
    c.rect_stroke(60, 255, 200, 285);
    c.text(100, 302, "next?");
    c.rect_stroke(60, 310, 200, 340);
    if (two_below) c.rect_stroke(60, 350, 200, 380);
    const PdfPage& p = page_of(c);
    const PdfRect q = word_rect(p, "next?");
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 240, 260, 400), kCol0, kCol1);
    if (two_below) {
      expect_rect(r, {57.5, 253, 202.5, 382});
    } else {
      // One box below: the question mark ends the figure.
      expect_rect(r, {57.5, 253, 202.5, 287});
      EXPECT_LT(r.y1, q.y0);
    }
  }
}

TEST_F(Snap, StemWordsLeftOfTheFigureMakeNoBottomWall) {
  // A choice mark whose right edge is at most 8 pt right of the rough left
  // edge and that starts more than 5 pt above the rough bottom is passed over;
  // 9 pt right of it, it walls the figure off.
  for (const double right_of_rough_left : {8.0, 9.0}) {
    Content c(kPh);
    c.rect_fill(80, 300, 200, 350);
    c.korean(32, 380, "①");
    c.line(80, 395, 200, 395);
    const PdfPage& p = page_of(c);
    const PdfRect one = word_rect(p, "①");
    const PdfRect r =
        snap_box2d_to_text_boundaries(p, rough(one.x1 - right_of_rough_left, 290, 260, 410), kCol0, kCol1);
    EXPECT_NEAR(r.y1, right_of_rough_left <= 8.0 ? 395.5 + 2 : 352, 1e-9) << right_of_rough_left;
  }
}

TEST_F(Snap, ProseLeftOfTheFigureSetsTheLeftWall) {
  struct Case {
    std::string text;
    bool korean;
    bool unified;
    bool walls;
  };
  const Case cases[] = {
      {"graph", false, false, true},
      {"graph", false, true, false},  // a unified table figure ignores words on the left
      {"를", true, false, false},      // one character close to the figure: passed over
  };
  for (const Case& k : cases) {
    Content c(kPh);
    if (k.korean) {
      c.korean(52, 340, k.text);
    } else {
      c.text(35, 340, k.text);
    }
    c.rect_fill(63, 300, 200, 400);
    const PdfPage& p = page_of(c);
    const PdfRect w = word_rect(p, k.text);
    ASSERT_LT(w.x1, 63.0) << k.text;
    const PdfRect r =
        snap_box2d_to_text_boundaries(p, rough(70, 290, 260, 410), kCol0, kCol1, k.unified);
    if (k.walls) {
      EXPECT_NEAR(r.x0, w.x1 + 2.0, 1e-9) << k.text;
    } else {
      EXPECT_NEAR(r.x0, 60.5, 1e-9) << k.text << " unified " << k.unified;
    }
  }
}

TEST_F(Snap, TableLeftOfTheFigureSetsTheHardLimit) {
  struct Case {
    const char* why;
    int h_rules;
    int v_rules;
    bool unified;
    double x0;
  };
  const Case cases[] = {
      {"no table: the cell value is a label of the figure", 0, 0, false, 109.5},
      {"two horizontal rules", 2, 0, false, 127.5},
      {"one horizontal and one vertical rule", 1, 1, false, 127.5},
      {"one horizontal rule", 1, 0, false, 32.5},
      {"vertical rules alone", 0, 2, false, 67.0},  // the rule at x 70, widened, - 2.5
      {"a unified table figure", 2, 0, true, 32.5},
  };
  for (const Case& k : cases) {
    Content c(kPh);
    for (int i = 0; i < k.h_rules; ++i) c.line(35, 310 + 30 * i, 110, 310 + 30 * i);
    for (int i = 0; i < k.v_rules; ++i) c.line(110 - 40 * i, 300, 110 - 40 * i, 350);
    c.text(112, 330, "5");  // a table cell value right beside the figure
    c.rect_fill(130, 300, 250, 400);
    const PdfPage& p = page_of(c);
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(105, 290, 270, 410), kCol0, kCol1, k.unified);
    EXPECT_NEAR(r.x0, k.x0, 1e-9) << k.why;
    EXPECT_NEAR(r.x1, 252.5, 1e-9) << k.why;
  }
}

TEST_F(Snap, WordsLeftOfTheFigureAddTwoPointsEvenWhenTheTableEdgeWins) {
  // The table's hard limit (114) lies right of the cell text, yet the word
  // still puts the wall 2 pt further right.
  for (const bool word : {false, true}) {
    Content c(kPh);
    c.line(35, 310, 110, 310);
    c.line(35, 340, 110, 340);
    if (word) c.text(35, 328, "graph");
    c.rect_fill(116.5, 300, 250, 400);
    const PdfRect r = snap_box2d_to_text_boundaries(page_of(c), rough(105, 290, 270, 410), kCol0, kCol1);
    EXPECT_NEAR(r.x0, word ? 116.0 : 114.0, 1e-9) << word;
  }
}

TEST_F(Snap, DrawingsLeftOfTheHardLimitAreNotCollected) {
  // A 12 pt tick (too short for a table rule) starting 1.2 pt left of the hard
  // limit: inside the walls' 1.5 pt tolerance, but more than 1 pt past the limit.
  Content c(kPh);
  c.line(35, 310, 110, 310);
  c.line(35, 340, 110, 340);
  c.line(112.8, 320, 124.8, 320);
  c.rect_fill(130, 300, 250, 400);
  const PdfRect r = snap_box2d_to_text_boundaries(page_of(c), rough(105, 290, 270, 410), kCol0, kCol1);
  expect_rect(r, {127.5, 298, 252.5, 402});
}

TEST_F(Snap, FrameAroundTheFigureKeepsTheBoxInside) {
  Content c(kPh);
  c.rect_stroke(40, 250, 280, 450);  // the frame
  c.rect_fill(44, 254, 150, 350);
  const PdfPage& p = page_of(c);
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 260, 270, 440), kCol0, kCol1);
  expect_rect(r, {43, 253, 152.5, 352});

  // Without the frame the margins reach past it.
  Content c2(kPh);
  c2.rect_fill(44, 254, 150, 350);
  const PdfRect r2 = snap_box2d_to_text_boundaries(page_of(c2), rough(50, 260, 270, 440), kCol0, kCol1);
  expect_rect(r2, {41.5, 252, 152.5, 352});
}

// Frames on real papers are drawn as four separate lines, the top one often
// broken by a title ("<보기>"). Closed, they keep the walls inside as a drawn
// rectangle does; with a side missing they are only lines.
TEST_F(Snap, FrameOfFourLinesKeepsTheBoxInside) {
  struct Case {
    const char* why;
    bool right_side;
    bool broken_top;
    bool rounded;  // sides stop 4 pt short of the corners
    bool frames;
  };
  const Case cases[] = {
      {"four lines", true, false, false, true},
      {"top line broken by a title", true, true, false, true},
      {"sides stopping short of rounded corners", true, false, true, true},
      {"a side missing", false, false, false, false},
  };
  for (const Case& k : cases) {
    Content c(kPh);
    const double inset = k.rounded ? 4.0 : 0.0;
    if (k.broken_top) {
      c.line(40, 250, 130, 250);
      c.line(190, 250, 280, 250);
    } else {
      c.line(40, 250, 280, 250);
    }
    c.line(40, 450, 280, 450);
    c.line(40, 250 + inset, 40, 450 - inset);
    if (k.right_side) c.line(280, 250 + inset, 280, 450 - inset);
    c.rect_fill(44, 254, 150, 350);
    const PdfRect r = snap_box2d_to_text_boundaries(page_of(c), rough(50, 260, 270, 440), kCol0, kCol1);
    if (k.frames) {
      SCOPED_TRACE(k.why);
      expect_rect(r, {43, 253, 152.5, 352});
    } else {
      // The lines are collected as part of the figure.
      EXPECT_LT(r.x0, 40.0) << k.why;
      EXPECT_LT(r.y0, 250.0) << k.why;
    }
  }
}

// A loose rough box reaching past the sides of the frame its figure stands in
// is still framed by it: the frame holds the box's centre and three quarters
// of it, and more than the box. A rough box around a framed box holding most
// of the frame takes the frame as the item's own border.
TEST_F(Snap, AFrameHoldingMostOfALooseBoxFramesItsFigure) {
  auto framed_page = [&](bool beyond) {
    Content c(kPh);
    c.line(60, 250, 240, 250).line(60, 450, 240, 450).line(60, 250, 60, 450).line(240, 250, 240, 450);
    c.rect_fill(80, 300, 220, 360);
    if (beyond) c.rect_fill(250, 300, 256, 360);  // outside the frame
    return c;
  };
  // 30 pt past both sides, over the figure's height.
  const PdfRect framed =
      snap_box2d_to_text_boundaries(page_of(framed_page(true)), rough(30, 290, 270, 370, 0, 260), 0, 260);
  expect_rect(framed, {77.5, 298, 222.5, 362});
  // Around the whole frame: its lines are the item's.
  const PdfRect whole =
      snap_box2d_to_text_boundaries(page_of(framed_page(false)), rough(45, 240, 248, 460, 0, 260), 0, 260);
  expect_rect(whole, {57, 247.5, 243, 452.5});
}

TEST_F(Snap, ColumnWideRulesFramesAndDividersAreNotTheFigure) {
  struct Case {
    const char* why;
    double x0, y0, x1, y1;
    bool stroke_rect;
    double want_y1;
  };
  const Case cases[] = {
      {"column-wide rule", 30, 420, 290, 420, false, 402},
      {"short rule", 60, 420, 200, 420, false, 422.5},
      {"page-tall column divider", 288, 40, 288, 800, false, 402},
      {"column-wide frame", 30, 300, 288, 440, true, 402},
      {"frame narrower than the column", 60, 300, 250, 440, true, 442},
  };
  for (const Case& k : cases) {
    Content c(kPh);
    c.rect_fill(100, 300, 200, 400);
    if (k.stroke_rect) {
      c.rect_stroke(k.x0, k.y0, k.x1, k.y1);
    } else {
      c.line(k.x0, k.y0, k.x1, k.y1);
    }
    const PdfPage& p = page_of(c);
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 280, 290, 430), kCol0, kCol1);
    EXPECT_NEAR(r.y1, k.want_y1, 1e-9) << k.why;
  }
}

TEST_F(Snap, PlacedImagesAreCollected) {
  Content c(kPh);
  c.image(100, 300, 200, 380);
  const PdfPage& p = page_of(c);
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(80, 280, 260, 420), kCol0, kCol1);
  expect_rect(r, {97.5, 298, 202.5, 382});
}

// A picture is the figure when a real part of it lies inside the rough box; a
// picture beside the box, touching it only at its edge, is a neighbour.
TEST_F(Snap, PicturesAreCollectedByTheirShareOfTheRoughBox) {
  struct Case {
    const char* why;
    double other_x0;  // the second picture spans other_x0 .. other_x0 + 100
    double want_x1;
  };
  const Case cases[] = {
      {"a neighbour a tenth inside the box", 150, 142.5},
      {"a neighbour a third inside the box", 127, 229.5},
  };
  for (const Case& k : cases) {
    Content c(kPh);
    c.image(60, 300, 140, 380);
    c.image(k.other_x0, 300, k.other_x0 + 100, 380);
    const PdfRect r = snap_box2d_to_text_boundaries(page_of(c), rough(50, 290, 160, 390), kCol0, kCol1);
    EXPECT_NEAR(r.x1, k.want_x1, 1e-9) << k.why;
  }
}

// A picture mostly inside the rough box is the figure, whole: a wall that a
// stem line standing across its top row puts through it does not cut it, and
// its caption just below joins it.
TEST_F(Snap, PictureMostlyInsideTheRoughBoxIsKeptWholeAcrossAWall) {
  Content c(kPh);
  c.text(40, 300, "Look at the picture", 10);  // ends 2 pt below the picture's top
  c.image(130, 297, 250, 380);
  c.korean(180, 393, "(가)");
  const PdfPage& p = page_of(c);
  const PdfRect look = word_rect(p, "Look");
  const PdfRect tag = word_rect(p, "(가)");
  ASSERT_GT(look.y1, 297.5);
  ASSERT_LT(look.y1, 310.0);
  // The rough box starts below the stem line: the line makes the top wall.
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(140, 305, 240, 375), kCol0, kCol1);
  expect_rect(r, {127.5, 295, 252.5, tag.y1 + 2.0});
}

// The table limit is mirrored: a table standing right of the figure stops
// the figure 4 pt short of its first rule, unless figure and table are one.
TEST_F(Snap, TableRightOfTheFigureSetsTheHardLimit) {
  for (const bool unified : {false, true}) {
    Content c(kPh);
    c.rect_fill(60, 300, 170, 400);
    c.line(200, 310, 280, 310);
    c.line(200, 340, 280, 340);
    c.text(210, 330, "5");
    const PdfRect r = snap_box2d_to_text_boundaries(page_of(c), rough(50, 290, 210, 410), kCol0, kCol1, unified);
    EXPECT_NEAR(r.x1, unified ? 282.5 : 172.5, 1e-9) << unified;
  }
}

// Drawings are collected when they come within 35 pt above or below the
// rough box, not further.
TEST_F(Snap, DrawingsAreCollectedWithinAVerticalReach) {
  for (const double below : {30.0, 40.0}) {
    Content c(kPh);
    c.rect_fill(60, 300, 200, 360);
    c.rect_fill(80, 370 + below, 100, 375 + below);
    const PdfRect r = snap_box2d_to_text_boundaries(page_of(c), rough(50, 290, 260, 370), kCol0, kCol1);
    EXPECT_NEAR(r.y1, below <= 35.0 ? 377 + below : 362, 1e-9) << below;
  }
}

// The examples box's marker walls a figure off as a word of its own, never
// inside another word.
TEST_F(Snap, TheExamplesMarkerIsAWordOfItsOwn) {
  struct Case {
    std::string text;
    bool walls;
  };
  for (const Case& k : {Case{"<보기>", true}, Case{"보기에서", true}, Case{"겉보기", false}}) {
    Content c(kPh);
    c.rect_fill(60, 300, 200, 380);
    c.korean(210, 350, k.text);
    const PdfPage& p = page_of(c);
    const PdfRect w = word_rect(p, k.text);
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 290, 260, 390), kCol0, kCol1);
    EXPECT_NEAR(r.y1, k.walls ? w.y0 - 1.5 : 382, 1e-9) << k.text;
  }
}

// A table grid of four rows and three columns with question text above and
// below; its cells hold words that are question text anywhere else.
Content table_page() {
  Content c(kPh);
  c.text(32, 280, "3.").text(50, 280, "Which row is right?");
  for (double y = 300; y <= 380; y += 20) c.line(60, y, 240, y);
  for (double x = 60; x <= 240; x += 60) c.line(x, 300, x, 380);
  c.text(70, 314, "name").text(130, 314, "rate").text(190, 314, "mass");
  c.text(70, 334, "none").text(130, 334, "?").text(190, 334, "2");
  c.text(70, 354, "some").text(130, 354, "3").text(190, 354, "?");
  c.text(70, 374, "all").text(130, 374, "7").text(190, 374, "9");
  c.text(50, 405, "choose the right row");
  return c;
}

TEST_F(Snap, ATableIsTakenWholeFromARoughBoxInsideIt) {
  const PdfPage& p = page_of(table_page());
  const PdfRect q = word_rect(p, "right?");
  // Loose, inside it and shifted down: the whole grid, clear of the text.
  for (const PdfRect& g : {PdfRect(45, 290, 255, 392), PdfRect(80, 325, 220, 355), PdfRect(70, 318, 250, 398)}) {
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(g.x0, g.y0, g.x1, g.y1), kCol0, kCol1, true);
    // The grid's rules are hairlines, 1 pt across once widened.
    expect_rect(r, {57, std::max(q.y1 + 0.5, 297.5), 243, 382.5});
  }
  // As a figure, the cells' words are question text that walls it off.
  const PdfRect fig = snap_box2d_to_text_boundaries(p, rough(80, 325, 220, 355), kCol0, kCol1, false);
  EXPECT_LT(fig.y1, 370.0);
}

// A table ruled only above and under its header and at its bottom: its body
// rows between those rules are the table's, and so is the row of an unruled
// body that follows the header in its columns; the line of text after it is
// not.
TEST_F(Snap, ATableRuledOnlyAcrossTakesItsBodyRows) {
  for (const bool bottom_rule : {true, false}) {
    Content c(kPh);
    c.line(60, 300, 240, 300).line(60, 318, 240, 318);
    c.text(70, 312, "Region").text(140, 312, "2019").text(200, 312, "2020");
    for (int i = 0; i < 5; ++i) {
      const double y = 332 + 15 * i;
      c.text(70, y, i == 4 ? "Total" : "Town").text(140, y, "1.2").text(200, y, "3.4");
    }
    if (bottom_rule) c.line(60, 397, 240, 397);
    c.text(60, 425, "The table shows the rates of growth");
    const PdfPage& p = page_of(c);
    const PdfRect total = word_rect(p, "Total");
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(70, 302, 230, 345), kCol0, kCol1, true);
    SCOPED_TRACE(bottom_rule ? "closed by a rule" : "unruled body");
    EXPECT_NEAR(r.y1, bottom_rule ? 397.5 + 2.0 : total.y1 + 2.0, 1e-9);
    EXPECT_LT(r.y1, word_rect(p, "table").y0);
  }
}

// The unit line above a table and its legend below are its labels; the
// title of the next table is not.
// A footnote line of the stem set right under a table ("* real rate =
// ..."): with the margin its crop adds below (the table pass's 2 pt), the
// crop stops short of the footnote's first row of ink, and keeps the whole
// table; the same holds of a neighbour's rule beside the table. Without a
// crop margin the box is the table with its own margins.
TEST_F(Snap, ACropsMarginStopsShortOfAFootnoteUnderTheTable) {
  Content c(kPh);
  for (double y = 300; y <= 360; y += 20) c.line(60, y, 240, y);
  for (double x = 60; x <= 240; x += 90) c.line(x, 300, x, 360);
  c.text(70, 314, "A").text(160, 314, "10");
  c.text(70, 334, "B").text(160, 334, "20");
  c.text(70, 354, "C").text(160, 354, "30");
  c.text(64, 371.5, "* real rate = nominal rate - inflation", 7);
  c.line(244, 300, 244, 360);  // a neighbour's rule 4 pt right of the table
  const PdfPage& p = page_of(c);
  const PdfRect note = word_rect(p, "real");
  ASSERT_GT(note.y0, 363.0);  // 3 pt or more under the last rule
  ASSERT_LT(note.y0, 364.5);
  for (const double margin : {0.0, 2.0}) {
    const PdfRect r = snap_rect_to_text_boundaries(
        p, PdfRect(70, 305, 230, 355), kCol0, kCol1,
        SnapItem{.is_unified_table_figure = true, .crop_margin_pt = margin});
    SCOPED_TRACE(margin);
    EXPECT_TRUE(r.contains(PdfRect(59.5, 299.5, 240.5, 360.5)));
    EXPECT_LE(r.y1 + margin, note.y0 - 1.0 + 1e-9);
    EXPECT_LE(r.x1 + margin, 243.5);
    if (margin == 0.0) expect_rect(r, {57, 297.5, 243, 362.5});
  }
}

TEST_F(Snap, ATablesUnitAndLegendLinesAreItsOwn) {
  Content c(kPh);
  c.text(180, 294, "(unit : %)");
  for (double y = 300; y <= 360; y += 20) c.line(60, y, 240, y);
  for (double x = 60; x <= 240; x += 90) c.line(x, 300, x, 360);
  c.text(70, 314, "A").text(160, 314, "10");
  c.text(70, 334, "B").text(160, 334, "20");
  c.text(70, 354, "C").text(160, 354, "30");
  c.text(150, 371, "(o: yes, x: no)");
  c.text(60, 384, "<Table 2>");
  for (double y = 392; y <= 432; y += 20) c.line(60, y, 240, y);
  const PdfPage& p = page_of(c);
  const PdfRect unit = word_rect(p, "(unit");
  const PdfRect legend = word_rect(p, "(o:");
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(70, 305, 230, 355), kCol0, kCol1, true);
  EXPECT_NEAR(r.y0, unit.y0 - 2.0, 1e-9);
  EXPECT_NEAR(r.y1, legend.y1 + 2.0, 1e-9);
}

// No item crosses a rule that runs across both columns (under the page
// header), a column divider, or reaches far past the column's justified
// text into the page margin (a side tab).
TEST_F(Snap, RulesAcrossThePageDividersAndTheMarginBoundTheBox) {
  Content c(kPh);
  c.rect_fill(40, 230, 45, 236);    // a mark of the page header
  c.line(30, 240, 560, 240);        // the rule under the header
  c.line(300, 100, 300, 800);       // the column divider
  // Justified text: every line of the column ends at the same place.
  for (int i = 0; i < 6; ++i) c.text(40, 500 + 14 * i, "words set along the line of the column", 10);
  c.rect_fill(60, 250, 200, 320);   // the figure
  c.rect_fill(285, 255, 291, 300);  // a side tab in the margin past the text
  c.rect_fill(302, 260, 308, 300);  // the other column's drawing, across the divider
  const PdfPage& p = page_of(c);
  const PdfRect end = word_rect(p, "column");
  ASSERT_GT(end.x1, 200.0);
  ASSERT_LT(end.x1 + 8.0, 285.0);
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 228, 290, 330), kCol0, 320);
  expect_rect(r, {57.5, 248, 202.5, 322});
}

// A word that reads as a label alone ("B", "수") is a word of the sentence it
// stands in: it is not absorbed.
TEST_F(Snap, LabelsInALineOfTextAreNotAbsorbed) {
  for (const bool alone : {true, false}) {
    Content c(kPh);
    c.rect_fill(60, 300, 200, 360);
    if (alone) {
      c.text(205, 330, "B");
    } else {
      c.text(205, 330, "B").text(214, 330, "agglutinin");
    }
    const PdfPage& p = page_of(c);
    const PdfRect b = word_rect(p, "B");
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 290, 210, 370), kCol0, kCol1);
    EXPECT_NEAR(r.x1, alone ? b.x1 + 2.5 : 202.5, 1e-9) << alone;
  }
}

// The box's margins stop short of a drawing that is not the figure's (a
// column-wide rule right under it, a neighbour's rule).
TEST_F(Snap, MarginsStopShortOfWhatIsNotTheFigure) {
  for (const double gap : {1.0, 4.0}) {
    Content c(kPh);
    c.rect_fill(60, 300, 200, 360);
    c.line(30, 360 + gap, 290, 360 + gap);  // column-wide: never collected
    const PdfRect r = snap_box2d_to_text_boundaries(page_of(c), rough(50, 290, 260, 370), kCol0, kCol1);
    EXPECT_NEAR(r.y1, gap < 2.5 ? 360 + gap - 0.5 : 362, 1e-9) << gap;
  }
}

// Two tables one under the other: the lower one's crop holds none of the
// upper one's rules, even where its rough box reaches over them.
TEST_F(Snap, ANeighbouringTablesRulesAreNotTheTables) {
  Content c(kPh);
  for (double y = 300; y <= 340; y += 20) c.line(60, y, 240, y);
  for (double x = 60; x <= 240; x += 90) c.line(x, 300, x, 340);
  c.text(70, 314, "A").text(160, 314, "1").text(70, 334, "B").text(160, 334, "2");
  for (double y = 352; y <= 392; y += 20) c.line(60, y, 240, y);
  for (double x = 60; x <= 240; x += 90) c.line(x, 352, x, 392);
  c.text(70, 366, "C").text(160, 366, "3").text(70, 386, "D").text(160, 386, "4");
  const PdfPage& p = page_of(c);
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(45, 338, 255, 400), kCol0, kCol1, true);
  EXPECT_GT(r.y0, 340.5);
  EXPECT_NEAR(r.y1, 392.5 + 2.0, 1e-9);
  // The same with the upper table as another item of the question, its box
  // holding most of its rules but less of its bottom rule than this box does.
  const PdfRect with_upper = snap_rect_to_text_boundaries(
      p, PdfRect(45, 338, 255, 400), kCol0, kCol1,
      SnapItem{.is_unified_table_figure = true, .other_items = {PdfRect(20, 295, 200, 341)}});
  EXPECT_GT(with_upper.y0, 340.5);
  EXPECT_NEAR(with_upper.y1, 392.5 + 2.0, 1e-9);
}

// A picture's caption or unit line in brackets stands with it, as a table's.
TEST_F(Snap, APicturesBracketedCaptionIsItsOwn) {
  Content c(kPh);
  c.text(60, 298, "<Data 1>");
  c.image(60, 302, 240, 380);
  c.text(60, 400, "The data shows");
  const PdfPage& p = page_of(c);
  const PdfRect cap = word_rect(p, "<Data");
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(55, 300, 245, 385), kCol0, kCol1);
  EXPECT_NEAR(r.y0, cap.y0 - 2.0, 1e-9);
  EXPECT_NEAR(r.y1, 382, 1e-9);
}

// An item of unknown kind (the crop command's) is snapped as a table when
// its rough box is a ruled grid's, and as a figure otherwise.
TEST_F(Snap, AnItemOfUnknownKindIsATableWhenTheBoxIsATables) {
  const PdfPage& p = page_of(table_page());
  const PdfRect q = word_rect(p, "right?");
  const SnapItem unknown{.detect_table = true};
  const PdfRect t = snap_box2d_to_text_boundaries(p, rough(80, 318, 230, 372), kCol0, kCol1, unknown);
  expect_rect(t, {57, std::max(q.y1 + 0.5, 297.5), 243, 382.5});
  // A figure with a small grid inside it is still a figure.
  Content c(kPh);
  c.rect_fill(60, 300, 180, 400);
  for (double y = 310; y <= 330; y += 10) c.line(70, y, 100, y);
  const PdfRect fig = snap_box2d_to_text_boundaries(page_of(c), rough(50, 290, 190, 410), kCol0, kCol1, unknown);
  expect_rect(fig, {57.5, 298, 182.5, 402});
}

// A figure and a table of one question side by side: a table's rough box
// that takes in most of the figure's picture crops the table alone once it
// knows the figure's box, and the figure's crop holds no rule of the table
// whatever its own box reaches over.
TEST_F(Snap, AnItemKeepsOutWhatTheQuestionsOtherItemsHold) {
  Content c(kPh);
  c.image(60, 300, 150, 380);
  for (double y = 300; y <= 380; y += 20) c.line(160, y, 260, y);
  for (double x = 160; x <= 260; x += 50) c.line(x, 300, x, 380);
  const PdfPage& p = page_of(c);
  const PdfRect figure_box(55, 295, 155, 385), table_box(90, 295, 265, 385);
  auto snap = [&](const PdfRect& box, bool table, std::vector<PdfRect> others) {
    return snap_rect_to_text_boundaries(p, box, kCol0, kCol1,
                                        SnapItem{.is_unified_table_figure = table, .other_items = std::move(others)});
  };
  // Alone, the table's box takes the picture in with the table.
  EXPECT_NEAR(snap(table_box, true, {}).x0, 57.5, 1e-9);
  expect_rect(snap(table_box, true, {figure_box}), {157, 297.5, 263, 382.5});
  // The figure's box reaching into the table: the table's rules stay out.
  expect_rect(snap(PdfRect(55, 295, 215, 385), false, {table_box}), {57.5, 298, 152.5, 382});
}

// Five answer options on one line under a frame, as a row of text options is
// set: "① ㄱ  ② ㄴ  ③ ㄱ, ㄷ  ④ ㄴ, ㄷ  ⑤ ㄱ, ㄴ, ㄷ".
Content option_row_page() {
  Content c(kPh);
  c.rect_stroke(40, 300, 280, 380);
  c.korean(50, 340, "ㄱ. 첫째 보기의 문장이다.", 10);
  const char* options[] = {"① ㄱ", "② ㄴ", "③ ㄱ, ㄷ", "④ ㄴ, ㄷ", "⑤ ㄱ, ㄴ, ㄷ"};
  const double xs[] = {40, 85, 130, 180, 230};
  for (int k = 0; k < 5; ++k) c.korean(xs[k], 400, options[k], 10);
  return c;
}

// The words of an option's text: the words of its line between its mark and
// the next one.
PdfRect option_words(const PdfPage& page, const PdfRect& own, const std::optional<PdfRect>& next) {
  std::optional<PdfRect> u;
  for (const Word& w : page.words()) {
    const PdfRect r = w.rect();
    if (r.y0 > own.y1 || r.y1 < own.y0 || r.x0 < own.x1 || (next && r.x1 > next->x0)) continue;
    u = u ? PdfRect(std::min(u->x0, r.x0), std::min(u->y0, r.y0), std::max(u->x1, r.x1), std::max(u->y1, r.y1)) : r;
  }
  EXPECT_TRUE(u.has_value());
  return u.value_or(PdfRect());
}

// An answer option is what stands in its cell of the options' grid: right of
// its own choice mark, left of the next mark, on its line. Whatever the rough
// box does (shifted down by half a line, which put the top wall at the
// marks' line and gave a blank crop; reaching over the next mark; taking in
// its own mark; cut short), the option's words are held whole, and with the
// crop's margin of 2 pt the crop holds no mark.
TEST_F(Snap, AnAnswerOptionIsWhatStandsInItsCell) {
  const PdfPage& p = page_of(option_row_page());
  const char* marks[] = {"①", "②", "③", "④", "⑤"};
  std::vector<PdfRect> mark;
  for (const char* m : marks) mark.push_back(word_rect(p, m));
  ASSERT_GT(mark[1].x0, mark[0].x1);
  const double line_h = mark[0].height();
  struct Case {
    const char* why;
    int k;                      // 0-based option
    double dx0, dy0, dx1, dy1;  // the rough box: the option's words moved by these
  };
  const Case cases[] = {
      {"tight", 0, 0, 0, 0, 0},
      {"shifted down by half a line", 0, 0, 0.5, 0, 0.5},
      {"shifted down by half a line", 2, 0, 0.5, 0, 0.5},
      {"shifted up by half a line", 1, 0, -0.5, 0, -0.5},
      {"reaching over the next mark", 3, 0, 0, 20, 0},
      {"taking in its own mark", 4, -14, 0, 0, 0},
      {"cut short", 4, 8, 0.2, -8, -0.2},
  };
  constexpr double kMargin = 2.0;
  for (const Case& c : cases) {
    const std::optional<PdfRect> next = c.k + 1 < 5 ? std::optional<PdfRect>(mark[c.k + 1]) : std::nullopt;
    const PdfRect words = option_words(p, mark[c.k], next);
    const PdfRect box(words.x0 + c.dx0, words.y0 + c.dy0 * line_h, words.x1 + c.dx1, words.y1 + c.dy1 * line_h);
    const PdfRect r = snap_rect_to_text_boundaries(p, box, kCol0, kCol1,
                                                   SnapItem{.is_option = true, .crop_margin_pt = kMargin});
    const std::string why = std::string(marks[c.k]) + " " + c.why;
    EXPECT_TRUE(r.contains(words)) << why << ": " << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
    EXPECT_GE(r.x0 - kMargin, mark[c.k].x1) << why;
    if (next) {
      EXPECT_LE(r.x1 + kMargin, next->x0) << why;
    }
    // Nothing of the frame above.
    EXPECT_GE(r.y0, 380.0) << why;
  }
}

// Picture options in two columns of three rows under a heading shared by the
// first row ("1s 2s 2p" over the orbital boxes): each option holds its
// pictures and nothing of the heading, of the row below or of the marks
// beside it, though the heading ends 1 pt above the pictures and the
// figure's own snap, keeping its pictures whole, took a line of it in.
TEST_F(Snap, PictureOptionsHoldNothingOfTheirHeadingOrNeighbours) {
  Content c(kPh);
  constexpr double kRow0 = 320, kRowStep = 24, kPicH = 20;
  c.text(66, kRow0 - 3.5, "1s     2s     2p", 9);
  c.text(166, kRow0 - 3.5, "1s     2s     2p", 9);
  const char* marks[] = {"①", "②", "③", "④", "⑤"};
  for (int k = 0; k < 5; ++k) {
    const double x = k % 2 == 0 ? 50 : 150, y = kRow0 + (k / 2) * kRowStep;
    c.korean(x, y + 14, marks[k], 10);
    c.image(x + 14, y, x + 34, y + kPicH);
    c.image(x + 40, y, x + 90, y + kPicH);
  }
  const PdfPage& p = page_of(c);
  const PdfRect heading = word_rect(p, "1s");
  ASSERT_LT(heading.y1, kRow0);
  ASSERT_GT(heading.y1, kRow0 - 2.0);
  constexpr double kMargin = 2.0;
  for (int k = 0; k < 5; ++k) {
    const double x = k % 2 == 0 ? 50 : 150, y = kRow0 + (k / 2) * kRowStep;
    const PdfRect pictures(x + 14, y, x + 90, y + kPicH);
    for (const double shift : {-0.12, 0.0, 0.12}) {
      const PdfRect box(pictures.x0 + shift * 76, pictures.y0 + shift * kPicH, pictures.x1 + shift * 76,
                        pictures.y1 + shift * kPicH);
      const PdfRect r = snap_rect_to_text_boundaries(p, box, kCol0, kCol1,
                                                     SnapItem{.is_option = true, .crop_margin_pt = kMargin});
      const std::string why = std::string(marks[k]) + " shifted by " + std::to_string(shift);
      EXPECT_TRUE(r.contains(pictures)) << why;
      if (k < 2) {
        EXPECT_GE(r.y0, heading.y1) << why;
      }
      if (k < 3) {
        EXPECT_LE(r.y1 + kMargin, y + kRowStep) << why;
      }
      EXPECT_GE(r.x0 - kMargin, word_rect(p, marks[k]).x1) << why;
      if (k % 2 == 0 && k + 1 < 5) {
        EXPECT_LE(r.x1 + kMargin, word_rect(p, marks[k + 1]).x0) << why;
      }
    }
  }
  // As a figure, the first option's pictures are kept whole with their
  // margins, and the margin reaches over the heading's last line.
  const PdfRect fig = snap_rect_to_text_boundaries(p, PdfRect(64, kRow0, 140, kRow0 + kPicH), kCol0, kCol1, SnapItem{});
  EXPECT_LT(fig.y0, heading.y1);
}

// The last row of a question's options, with the next question's stem and
// its own first options close below: the next question's marks make no row of
// these options, so option 5 holds nothing of that stem, though its words
// stand under option 5's cell.
TEST_F(Snap, TheNextQuestionsOptionsAreNoRowOfTheseOptions) {
  Content c(kPh);
  const char* rows[] = {"① 12     ② 24", "③ 36     ④ 48", "⑤ 60"};
  for (int k = 0; k < 3; ++k) c.korean(50, 360 + 18 * k, rows[k], 10);
  c.korean(50, 418, "6. 다음   값은 얼마인가?", 10);
  c.korean(50, 442, "① 1     ② 2     ③ 3", 10);
  const PdfPage& p = page_of(c);
  const PdfRect five = word_rect(p, "60");
  const PdfRect stem = word_rect(p, "다음");
  ASSERT_GT(stem.x0, word_rect(p, "⑤").x1);  // under option 5's cell
  ASSERT_LT(stem.x0, five.x1);
  const PdfRect r = snap_rect_to_text_boundaries(p, PdfRect(five.x0 - 1, five.y0 - 1, five.x1 + 1, five.y1 + 1),
                                                 kCol0, kCol1, SnapItem{.is_option = true, .crop_margin_pt = 2.0});
  EXPECT_TRUE(r.contains(five));
  EXPECT_LE(r.y1 + 2.0, stem.y0);
}

// Options set as the rows of a table ("① O X O" under a header row), its
// column rules running down the whole table: an option holds its row's
// words and nothing of the rows above and below.
TEST_F(Snap, OptionsThatAreTheRowsOfATableHoldTheirRowAlone) {
  Content c(kPh);
  constexpr double kTop = 300, kRow = 18;
  for (int k = 0; k <= 6; ++k) c.line(40, kTop + k * kRow, 200, kTop + k * kRow, 0.5);
  for (const double x : {40.0, 80.0, 120.0, 160.0, 200.0}) c.line(x, kTop, x, kTop + 6 * kRow, 0.5);
  c.text(95, kTop + 13, "A").text(135, kTop + 13, "B").text(175, kTop + 13, "C");
  const char* marks[] = {"①", "②", "③", "④", "⑤"};
  for (int k = 0; k < 5; ++k) {
    const double base = kTop + (k + 1) * kRow + 13;
    c.korean(55, base, marks[k], 10);
    c.text(95, base, k % 2 ? "X" : "O").text(135, base, "O").text(175, base, k % 2 ? "O" : "X");
  }
  const PdfPage& p = page_of(c);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(marks[k]);
    const double y0 = kTop + (k + 1) * kRow, y1 = y0 + kRow;
    const PdfRect r = snap_rect_to_text_boundaries(p, PdfRect(85, y0 + 2, 195, y1 - 2), kCol0, kCol1,
                                                   SnapItem{.is_option = true, .crop_margin_pt = 2.0});
    // Its row's three words, and nothing past the rules above and below it.
    EXPECT_LE(r.x0, 95.0);
    EXPECT_GE(r.x1, 180.0);
    EXPECT_GE(r.y0, y0 - 0.5);
    EXPECT_LE(r.y1 + 2.0, y1 + 0.5);
  }
}

// The crop command does not know an item's kind: a rough box on one option is
// snapped as that option (also one that whole numbers on the page's 0..1000
// scale left without height); a figure's box that reaches down over a row of
// options is no option.
TEST_F(Snap, AnItemOfUnknownKindIsAnOptionWhenTheBoxIsOnOne) {
  Content c = option_row_page();
  c.image(60, 420, 200, 500);
  const PdfPage& p = page_of(c);
  const SnapItem unknown{.detect_table = true, .detect_option = true};
  const PdfRect words = option_words(p, word_rect(p, "②"), word_rect(p, "③"));
  const PdfRect down(words.x0, words.y0 + 4, words.x1, words.y1 + 4);
  EXPECT_EQ(snap_rect_to_text_boundaries(p, down, kCol0, kCol1, unknown),
            snap_rect_to_text_boundaries(p, down, kCol0, kCol1, SnapItem{.is_option = true}));
  // A box rounded to no height on the option is still on it.
  const double mid = (words.y0 + words.y1) / 2.0;
  const PdfRect flat(words.x0 + 1.0, mid, words.x1 - 1.0, mid);
  const PdfRect as_option = snap_rect_to_text_boundaries(p, flat, kCol0, kCol1, SnapItem{.is_option = true});
  EXPECT_TRUE(as_option.contains(words));
  EXPECT_EQ(snap_rect_to_text_boundaries(p, flat, kCol0, kCol1, unknown), as_option);
  const PdfRect figure(55, 392, 205, 505);
  EXPECT_EQ(snap_rect_to_text_boundaries(p, figure, kCol0, kCol1, unknown),
            snap_rect_to_text_boundaries(p, figure, kCol0, kCol1, SnapItem{.detect_table = true}));
}

// An underlined word of the stem above the figure: its underline is the
// text's, walls the figure off with it and never joins the crop; a rule as
// close under a word but far longer than it is no underline.
TEST_F(Snap, UnderlinesOfTheStemAreTheStems) {
  for (const bool longer : {false, true}) {
    Content c(kPh);
    c.text(60, 290, "Which is not right?", 10);
    const double x1 = longer ? 200 : 95;
    c.line(60, 293, x1, 293, 0.5);
    c.rect_fill(60, 310, 200, 380);
    const PdfPage& p = page_of(c);
    const PdfRect w = word_rect(p, "Which");
    ASSERT_LT(293 - w.y1, 2.0);
    ASSERT_GT(293 - w.y1, 0.0);
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 291, 260, 390), kCol0, kCol1);
    // An underline: the wall lies under it, the box starts at the figure.
    // A rule of the figure's own width: collected, up to the wall.
    EXPECT_NEAR(r.y0, longer ? w.y1 + 0.5 : 308, 1e-9) << longer;
  }
}

// A picture with lines of text set over it (the ground of a notice) is no
// figure: a table drawn over it is cropped alone.
TEST_F(Snap, APictureUnderLinesOfTextIsNoFigure) {
  for (const bool text_over : {false, true}) {
    Content c(kPh);
    c.image(40, 280, 280, 460);
    for (double y = 300; y <= 340; y += 20) c.line(60, y, 240, y);
    for (double x = 60; x <= 240; x += 90) c.line(x, 300, x, 340);
    if (text_over) {
      c.text(50, 370, "The pass can be bought online only,", 10);
      c.text(50, 384, "and it cannot be sold on to others.", 10);
    }
    const PdfRect r = snap_box2d_to_text_boundaries(page_of(c), rough(45, 290, 260, 390), kCol0, kCol1, true);
    EXPECT_NEAR(r.y1, text_over ? 342.5 : 462, 1e-9) << text_over;
  }
}

TEST_F(Snap, LabelsAreAbsorbedInChains) {
  // "a", "b", "c" each 15 pt after the one before: one per pass. "d" stands
  // 23 pt beyond "c" and stays out; "z", 21 pt below the drawing, is reached
  // through "t", 15 pt below it.
  Content c(kPh);
  c.rect_fill(60, 300, 120, 360);
  c.text(135, 330, "a");
  c.text(135 + 5.56 + 15, 330, "b");
  c.text(135 + 5.56 + 15 + 5.56 + 15, 330, "c");
  c.text(135 + 5.56 + 15 + 5.56 + 15 + 5.0 + 23, 330, "d");
  c.text(80, 360 + 21 + 10.75, "z");
  c.text(70, 360 + 15 + 10.75, "t");  // 15 pt below the drawing
  const PdfPage& p = page_of(c);
  const PdfRect lc = word_rect(p, "c");
  const PdfRect lt = word_rect(p, "t");
  const PdfRect lz = word_rect(p, "z");
  ASSERT_NEAR(lz.y0 - lt.y1, 21 - 15 - lt.height(), 1e-3);  // "z" is reached through "t"
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 290, 280, 450), kCol0, kCol1);
  expect_rect(r, {57.5, 298, lc.x1 + 2.5, lz.y1 + 2.0});
}

TEST_F(Snap, LabelReachIs22SidewaysAnd20Vertically) {
  struct Case {
    const char* why;
    double x, baseline;
    bool absorbed;
  };
  const Case cases[] = {
      {"22 pt to the right", 142, 330, true},
      {"23 pt to the right", 143, 330, false},
      {"20 pt below", 90, 380 + 10.75, true},
      {"21 pt below", 90, 381 + 10.75, false},
  };
  for (const Case& k : cases) {
    Content c(kPh);
    c.rect_fill(60, 300, 120, 360);
    c.text(k.x, k.baseline, "k");
    const PdfPage& p = page_of(c);
    const PdfRect w = word_rect(p, "k");
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 290, 280, 450), kCol0, kCol1);
    const bool took = r.x1 > 122.5 + 1e-9 || r.y1 > 362 + 1e-9;
    EXPECT_EQ(took, k.absorbed) << k.why << " word " << w.x0 << "," << w.y0;
  }
}

TEST_F(Snap, SingleSyllablesNearTheFigureAreLabelsUnlessRunningText) {
  struct Case {
    std::string text;
    bool absorbed;
  };
  for (const Case& k : {Case{"나", true}, Case{"를", false}, Case{"다", false}, Case{"중", false}}) {
    Content c(kPh);
    c.rect_fill(60, 300, 120, 360);
    c.korean(125, 335, k.text);
    const PdfPage& p = page_of(c);
    const PdfRect w = word_rect(p, k.text);
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 290, 280, 450), kCol0, kCol1);
    EXPECT_NEAR(r.x1, k.absorbed ? w.x1 + 2.5 : 122.5, 1e-9) << k.text;
  }
}

TEST_F(Snap, FullWidthColumnIsNarrowedToTheHalfHoldingTheBox) {
  // A blank page: nothing to collect and no ink, so the result is the rough
  // box widened by 5 pt inside the walls, which shows the column edges.
  struct Case {
    const char* why;
    double col0, col1;
    double gx0, gx1;  // rough box in points
    double want_x0, want_x1;
    bool one_column_page = false;
  };
  const Case cases[] = {
      {"left half", 0, kPw, 100, 292, 95, 0.495 * kPw},
      {"right half", 0, kPw, 300, 400, 0.505 * kPw, 405},
      {"centre exactly at the middle", 0, kPw, 290, 305, 0.505 * kPw, 310},
      {"0 .. 0.9 page width is not narrowed", 0, 0.9 * kPw, 100, 292, 95, 297},
      {"right edge before the left edge", 100, 50, 300, 600, 295, kPw},
      {"negative left edge counts as 0", -20, 300, 0, 200, 0, 205},
      // split's record of a page it left whole: the page is one column.
      {"a one-column page's range across the box", 0, kPw, 100, 400, 95, 405, true},
      {"a one-column page's range right of the middle", 0, kPw, 300, 400, 295, 405, true},
  };
  const PdfPage& p = page_of(Content(kPh));
  for (const Case& k : cases) {
    double c0 = std::max(0.0, k.col0), c1 = std::min(kPw, k.col1);
    if (c1 <= c0) c1 = kPw;
    const PdfRect r = snap_box2d_to_text_boundaries(p, rough(k.gx0, 100, k.gx1, 300, c0, c1), k.col0, k.col1,
                                                    SnapItem{.one_column_page = k.one_column_page});
    expect_rect(r, {k.want_x0, 95, k.want_x1, 305}, 1e-9);
  }
}

TEST_F(Snap, BottomNeverBelowThePageReserve) {
  const PdfPage& p = page_of(Content(kPh));
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(100, 700, 200, 830), kCol0, kCol1);
  expect_rect(r, {95, 695, 205, kPh - 41.5}, 1e-9);
}

TEST_F(Snap, TinyResultFallsBackToTheLastResortBox) {
  Content c(kPh);
  c.rect_fill(100, 300, 105, 305);
  const PdfRect r = snap_box2d_to_text_boundaries(page_of(c), rough(80, 280, 200, 400), kCol0, kCol1);
  expect_rect(r, {75, 275, 205, 405}, 1e-9);
}

TEST_F(Snap, WallsWithoutRoomGiveTheLastResortBoxAsComputed) {
  // The question line reaches below the whole (5 pt tall) rough box.
  Content c(kPh);
  c.text(50, 110, "graph");
  const PdfPage& p = page_of(c);
  const PdfRect g = word_rect(p, "graph");
  const double gy0 = g.y0 + 1, gy1 = g.y0 + 5;
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(100, gy0, 200, gy1), kCol0, kCol1);
  // The word is both above the rough top and below the rough bottom - 8: the
  // walls cross and the box comes back inverted.
  expect_rect(r, {95, g.y1 + 0.5, 205, g.y0 - 1.5}, 1e-9);
  EXPECT_GT(r.y0, r.y1);
}

TEST_F(Snap, FigureWithoutUsableDrawingsFallsBackToTheInkScan) {
  // The drawing reaches through the bottom wall (the choice line), so it is
  // not collected; the ink scan finds its part above the wall.
  Content c(kPh);
  c.text(50, 120, "graph");
  c.rect_fill(60, 300, 200, 420);
  c.korean(210, 411.5, "①");
  const PdfPage& p = page_of(c);
  const PdfRect one = word_rect(p, "①");
  const PdfRect g = word_rect(p, "graph");
  const double wall_bot = one.y0 - 1.5;
  ASSERT_LT(wall_bot, 420.0);
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(50, 150, 260, 430), kCol0, kCol1);
  constexpr double px = 72.0 / 300.0;
  expect_rect(r, {60 - 2.0, 300 - 2.0, 200 + 2.0, wall_bot}, 2 * px);
  EXPECT_LE(r.y1, wall_bot);
  EXPECT_GT(r.y0, g.y1);
}


TEST_F(Snap, InkScanInsideAFrameStaysInsideTheFrame) {
  // A structural formula set in type inside a frame: the page reports no
  // drawing for it, so the ink scan finds it. The frame's strokes are not the
  // figure, on the right no more than on the left, top and bottom; a scan
  // that reached the right stroke would also take the whole height of the
  // region, as that stroke runs through all of it.
  Content c(kPh);
  c.text(40, 180, "graph");
  c.rect_stroke(40, 200, 280, 330);  // the frame; walls 3 pt inside it
  c.text(100, 262, "X-Y-X", 24);
  c.text(105, 290, "(a)", 16);
  c.text(40, 370, "answer");
  const PdfPage& p = page_of(c);
  const PdfRect f = word_rect(p, "X-Y-X");
  const PdfRect a = word_rect(p, "(a)");
  const PdfRect r = snap_box2d_to_text_boundaries(p, rough(45, 196, 284, 334), kCol0, kCol1);
  EXPECT_GE(r.x0, f.x0 - 2.0 - 1.0);
  EXPECT_LE(r.x1, f.x1 + 2.0);
  EXPECT_GE(r.y0, f.y0 - 2.0);
  EXPECT_LE(r.y1, a.y1 + 2.0);
  EXPECT_GT(r.y1 - r.y0, 40.0);  // both lines of the formula

  // Without the frame the same scan runs to the column edge and finds the
  // same ink (to a 300 DPI pixel: the region starts elsewhere on the grid).
  Content c2(kPh);
  c2.text(40, 180, "graph");
  c2.text(100, 262, "X-Y-X", 24);
  c2.text(105, 290, "(a)", 16);
  c2.text(40, 370, "answer");
  const PdfRect r2 = snap_box2d_to_text_boundaries(page_of(c2), rough(45, 196, 284, 334), kCol0, kCol1);
  expect_rect(r2, r, 2 * 72.0 / 300.0);
}

}  // namespace
}  // namespace ee
