#include "visual_tracer/raster_tracer.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "image_validator/image_validator.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <limits>
#include <string>

namespace ee {
namespace {

RgbImage page_of(int w, int h, cv::Scalar c) { return RgbImage(h, w, CV_8UC3, c); }
const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kWhite(255, 255, 255);

// Columns x0..x1 (inclusive) painted over the whole height.
void paint_columns(RgbImage& img, int x0, int x1, cv::Scalar c) {
  img(cv::Range::all(), cv::Range(x0, x1 + 1)).setTo(c);
}

void expect_box(const PixelBox& b, int left, int top, int right, int bottom) {
  EXPECT_EQ(b.left, left);
  EXPECT_EQ(b.top, top);
  EXPECT_EQ(b.right, right);
  EXPECT_EQ(b.bottom, bottom);
}

// 1000 x 1000 page: 0.12 W = 120, 0.15 W = 150, pad_x = 18, 0.02 W = 20.
constexpr int kSide = 1000;
const Box2d kBox = {400, 400, 600, 600};  // seeds 400..600 both ways

TEST(WhiteGapTrace, WithoutAGapTheEdgesStayAtTheSeedsPlusTheSideMargin) {
  RgbImage page = page_of(kSide, kSide, kBlack);
  WhiteGapTrace t = trace_white_gap_box(page, kBox);
  expect_box(t.seeds, 400, 400, 600, 600);
  expect_box(t.crop, 400 - 18, 400, 600 + 18, 600);
}

TEST(WhiteGapTrace, EightWhiteColumnsAtTheSeedMakeTheLeftGap) {
  RgbImage page = page_of(kSide, kSide, kBlack);
  paint_columns(page, 393, 400, kWhite);  // x0_seed and the seven columns left of it
  // The run completes at 393; the edge is its middle, 393 + 4. Ink stands
  // right beyond the gap, so the side margin stops at its middle.
  WhiteGapTrace t = trace_white_gap_box(page, kBox);
  EXPECT_EQ(t.walks.left, 397);
  EXPECT_EQ(t.crop.left, 397);

  // With white paper beyond the gap the margin goes its whole way.
  paint_columns(page, 300, 392, kWhite);
  EXPECT_EQ(trace_white_gap_box(page, kBox).crop.left, 397 - 18);

  // A gap of seven columns is no gap: the walk stays at the seed, and the
  // margin again stops at the middle of the white columns (394..400).
  page = page_of(kSide, kSide, kBlack);
  paint_columns(page, 394, 400, kWhite);
  t = trace_white_gap_box(page, kBox);
  EXPECT_EQ(t.walks.left, 400);
  EXPECT_EQ(t.crop.left, 397);
}

TEST(WhiteGapTrace, AWhiteColumnMayHoldThreeInkPixelsOnACleanPage) {
  for (int ink : {3, 4}) {
    RgbImage page = page_of(kSide, kSide, kBlack);
    paint_columns(page, 393, 400, kWhite);
    for (int k = 0; k < ink; ++k) page.at<cv::Vec3b>(450 + 10 * k, 396) = cv::Vec3b(0, 0, 0);
    EXPECT_EQ(trace_white_gap_box(page, kBox).walks.left, ink == 3 ? 397 : 400) << ink << " ink pixels";
  }
  // Ink outside the rows kept (here the box's own: no row gap on a black
  // page) is not counted.
  RgbImage page = page_of(kSide, kSide, kBlack);
  paint_columns(page, 393, 400, kWhite);
  page(cv::Range(0, 399), cv::Range(393, 401)).setTo(kBlack);
  page(cv::Range(601, kSide), cv::Range(393, 401)).setTo(kBlack);
  EXPECT_EQ(trace_white_gap_box(page, kBox).walks.left, 397);
}

TEST(WhiteGapTrace, GapsOnEverySideOfAFigure) {
  // A figure 420..580 with its label sticking out to 640 on the right and a
  // caption close below it, reaching 630; text blocks beyond white gaps.
  RgbImage page = page_of(kSide, kSide, kWhite);
  cv::rectangle(page, cv::Point(420, 420), cv::Point(580, 580), kBlack, 3);           // rows/cols 419..581
  cv::rectangle(page, cv::Point(560, 500), cv::Point(640, 520), kBlack, cv::FILLED);  // label
  cv::rectangle(page, cv::Point(450, 584), cv::Point(560, 630), kBlack, cv::FILLED);  // caption
  page(cv::Range(300, 700), cv::Range(300, 380)).setTo(kBlack);                       // text left
  page(cv::Range(300, 700), cv::Range(700, 740)).setTo(kBlack);                       // text right
  page(cv::Range(330, 370), cv::Range(400, 640)).setTo(kBlack);                       // text above
  page(cv::Range(645, 680), cv::Range(400, 640)).setTo(kBlack);                       // text below
  WhiteGapTrace t = trace_white_gap_box(page, {410, 410, 590, 590});
  // Left: columns 410 down to 403 are white, edge 403 + 4. Right: the label
  // holds columns to 640, white 641..648, edge 648 - 4.
  EXPECT_EQ(t.walks.left, 407);
  EXPECT_EQ(t.walks.right, 644);
  // The side margins stop at the middle of the gaps before the text blocks
  // (white columns 381..417 and 641..699).
  EXPECT_EQ(t.crop.left, 399);
  EXPECT_EQ(t.crop.right, 644 + 18);
  // Top: rows 410 down to 405 are white, edge 408. Bottom: the caption holds
  // rows to 630 (two rows under the figure are no gap), white 631..636, edge 633.
  EXPECT_EQ(t.crop.top, 408);
  EXPECT_EQ(t.crop.bottom, 633);

  // A caption 18 rows below the figure stands beyond a gap: it stays out.
  page(cv::Range(584, 600), cv::Range(450, 561)).setTo(kWhite);
  EXPECT_EQ(trace_white_gap_box(page, {410, 410, 590, 590}).crop.bottom, 592);
}

// A line of text: glyph-sized blocks (a page 1000 high holds glyphs of about
// 10 pixels) 3 columns apart, rows r0..r0+h-1.
void draw_text_line(RgbImage& page, int r0, int h, int x0, int x1) {
  for (int x = x0; x + 9 <= x1; x += 12) page(cv::Range(r0, r0 + h), cv::Range(x, x + 9)).setTo(kBlack);
}

TEST(WhiteGapTrace, AForeignTextLineTheWalkCrossedIsLeftOut) {
  // A framed figure 300..700 x 420..700, a line of question text above it
  // (rows 400..409, wider than the figure) and another below (rows 712..721).
  // The rough box ends inside both lines: the walks cross them and stop
  // beyond, the edges come back to the gaps before them.
  RgbImage page = page_of(kSide, kSide, kWhite);
  cv::rectangle(page, cv::Point(300, 420), cv::Point(700, 700), kBlack, 3);
  draw_text_line(page, 400, 10, 150, 850);
  draw_text_line(page, 712, 10, 150, 850);
  const WhiteGapTrace t = trace_white_gap_box(page, {405, 290, 716, 710});
  EXPECT_LT(t.walks.top, 400);
  EXPECT_GT(t.walks.bottom, 722);
  // Rows 410..418 and 702..711 are the gaps: the edges are their middles.
  EXPECT_EQ(t.crop.top, 414);
  EXPECT_EQ(t.crop.bottom, 707);

  // A row of short labels under the figure in the same place is the
  // figure's own: it stays in.
  RgbImage labelled = page_of(kSide, kSide, kWhite);
  cv::rectangle(labelled, cv::Point(300, 420), cv::Point(700, 700), kBlack, 3);
  labelled(cv::Range(712, 722), cv::Range(380, 400)).setTo(kBlack);
  labelled(cv::Range(712, 722), cv::Range(580, 600)).setTo(kBlack);
  EXPECT_GE(trace_white_gap_box(labelled, {405, 290, 716, 710}).crop.bottom, 722);
}

TEST(WhiteGapTrace, TheShortLastLineOfAPassageIsNoLabel) {
  // A passage above the figure ends in a line of three glyphs (rows
  // 392..401), nearer to the line before it (7 rows) than to the figure's
  // frame below (rows 412..416): it belongs to the passage and is no label
  // to take in past the walk's gap. With nothing near beyond it, a line as
  // close to the figure is the figure's label and is taken in.
  RgbImage page = page_of(2000, 2000, kWhite);
  cv::rectangle(page, cv::Point(300, 414), cv::Point(700, 700), kBlack, 3);
  draw_text_line(page, 375, 10, 150, 850);
  draw_text_line(page, 392, 10, 320, 356);
  const WhiteGapTrace t = trace_white_gap_box(page, {215, 160, 345, 340});
  EXPECT_GE(t.crop.top, 402);
  EXPECT_LE(t.crop.top, 412);

  page(cv::Range(370, 390), cv::Range::all()).setTo(kWhite);
  EXPECT_LE(trace_white_gap_box(page, {215, 160, 345, 340}).crop.top, 392);
}

TEST(WhiteGapTrace, AWalkThatStopsInsideTheFigureGoesOnToItsEdge) {
  // An L of 2-pixel lines (columns 300..301 and rows 699..700): the columns
  // between its arms hold two ink pixels, white on a clean page, so the left
  // walk from inside the figure stops at a gap within it.
  RgbImage page = page_of(kSide, kSide, kWhite);
  page(cv::Range(300, 701), cv::Range(300, 302)).setTo(kBlack);
  page(cv::Range(699, 701), cv::Range(300, 701)).setTo(kBlack);
  page(cv::Range(300, 690), cv::Range(500, 701)).setTo(kBlack);
  const WhiteGapTrace t = trace_white_gap_box(page, {290, 350, 710, 720});
  // The L's stroke reaches past that gap: the edge goes on to the gap
  // beyond its left arm (white from column 299), and the margin follows.
  EXPECT_EQ(t.walks.left, 296);
  EXPECT_EQ(t.crop.left, 296 - 18);
}

TEST(WhiteGapTrace, AFrameAroundAPassageAndTheFigureIsNotTheFigures) {
  // A frame (columns 100..900) holds a passage (columns 120..464) and, 25
  // columns right of it, a figure (489..881). A loose box over the figure,
  // starting right where the passage ends, covers most of the frame, but
  // the frame holds the passage too: it is not the figure's stroke, and the
  // crop leaves the passage out (the side margin stops at its ink).
  RgbImage page = page_of(kSide, kSide, kWhite);
  cv::rectangle(page, cv::Point(100, 300), cv::Point(900, 700), kBlack, 2);
  for (int r = 320; r < 680; r += 16) draw_text_line(page, r, 10, 120, 470);
  cv::rectangle(page, cv::Point(490, 330), cv::Point(880, 670), kBlack, 2);
  cv::line(page, cv::Point(490, 670), cv::Point(880, 330), kBlack, 2);
  const WhiteGapTrace t = trace_white_gap_box(page, {310, 465, 690, 960});
  EXPECT_GE(t.crop.left, 465);
  EXPECT_LE(t.crop.left, 489);
}

TEST(WhiteGapTrace, TheSideMarginStopsBeforeANeighbour) {
  // A graph and, 11 columns to its right, a table (a neighbour with a
  // rough box of its own): the margin would reach into the table.
  RgbImage page = page_of(kSide, kSide, kWhite);
  cv::rectangle(page, cv::Point(300, 400), cv::Point(560, 600), kBlack, 2);
  cv::rectangle(page, cv::Point(573, 380), cv::Point(800, 620), kBlack, 2);
  page(cv::Range(380, 621), cv::Range(680, 682)).setTo(kBlack);
  const WhiteGapTrace t = trace_white_gap_box(page, {390, 290, 610, 565});
  // Seven white columns (562..571) from the seed are no gap for the walk,
  // which stops inside the table; the edge comes back to the middle of
  // those columns.
  EXPECT_EQ(t.walks.right, 578);
  EXPECT_EQ(t.crop.right, 567);
}

// A table's rough box that starts just right of its neighbour's frame, in
// a gap too narrow for the walk: the edge leaves the rough box for the
// middle of that gap, clear of the neighbour's ink.
TEST(WhiteGapTrace, AnEdgeLeftAtTheRoughBoxNextToANeighbourMovesToTheMiddleOfTheGap) {
  RgbImage page = page_of(kSide, kSide, kWhite);
  page(cv::Range(400, 601), cv::Range(300, 302)).setTo(kBlack);  // the graph's frame: columns 300..565
  page(cv::Range(400, 601), cv::Range(560, 566)).setTo(kBlack);
  page(cv::Range(400, 402), cv::Range(300, 566)).setTo(kBlack);
  page(cv::Range(599, 601), cv::Range(300, 566)).setTo(kBlack);
  cv::rectangle(page, cv::Point(574, 380), cv::Point(800, 620), kBlack, 2);  // the table: from column 573
  page(cv::Range(380, 621), cv::Range(680, 682)).setTo(kBlack);
  const WhiteGapTrace t = trace_white_gap_box(page, {390, 566, 610, 810});
  EXPECT_EQ(t.walks.left, 566);
  EXPECT_GE(t.crop.left, 568);
  EXPECT_LE(t.crop.left, 570);
}

// The edge stands in ink: a graph's frame with its axis number under the
// corner, reaching a column past the frame, and a table of text six columns
// beyond (too near for a gap). The side margin stops in the gap before the
// table, not in it.
TEST(WhiteGapTrace, TheSideMarginFromAStrokeStopsBeforeANeighbour) {
  RgbImage page = page_of(kSide, kSide, kWhite);
  cv::rectangle(page, cv::Point(301, 401), cv::Point(560, 600), kBlack, 2);  // columns 300..561
  page(cv::Range(604, 614), cv::Range(545, 563)).setTo(kBlack);              // "100", to column 562
  cv::rectangle(page, cv::Point(570, 380), cv::Point(800, 620), kBlack, 2);  // the table, from column 569
  page(cv::Range(380, 621), cv::Range(680, 682)).setTo(kBlack);
  for (int r = 386; r < 610; r += 16) draw_text_line(page, r, 10, 574, 798);
  const WhiteGapTrace t = trace_white_gap_box(page, {410, 290, 590, 540});
  EXPECT_GE(t.crop.right, 563);
  EXPECT_LE(t.crop.right, 568);
}

TEST(WhiteGapTrace, TextBesideTheFigureInsideALooseBoxIsLeftOut) {
  // Stem text left of a figure (lines from column 100 to 420, a paragraph
  // that runs on above and below the figure) and a rough box that starts
  // inside it: the left edge settles in the 20-column gap.
  RgbImage page = page_of(kSide, kSide, kWhite);
  cv::rectangle(page, cv::Point(440, 420), cv::Point(700, 620), kBlack, 3);
  for (int r = 300; r < 760; r += 16) draw_text_line(page, r, 10, 100, 420);
  const WhiteGapTrace t = trace_white_gap_box(page, {410, 380, 630, 710});
  EXPECT_GE(t.crop.left, 420);
  EXPECT_LE(t.crop.left, 438);
}

// A graph with labels a column from its axis, and the stem text beside them
// nine columns off (farther than the glyphs of a line stand apart); a loose
// box reaches into the text. The labels stay in, the text stays out.
TEST(WhiteGapTrace, StemTextAFewColumnsFromTheAxisLabelsIsNotTakenWithThem) {
  RgbImage page = page_of(2000, 2000, kWhite);
  page(cv::Range(800, 1201), cv::Range(1000, 1002)).setTo(kBlack);
  page(cv::Range(1199, 1201), cv::Range(1000, 1401)).setTo(kBlack);
  cv::line(page, cv::Point(1000, 1199), cv::Point(1400, 820), kBlack, 2);
  for (const int r : {820, 900, 1000, 1100}) page(cv::Range(r, r + 10), cv::Range(962, 999)).setTo(kBlack);
  for (int r = 790; r < 1210; r += 20) draw_text_line(page, r, 10, 500, 961);  // glyphs to column 952
  const WhiteGapTrace t = trace_white_gap_box(page, {390, 450, 610, 710});
  EXPECT_GE(t.crop.left, 953);
  EXPECT_LE(t.crop.left, 962);
}

// Axis labels left of a graph are taken in by the side; under them stands
// the end of a line of text whose tall glyph rises into the rows kept (the
// walk, over the graph's own columns, did not see it). The bottom comes
// back above that glyph rather than cut through it.
TEST(WhiteGapTrace, TheBottomDoesNotCutAGlyphBesideTheFiguresColumns) {
  RgbImage page = page_of(kSide, kSide, kWhite);
  cv::rectangle(page, cv::Point(400, 400), cv::Point(700, 600), kBlack, 2);  // rows 399..601
  page(cv::Range(450, 460), cv::Range(374, 398)).setTo(kBlack);
  page(cv::Range(550, 560), cv::Range(374, 398)).setTo(kBlack);
  page(cv::Range(604, 616), cv::Range(376, 385)).setTo(kBlack);  // the tall glyph, rows 604..615
  draw_text_line(page, 608, 8, 100, 364);
  const WhiteGapTrace t = trace_white_gap_box(page, {390, 380, 606, 720});
  EXPECT_EQ(t.walks.bottom, 608);
  EXPECT_LE(t.crop.left, 374);
  EXPECT_GE(t.crop.bottom, 602);
  EXPECT_LE(t.crop.bottom, 604);
}

// A graph's right axis: tick numbers two columns from the frame and the
// axis title beside them, glyphs all, as wide together as a block of text.
// A box cut inside the frame keeps them.
TEST(WhiteGapTrace, NumbersAndTitleOfAnAxisBesideTheFrameStayIn) {
  RgbImage page = page_of(kSide, kSide, kWhite);
  cv::rectangle(page, cv::Point(300, 400), cv::Point(700, 600), kBlack, 2);  // columns 299..701
  for (const int r : {405, 450, 500, 545, 585}) draw_text_line(page, r, 9, 704, 730);
  for (const int r : {480, 500}) draw_text_line(page, r, 9, 729, 765);
  const WhiteGapTrace t = trace_white_gap_box(page, {420, 320, 580, 690});
  EXPECT_GE(t.crop.right, 762);
}

// Below a figure (frame 300..700 x 400..600) whose cut rough box ends
// inside it: a legend line (a dense line of glyphs within the figure's
// width, 4 rows under it), and a timeline's second row of labels under its
// first: each hugs the figure, nearer to it than to the question text
// beyond, and stays in; the question text stays out.
TEST(WhiteGapTrace, ALegendOrASecondRowOfLabelsHuggingTheFigureStaysIn) {
  RgbImage legend = page_of(kSide, kSide, kWhite);
  cv::rectangle(legend, cv::Point(300, 400), cv::Point(700, 600), kBlack, 3);
  draw_text_line(legend, 606, 10, 360, 640);
  draw_text_line(legend, 660, 10, 150, 850);
  const WhiteGapTrace a = trace_white_gap_box(legend, {450, 320, 580, 680});
  EXPECT_GE(a.crop.bottom, 616);
  EXPECT_LT(a.crop.bottom, 660);

  RgbImage timeline = page_of(kSide, kSide, kWhite);
  timeline(cv::Range(500, 503), cv::Range(200, 801)).setTo(kBlack);
  for (int x = 250; x <= 750; x += 125) timeline(cv::Range(494, 507), cv::Range(x, x + 2)).setTo(kBlack);
  for (int x = 230; x <= 730; x += 125) draw_text_line(timeline, 511, 9, x, x + 36);
  for (int x = 215; x <= 715; x += 125) draw_text_line(timeline, 523, 9, x, x + 80);
  draw_text_line(timeline, 570, 10, 100, 900);
  const WhiteGapTrace b = trace_white_gap_box(timeline, {450, 250, 516, 760});
  EXPECT_GE(b.crop.bottom, 532);
  EXPECT_LT(b.crop.bottom, 570);
}

// Under a table, three items of a list (dense lines starting in one column,
// as far from each other as the first is from the table, too near for the
// walk to stop between them) are a paragraph, not the table's caption: they
// stay out. Above
// another table, its unit line (right-aligned, 5 rows over it) stays in,
// though a line of text stands about as far above it.
TEST(WhiteGapTrace, AListUnderTheTableStaysOutItsUnitLineStaysIn) {
  RgbImage listed = page_of(kSide, kSide, kWhite);
  cv::rectangle(listed, cv::Point(300, 400), cv::Point(700, 500), kBlack, 2);
  listed(cv::Range(400, 500), cv::Range(500, 502)).setTo(kBlack);
  for (const int r : {506, 520, 534}) draw_text_line(listed, r, 10, 310, 470);
  const WhiteGapTrace a = trace_white_gap_box(listed, {420, 320, 490, 680});
  EXPECT_GE(a.crop.bottom, 502);
  EXPECT_LE(a.crop.bottom, 505);

  RgbImage unit = page_of(kSide, kSide, kWhite);
  cv::rectangle(unit, cv::Point(300, 400), cv::Point(700, 500), kBlack, 2);
  unit(cv::Range(400, 500), cv::Range(500, 502)).setTo(kBlack);
  draw_text_line(unit, 385, 10, 600, 700);
  draw_text_line(unit, 366, 10, 150, 850);
  const WhiteGapTrace b = trace_white_gap_box(unit, {420, 320, 490, 680});
  EXPECT_LE(b.crop.top, 385);
  EXPECT_GE(b.crop.top, 376);

  // The unit line stays in with the text as near above it as the table is
  // below it; a short line in the same place at the left is the end of the
  // passage above and stays out.
  for (const bool flush : {true, false}) {
    RgbImage near = page_of(kSide, kSide, kWhite);
    cv::rectangle(near, cv::Point(300, 400), cv::Point(700, 500), kBlack, 2);
    near(cv::Range(400, 500), cv::Range(500, 502)).setTo(kBlack);
    if (flush) draw_text_line(near, 385, 10, 600, 700);
    else draw_text_line(near, 385, 10, 300, 400);
    draw_text_line(near, 370, 10, 150, 850);
    const WhiteGapTrace c = trace_white_gap_box(near, {420, 320, 490, 680});
    if (flush) {
      EXPECT_LE(c.crop.top, 385);
      EXPECT_GE(c.crop.top, 380);
    } else {
      EXPECT_GE(c.crop.top, 395);
      EXPECT_LE(c.crop.top, 399);
    }
  }
}

// Panel labels ("(a)", "(b)") under a figure stand up to about a glyph's
// height below it (here 10 rows on a page 1000 high, past the walk's gap
// after a cut rough box): they stay in when the question text beyond stands
// clearly farther off. A short line with text about as far beyond it is the
// first line of a passage, not a label, and labels standing farther off
// than a glyph's height are not the figure's: both stay out.
TEST(WhiteGapTrace, PanelLabelsAGlyphBelowTheFigureStayInALineOfAPassageDoesNot) {
  struct Case {
    int label_row;  // first row of the labels (the frame's last row is 601)
    int text_row;   // first row of the question text under them
    bool labels_in;
  };
  for (const Case c : {Case{612, 660, true}, Case{612, 636, true}, Case{612, 633, false}, Case{612, 631, false},
                       Case{617, 670, false}}) {
    RgbImage page = page_of(kSide, kSide, kWhite);
    cv::rectangle(page, cv::Point(300, 400), cv::Point(700, 600), kBlack, 3);
    draw_text_line(page, c.label_row, 10, 380, 416);
    draw_text_line(page, c.label_row, 10, 580, 616);
    draw_text_line(page, c.text_row, 10, 150, 850);
    const WhiteGapTrace t = trace_white_gap_box(page, {450, 320, 580, 680});
    const std::string what = "labels at row " + std::to_string(c.label_row) + ", text at " + std::to_string(c.text_row);
    if (c.labels_in) {
      EXPECT_GE(t.crop.bottom, c.label_row + 10) << what;
      EXPECT_LT(t.crop.bottom, c.text_row) << what;
    } else {
      EXPECT_GE(t.crop.bottom, 602) << what;
      EXPECT_LE(t.crop.bottom, c.label_row) << what;
    }
  }
}

// Labels at a square's corners stick out of its sides by a few columns:
// they are the figure's, above and below a cut rough box.
TEST(WhiteGapTrace, LabelsAtTheCornersStayIn) {
  RgbImage page = page_of(kSide, kSide, kWhite);
  cv::rectangle(page, cv::Point(300, 400), cv::Point(700, 700), kBlack, 2);
  for (const int x : {293, 698}) {
    page(cv::Range(385, 396), cv::Range(x, x + 9)).setTo(kBlack);
    page(cv::Range(705, 716), cv::Range(x, x + 9)).setTo(kBlack);
  }
  const WhiteGapTrace t = trace_white_gap_box(page, {420, 320, 690, 680});
  EXPECT_LE(t.crop.top, 385);
  EXPECT_GE(t.crop.bottom, 716);
}

// Corner labels under a square that stick out of its sides by most of a
// glyph, one of them taller where it stands beside the square than within
// its columns, stay in; a line of text above the square, its question's
// number hanging out to the left as far, stays out.
TEST(WhiteGapTrace, CornerLabelsStickingOutStayInAHangingQuestionNumberDoesNot) {
  RgbImage page = page_of(kSide, kSide, kWhite);
  cv::rectangle(page, cv::Point(300, 400), cv::Point(700, 700), kBlack, 2);
  // Five white rows under the square: the walk stops before the labels.
  page(cv::Range(708, 719), cv::Range(290, 292)).setTo(kBlack);  // "L": its stem rows 708..718
  page(cv::Range(710, 719), cv::Range(290, 298)).setTo(kBlack);  // its foot, rows 710..718
  page(cv::Range(710, 719), cv::Range(702, 710)).setTo(kBlack);
  draw_text_line(page, 380, 10, 290, 700);
  page(cv::Range(380, 390), cv::Range(290, 300)).setTo(kBlack);
  const WhiteGapTrace t = trace_white_gap_box(page, {420, 320, 690, 680});
  EXPECT_LT(t.walks.bottom, 708);
  EXPECT_GE(t.crop.bottom, 719);
  EXPECT_GE(t.crop.top, 390);
  EXPECT_LE(t.crop.top, 399);
  EXPECT_LE(t.crop.left, 290);
}

// What a loose rough box holds in its margin is judged as what stands
// outside it: the near side of a frame around a passage and the figure, a
// column rule, and a neighbouring table with a gap of a few rows stay out.
TEST(WhiteGapTrace, AFrameARuleOrANeighboursTableInTheBoxsMarginStaysOut) {
  // The frame (100..900 x 300..650) holds a passage left of the figure
  // (480..880 x 330..630); the box reaches past its bottom and right sides.
  RgbImage framed = page_of(kSide, kSide, kWhite);
  cv::rectangle(framed, cv::Point(100, 300), cv::Point(900, 650), kBlack, 2);
  for (int r = 320; r < 600; r += 16) draw_text_line(framed, r, 10, 120, 400);
  cv::rectangle(framed, cv::Point(480, 330), cv::Point(880, 630), kBlack, 2);
  cv::line(framed, cv::Point(480, 630), cv::Point(880, 330), kBlack, 2);
  const WhiteGapTrace a = trace_white_gap_box(framed, {320, 460, 660, 905});
  EXPECT_GE(a.crop.bottom, 632);
  EXPECT_LE(a.crop.bottom, 649);
  EXPECT_LE(a.crop.right, 899);

  // A column rule 19 columns right of the figure, inside the box.
  RgbImage ruled = page_of(kSide, kSide, kWhite);
  cv::rectangle(ruled, cv::Point(300, 400), cv::Point(600, 600), kBlack, 2);
  ruled(cv::Range(100, 900), cv::Range(620, 622)).setTo(kBlack);
  const WhiteGapTrace b = trace_white_gap_box(ruled, {390, 290, 610, 630});
  EXPECT_GE(b.crop.right, 602);
  EXPECT_LE(b.crop.right, 620);

  // A table above, 3 white rows from the figure's table, which the box's
  // top edge just reaches into.
  RgbImage tables = page_of(kSide, kSide, kWhite);
  for (const auto& [y0, y1] : {std::pair{380, 444}, std::pair{450, 650}}) {
    cv::rectangle(tables, cv::Point(300, y0), cv::Point(700, y1), kBlack, 2);
    tables(cv::Range(y0, y1), cv::Range(500, 502)).setTo(kBlack);
  }
  const WhiteGapTrace c = trace_white_gap_box(tables, {440, 290, 660, 710});
  EXPECT_GE(c.crop.top, 446);
  EXPECT_LE(c.crop.top, 449);
}

TEST(WhiteGapTrace, WholePageBoxWalksNowhere) {
  RgbImage page = page_of(kSide, 800, kWhite);
  cv::circle(page, cv::Point(500, 400), 100, kBlack, 3);
  expect_box(trace_white_gap_box(page, {0, 0, 1000, 1000}).crop, 0, 0, kSide, 800);
}

TEST(WhiteGapTrace, TooSmallCropFallsBackToTheWidenedSeedBox) {
  RgbImage page = page_of(kSide, kSide, kBlack);
  // One seed row high: the vertical walks find nothing, so bottom - top is 0.
  expect_box(trace_white_gap_box(page, {500, 500, 500, 505}).crop, 480, 480, 525, 520);
  // Clamped to the image near the corner.
  expect_box(trace_white_gap_box(page, {5, 0, 5, 3}).crop, 0, 0, 23, 25);
}

TEST(WhiteGapTrace, ScannedModeThresholds) {
  // Grey paper (P85 200) with a little black text.
  RgbImage grey = page_of(2000, 1000, cv::Scalar(200, 200, 200));
  grey(cv::Range(400, 420), cv::Range(800, 1200)).setTo(kBlack);
  WhiteGapTrace t = trace_white_gap_box(grey, {300, 300, 700, 700}, /*is_scanned_noisy=*/true);
  EXPECT_EQ(t.params.bg_thresh, 175);
  EXPECT_EQ(t.params.trim_thresh, 175);
  EXPECT_EQ(t.params.gap_needed_x, 24);  // 0.012 x 2000
  EXPECT_EQ(t.params.gap_needed_y, 4);
  EXPECT_EQ(t.params.max_ink_col, 3);    // 0.008 x 400 rows
  // The grey paper is white here: runs of 24 from the seeds complete at 577
  // and 1423, edges 12 back; max_ink_row from that width (0.02 x 822).
  EXPECT_EQ(t.params.max_ink_row, 16);
  EXPECT_EQ(t.crop.left, 589 - 30);  // pad_x = 0.015 x 2000
  EXPECT_EQ(t.crop.right, 1411 + 30);

  // The same page on a clean run is ink everywhere: no gap anywhere.
  WhiteGapTrace clean = trace_white_gap_box(grey, {300, 300, 700, 700});
  EXPECT_EQ(clean.params.bg_thresh, 245);
  expect_box(clean.crop, 600 - 30, 300, 1400 + 30, 700);

  // Darker paper never takes the threshold below 160; minimum gap sizes hold on small pages.
  RgbImage dark = page_of(500, 500, cv::Scalar(120, 120, 120));
  WhiteGapTrace d = trace_white_gap_box(dark, {100, 100, 110, 900}, true);
  EXPECT_EQ(d.params.bg_thresh, 160);
  EXPECT_EQ(d.params.gap_needed_x, 14);
  EXPECT_EQ(d.params.max_ink_col, 2);
}

TEST(WhiteGapTrace, BoxesOutsideThePageNeverReadOutsideIt) {
  RgbImage page = page_of(300, 200, kWhite);
  cv::rectangle(page, cv::Point(100, 50), cv::Point(200, 150), kBlack, 2);
  for (const Box2d& b : {Box2d{-500, -500, -50, -50}, Box2d{-100, -100, 2000, 2000}, Box2d{900, 900, 5000, 5000},
                         Box2d{600, 600, 100, 100}}) {
    try {
      WhiteGapTrace t = trace_white_gap_box(page, b);
      EXPECT_GE(t.crop.left, 0);
      EXPECT_GE(t.crop.top, 0);
      EXPECT_LE(t.crop.right, 300);
      EXPECT_LE(t.crop.bottom, 200);
      EXPECT_LT(t.crop.left, t.crop.right);
      EXPECT_LT(t.crop.top, t.crop.bottom);
    } catch (const EngineError&) {
      // A box that leaves no pixel is refused.
    }
  }
  // A seed at the last column or row and past it is refused.
  EXPECT_THROW(trace_white_gap_box(page, {0, 1000, 100, 1000}), EngineError);
  EXPECT_THROW(trace_white_gap_box(page, {1000, 0, 1000, 100}), EngineError);
  EXPECT_THROW(trace_white_gap_box(page, {0, std::numeric_limits<double>::quiet_NaN(), 100, 100}), EngineError);
}

TEST(PastelShading, GreyFillBecomesThePastelColour) {
  VisualGeometryTracer tracer;
  RgbImage img = page_of(100, 100, kWhite);
  img(cv::Range(20, 60), cv::Range(20, 60)).setTo(cv::Scalar(128, 128, 128));
  cv::rectangle(img, cv::Point(20, 20), cv::Point(60, 60), kBlack, 1);
  RgbImage out = tracer.apply_pastel_shading(img);
  EXPECT_EQ(out.at<cv::Vec3b>(40, 40), cv::Vec3b(208, 208, 192));
  EXPECT_EQ(out.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(out.at<cv::Vec3b>(90, 90), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(img.at<cv::Vec3b>(40, 40), cv::Vec3b(128, 128, 128));  // input untouched
  // Another colour, with any number of leading '#'.
  EXPECT_EQ(tracer.apply_pastel_shading(img, "##102030").at<cv::Vec3b>(40, 40), cv::Vec3b(16, 32, 48));
  EXPECT_THROW(tracer.apply_pastel_shading(img, "#12345"), EngineError);
  EXPECT_THROW(tracer.apply_pastel_shading(img, "#12345G"), EngineError);
  EXPECT_THROW(VisualGeometryTracer(600, "blue"), EngineError);
}

TEST(PastelShading, TablesThroughThePeak) {
  // Peak 200 (most mid-grey pixels), with some pixels at 100 and 230.
  RgbImage img = page_of(100, 100, kWhite);
  img(cv::Range(0, 50), cv::Range::all()).setTo(cv::Scalar(200, 200, 200));
  img(cv::Range(50, 60), cv::Range::all()).setTo(cv::Scalar(100, 100, 100));
  img(cv::Range(60, 70), cv::Range::all()).setTo(cv::Scalar(230, 230, 230));
  RgbImage out = VisualGeometryTracer().apply_pastel_shading(img);
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(208, 208, 192));
  EXPECT_EQ(out.at<cv::Vec3b>(55, 0), cv::Vec3b(104, 104, 96));
  EXPECT_EQ(out.at<cv::Vec3b>(65, 0), cv::Vec3b(233, 233, 226));
}

TEST(PastelShading, DrawingsWithLittleOrNoShadingAreReturnedThemselves) {
  VisualGeometryTracer tracer;
  RgbImage bw = page_of(100, 100, kWhite);
  cv::circle(bw, cv::Point(50, 50), 30, kBlack, 3);
  EXPECT_TRUE(same_image(tracer.apply_pastel_shading(bw), bw));
  // Near-black (under 60) and near-white (over 234) are not shading either.
  bw(cv::Range(0, 30), cv::Range::all()).setTo(cv::Scalar(40, 40, 40));
  bw(cv::Range(30, 60), cv::Range::all()).setTo(cv::Scalar(240, 240, 240));
  EXPECT_TRUE(same_image(tracer.apply_pastel_shading(bw), bw));

  // 150 mid-grey pixels of 10,000 is exactly 1.5 %: unshaded; 151 is shaded.
  RgbImage few = page_of(100, 100, kWhite);
  few(cv::Range(0, 1), cv::Range::all()).setTo(cv::Scalar(150, 150, 150));
  few(cv::Range(1, 2), cv::Range(0, 50)).setTo(cv::Scalar(150, 150, 150));
  EXPECT_TRUE(same_image(tracer.apply_pastel_shading(few), few));
  few.at<cv::Vec3b>(2, 0) = cv::Vec3b(150, 150, 150);
  EXPECT_FALSE(same_image(tracer.apply_pastel_shading(few), few));
}

// Scan paper: level 244 with noise of a few grey levels, seeded.
RgbImage noisy_paper(int w, int h) {
  RgbImage img = page_of(w, h, cv::Scalar(244, 244, 244));
  cv::Mat noise(h, w, CV_16SC3);
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::NORMAL, 0, 3);
  cv::Mat sum;
  img.convertTo(sum, CV_16SC3);
  sum += noise;
  sum.convertTo(img, CV_8UC3);
  return img;
}

TEST(PastelShading, ScanPaperAroundAShadedFigureTurnsWhite) {
  RgbImage img = noisy_paper(200, 200);
  img(cv::Range(50, 150), cv::Range(50, 150)).setTo(cv::Scalar(170, 170, 170));
  cv::rectangle(img, cv::Point(50, 50), cv::Point(150, 150), kBlack, 2);
  const RgbImage out = VisualGeometryTracer().apply_pastel_shading(img);
  // The fill is the shade that is tinted, the paper (and its noise) is white.
  EXPECT_EQ(out.at<cv::Vec3b>(100, 100), cv::Vec3b(208, 208, 192));
  cv::Scalar paper = cv::mean(out(cv::Range(0, 40), cv::Range::all()));
  for (int c = 0; c < 3; ++c) EXPECT_GE(paper[c], 254.0) << c;
  EXPECT_EQ(out.at<cv::Vec3b>(50, 50), cv::Vec3b(0, 0, 0));

  // A black and white drawing on the same paper has no shading: untouched.
  RgbImage bw = noisy_paper(200, 200);
  cv::circle(bw, cv::Point(100, 100), 60, kBlack, 3);
  EXPECT_TRUE(same_image(VisualGeometryTracer().apply_pastel_shading(bw), bw));
}

class RasterTracerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir("tracer");
    // A grey-filled figure (outline columns 298..702, rows 498..802) with a
    // label sticking out of the rough box, beside a text block.
    RgbImage page = page_of(1200, 1600, kWhite);
    cv::rectangle(page, cv::Point(300, 500), cv::Point(700, 800), cv::Scalar(170, 170, 170), cv::FILLED);
    cv::rectangle(page, cv::Point(300, 500), cv::Point(700, 800), kBlack, 4);
    page(cv::Range(600, 621), cv::Range(705, 741)).setTo(kBlack);    // label
    page(cv::Range(500, 900), cv::Range(850, 1150)).setTo(kBlack);  // neighbouring text
    page_path_ = path_join(dir_, "page.png");
    write_image_file(page_path_, page);
  }
  std::string dir_, page_path_;
};

TEST_F(RasterTracerFiles, WritesTheTrimmedShadedFigureAndReportsThePass) {
  VisualGeometryTracer tracer;
  const std::string out = path_join(path_join(dir_, "new/deeper"), "fig.png");
  testing::internal::CaptureStdout();
  EXPECT_EQ(tracer.crop_pure_diagram(page_path_, {320, 260, 490, 600}, out), out);
  const std::string printed = testing::internal::GetCapturedStdout();

  RgbImage fig = decode_image_file(out);
  // Seeds x 312..720, y 512..784. The walks stop at columns 294 and 744 and
  // rows 495 and 805; the trim keeps ink 298..740 with 12 px at the sides,
  // and the crop's own top and bottom rows.
  EXPECT_EQ(fig.cols, (740 + 1 + 12) - (298 - 12));
  EXPECT_EQ(fig.rows, 805 - 495);
  EXPECT_EQ(printed, "[DiagramIntegrityGuard] PASSED: fig.png (Ink: 85.839%, 467x310px)\n");
  EXPECT_EQ(fig.at<cv::Vec3b>(150, 200), cv::Vec3b(208, 208, 192));  // the grey fill, tinted
  EXPECT_EQ(fig.at<cv::Vec3b>(150, 5), cv::Vec3b(255, 255, 255));

  // 600 dpi: 23622 pixels per metre in the pHYs chunk.
  const std::vector<std::uint8_t> bytes = read_file_bytes(out);
  const std::string s(bytes.begin(), bytes.end());
  const std::size_t phys = s.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  EXPECT_EQ(s.substr(phys + 4, 4), std::string("\x00\x00\x5c\x46", 4));
}

TEST_F(RasterTracerFiles, BothCropOperationsWriteTheSameBytes) {
  VisualGeometryTracer tracer;
  const std::string a = path_join(dir_, "a.png"), b = path_join(dir_, "b.png");
  testing::internal::CaptureStdout();
  tracer.crop_pure_diagram(page_path_, {320, 260, 490, 600}, a, true);
  tracer.crop_precision_science_diagram(page_path_, {320, 260, 490, 600}, b, true);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_file_bytes(a), read_file_bytes(b));
}

TEST_F(RasterTracerFiles, AnIntegrityFailureKeepsTheFileAndRaises) {
  VisualGeometryTracer tracer;
  const std::string out = path_join(dir_, "blank.png");
  testing::internal::CaptureStderr();
  try {
    tracer.crop_pure_diagram(page_path_, {50, 50, 150, 150}, out);  // white corner of the page
    ADD_FAILURE() << "a blank crop passed";
  } catch (const ImageIntegrityError& e) {
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("[DiagramIntegrityGuard] \xF0\x9F\x9A\xA8 CRITICAL INTEGRITY FAILURE: ") + e.what() +
                       "\n");
    EXPECT_EQ(std::string(e.what()).rfind("[FAIL: PURE_WHITE_OR_BLANK_IMAGE]", 0), 0u);
  }
  EXPECT_TRUE(is_regular_file(out));
}

TEST_F(RasterTracerFiles, AMissingPageImageIsNamed) {
  VisualGeometryTracer tracer;
  const std::string missing = path_join(dir_, "nope.png");
  try {
    tracer.crop_pure_diagram(missing, {0, 0, 500, 500}, path_join(dir_, "x.png"));
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(std::string(e.what()), "Page image not found: " + missing);
  }
  EXPECT_FALSE(path_exists(path_join(dir_, "x.png")));
}

}  // namespace
}  // namespace ee

namespace ee {
namespace {

// A framed figure (an outline with a rule inside) on white, turned clockwise
// on screen by `tilt_deg`, or a block of text lines without any frame.
RgbImage turned_figure(double tilt_deg, bool framed = true) {
  RgbImage img(300, 400, CV_8UC3, cv::Scalar::all(255));
  if (framed) {
    cv::rectangle(img, cv::Point(60, 50), cv::Point(340, 250), cv::Scalar::all(0), 3);
    cv::line(img, cv::Point(60, 150), cv::Point(340, 150), cv::Scalar::all(0), 2);
  } else {
    for (int y = 60; y < 240; y += 24)
      for (int x = 60; x + 10 <= 340; x += 14) img(cv::Range(y, y + 12), cv::Range(x, x + 10)).setTo(cv::Scalar::all(0));
  }
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(200, 150), -tilt_deg, 1.0);
  RgbImage out;
  cv::warpAffine(img, out, m, img.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar::all(255));
  return out;
}

int dark_pixels(const RgbImage& img) {
  GrayImage g = rgb_to_gray(img);
  return cv::countNonZero(g < 128);
}

TEST(CropStraightening, TurnsOnlyOnItsOwnFrameAndNoFurtherThanThePage) {
  const RgbImage crop = turned_figure(1.5);
  struct Case {
    double page_tilt;
    double turned;  // the turn made (0: the crop itself comes back)
  };
  const Case cases[] = {
      {0.0, 0.0},    // a straight (or already straightened) page: never turned
      {0.3, 0.0},    // a page tilt within the deadband is no tilt
      {1.5, 1.5},    // the page is tilted as much: the crop is levelled
      {0.8, 0.8},    // the page is tilted less: the crop turns only that far
      {-1.5, 0.0},   // the page leans the other way: a turn would be wrong
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_tilt);
    testing::internal::CaptureStderr();
    const CropStraightening s = straighten_traced_crop(crop, c.page_tilt);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.turned == 0.0) {
      EXPECT_TRUE(same_image(s.image, crop));
      EXPECT_EQ(s.angle, 0.0);
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_NEAR(s.angle, c.turned, 0.15);
    EXPECT_EQ(s.tier, "Tier 1 (Box)");
    EXPECT_NE(err.find("[SafeDeskew] Straightened diagram by +"), std::string::npos) << err;
    // The canvas grows: the frame's corners are all still there.
    EXPECT_GT(s.image.cols, crop.cols);
    EXPECT_GT(s.image.rows, crop.rows);
    EXPECT_NEAR(dark_pixels(s.image), dark_pixels(crop), 0.05 * dark_pixels(crop));
  }
  // Text alone is no evidence of the figure's own: not turned.
  const RgbImage text = turned_figure(1.5, false);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(same_image(straighten_traced_crop(text, 1.5).image, text));
  testing::internal::GetCapturedStderr();
}

TEST(CropStraightening, APageTiltIsMeasuredWithoutTurningThePage) {
  // A framed passage over a page turned by 1.2 degrees, and the same page
  // straight.
  RgbImage page(1400, 1000, CV_8UC3, cv::Scalar::all(255));
  cv::rectangle(page, cv::Point(80, 80), cv::Point(920, 700), cv::Scalar::all(0), 3);
  for (int y = 120; y < 660; y += 30)
    for (int x = 120; x + 12 <= 880; x += 16) page(cv::Range(y, y + 14), cv::Range(x, x + 12)).setTo(cv::Scalar::all(0));
  EXPECT_EQ(measure_page_tilt(page), 0.0);
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(500, 700), -1.2, 1.0);
  RgbImage turned;
  cv::warpAffine(page, turned, m, page.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar::all(255));
  const RgbImage before = turned.clone();
  testing::internal::CaptureStderr();
  EXPECT_NEAR(measure_page_tilt(turned), 1.2, 0.15);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(cv::norm(turned, before, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace ee
