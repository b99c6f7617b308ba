// The side-by-side table detector on fixture pages: which rules make a table,
// which side wins, the band and the reach into the figure, and the returned
// column-relative box.
#include "pdf_fixture.h"
#include "pdf_splitter/table_box.h"

#include "common/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

// Builds one-page PDFs from a few drawn rules and filled cells, runs detect_side_by_side_table_box
// on them, and compares the outcome with values worked out by hand. Parts are laid out in page
// points, page_with turns them into a saved PDF, and fig_box turns the figure's rectangle into the
// column-relative thousandths the detector takes. The first test checks only whether a table is
// found, the next ones check the exact box and the choice of side, and the last checks that bad
// input gives an empty result.
constexpr double kPw = 595, kPh = 842;

// A table part drawn on the fixture page, in top-left page coordinates.
struct Part {
  enum Kind { kH, kV, kBox } kind;
  // The default for d lets H and V give three numbers only; page_with reads d for kBox alone.
  double a, b, c, d = 0;  // kH: x0, x1, y; kV: x, y0, y1; kBox: x0, y0, x1, y1
};
Part H(double x0, double x1, double y) { return {Part::kH, x0, x1, y}; }
Part V(double x, double y0, double y1) { return {Part::kV, x, y0, y1}; }
Part Box(double x0, double y0, double x1, double y1) { return {Part::kBox, x0, y0, x1, y1}; }

// Draws the parts in the order given on a single page of kPw by kPh and returns the path of the
// saved file, so page index 0 is the only valid one.
std::string page_with(const std::vector<Part>& parts) {
  Content c(kPh);
  for (const Part& p : parts) {
    switch (p.kind) {
      // The order in Part is x0, x1, y, so p.c serves as y for both ends; for kV, p.a is likewise
      // the x of both ends.
      case Part::kH: c.line(p.a, p.c, p.b, p.c, 0.8); break;
      case Part::kV: c.line(p.a, p.b, p.a, p.c, 0.8); break;
      // A cell is a fill with no line drawn around it, so a test that needs rules beside it must
      // add them itself.
      case Part::kBox: c.rect_fill(p.a, p.b, p.c, p.d, {0.85, 0.85, 0.85}); break;
    }
  }
  PdfFixture f;
  f.add_page(c, kPw, kPh);
  return f.save(path_join(test::make_temp_dir("tablebox"), "p.pdf"));
}

// The column-relative box_2d of a figure given in points.
std::vector<double> fig_box(double x0, double y0, double x1, double y1, double col_x0, double col_x1) {
  // Callers must pass col_x1 greater than col_x0. Only x depends on the column; y is a share of
  // the full page height.
  const double col_w = col_x1 - col_x0;
  // The order is ymin, xmin, ymax, xmax. For the figure at (150, 300) .. (290, 400) in the column
  // 0 .. 300, xmin is 150 / 300 * 1000 = 500 and ymin is 300 / 842 * 1000, about 356.3.
  return {y0 / kPh * 1000, (x0 - col_x0) / col_w * 1000, y1 / kPh * 1000, (x1 - col_x0) / col_w * 1000};
}

// The column 0 .. 300 pt, the figure at (150, 300) .. (290, 400): rules on the
// left may reach x = 165, the band runs from y = 265 to y = 435.
const std::vector<double> kFigRight = fig_box(150, 300, 290, 400, 0, 300);
// The same band with the figure at (20, 300) .. (160, 400): rules on the
// right start at x = 145 or later.
const std::vector<double> kFigLeft = fig_box(20, 300, 160, 400, 0, 300);

// Three horizontal rules are just enough for a table without verticals or cells, so spoiling one
// of them turns the result to absent.
const std::vector<Part> kThreeRules = {H(20, 140, 310), H(20, 140, 340), H(20, 140, 370)};
// ty0 = 308, tx0 = 18, ty1 = 372, tx1 = 142 over the column 0 .. 300.
const TableBox2d kThreeRulesBox = {366, 60, 442, 473};

// The accepted mixes are three horizontal rules, two horizontal with two vertical, or one
// horizontal with a cell at least 15 pt high. Each limit is probed on both sides or just past it,
// such as a right end at 165 against 165.5.
TEST(SideBySideTableBox, DecisionRules) {
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::vector<double> fig;
    bool found;
  };
  // In the limit cases a single part is moved past the limit while the others stay valid. With y =
  // 264 for the first rule, for example, two horizontal rules remain, which are too few alone, so
  // the result shows whether that one rule was counted.
  const Case cases[] = {
      {"three horizontal rules", kThreeRules, kFigRight, true},
      {"two horizontal rules alone", {H(20, 140, 310), H(20, 140, 370)}, kFigRight, false},
      {"two horizontal, one vertical", {H(20, 140, 310), H(20, 140, 370), V(80, 310, 370)}, kFigRight, false},
      {"two horizontal, two vertical",
       {H(20, 140, 310), H(20, 140, 370), V(20, 310, 370), V(140, 310, 370)}, kFigRight, true},
      {"one horizontal rule and a 15 pt header cell", {H(20, 140, 370), Box(20, 310, 140, 325)}, kFigRight, true},
      {"a cell under 15 pt high is no box", {H(20, 140, 370), Box(20, 310, 140, 324.5)}, kFigRight, false},
      {"a box alone is no table", {Box(20, 310, 140, 340)}, kFigRight, false},
      {"vertical rules alone are no table", {V(20, 310, 370), V(80, 310, 370), V(140, 310, 370)}, kFigRight, false},
      {"a vertical rule over 150 pt (column divider) never counts",
       {H(20, 140, 310), H(20, 140, 370), V(20, 310, 370), V(140, 280, 431)}, kFigRight, false},
      {"a vertical rule under 12 pt never counts",
       {H(20, 140, 310), H(20, 140, 370), V(20, 310, 370), V(140, 320, 331.5)}, kFigRight, false},
      {"a horizontal rule under 20 pt never counts",
       {H(20, 140, 310), H(20, 140, 340), H(20, 39.5, 370)}, kFigRight, false},
      {"a rule may reach 15 pt into the figure on the left",
       {H(20, 165, 310), H(20, 165, 340), H(20, 165, 370)}, kFigRight, true},
      {"but not further", {H(20, 140, 310), H(20, 140, 340), H(20, 165.5, 370)}, kFigRight, false},
      {"a rule may start 2 pt left of the column", {H(-2, 140, 310), H(20, 140, 340), H(20, 140, 370)}, kFigRight, true},
      {"but not further", {H(-2.5, 140, 310), H(20, 140, 340), H(20, 140, 370)}, kFigRight, false},
      {"the band reaches 35 pt above the figure", {H(20, 140, 265), H(20, 140, 340), H(20, 140, 370)}, kFigRight, true},
      {"a rule 36 pt above does not count", {H(20, 140, 264), H(20, 140, 340), H(20, 140, 370)}, kFigRight, false},
      {"the band reaches 35 pt below the figure", {H(20, 140, 310), H(20, 140, 340), H(20, 140, 435)}, kFigRight, true},
      {"a rule 36 pt below does not count", {H(20, 140, 310), H(20, 140, 340), H(20, 140, 436)}, kFigRight, false},
      {"right of the figure, starting 15 pt inside it",
       {H(145, 290, 310), H(145, 290, 340), H(145, 290, 370)}, kFigLeft, true},
      {"right of the figure, starting further inside",
       {H(145, 290, 310), H(145, 290, 340), H(144.5, 290, 370)}, kFigLeft, false},
      {"right of the figure, ending 2 pt past the column",
       {H(150, 302, 310), H(150, 290, 340), H(150, 290, 370)}, kFigLeft, true},
      {"right of the figure, ending further past it",
       {H(150, 302.5, 310), H(150, 290, 340), H(150, 290, 370)}, kFigLeft, false},
      {"a table right of a figure is not looked for on its left", kThreeRules, kFigLeft, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Page 0 and the column 0 .. 300 stay fixed, matching the column that kFigRight and kFigLeft
    // were computed for.
    const auto box = detect_side_by_side_table_box(page_with(c.parts), 0, 0, 300, c.fig);
    EXPECT_EQ(box.has_value(), c.found);
  }
}

// Expected values are the outermost rule positions moved out by 2 pt, clamped to the column,
// scaled to 0 .. 1000 and rounded. In the case clamped on the left, x0 = 98 - 2 = 96 lies before
// the column start 100 and gives 0, while x1 = 202 gives 102 / 300 * 1000 = 340.
TEST(SideBySideTableBox, ReturnedBox) {
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::vector<double> fig;
    // These go to the detector as they are; fig must be computed for the column it ends up using.
    // The case 0, -5 therefore builds its figure over 0 .. kPw.
    double col_x0, col_x1;
    TableBox2d expected;
  };
  const Case cases[] = {
      {"2 pt outside the rules", kThreeRules, kFigRight, 0, 300, kThreeRulesBox},
      {"the height comes from the horizontal rules alone",
       {H(20, 140, 310), H(20, 140, 370), V(20, 290, 390), V(140, 290, 390), Box(30, 280, 60, 300)},
       kFigRight, 0, 300, kThreeRulesBox},
      {"vertical rules and boxes widen it sideways",
       {H(20, 140, 310), H(20, 140, 370), V(10, 310, 370), V(150, 310, 370)},
       kFigRight, 0, 300, {366, 27, 442, 507}},
      {"clamped to the column on the left (xmin 0)",
       {H(98, 200, 310), H(100, 200, 340), H(100, 200, 370)},
       fig_box(250, 300, 390, 400, 100, 400), 100, 400, {366, 0, 442, 340}},
      {"clamped to the column on the right (xmax 1000)",
       {H(150, 302, 310), H(150, 290, 340), H(150, 290, 370)}, kFigLeft, 0, 300, {366, 493, 442, 1000}},
      {"halves round to even: 62.5 -> 62, 187.5 -> 188",
       {H(27, 73, 310), H(27, 73, 340), H(27, 73, 370)},
       fig_box(100, 300, 300, 400, 0, 400), 0, 400, {366, 62, 442, 188}},
      {"a column end at or before its start reaches the page edge",
       kThreeRules, fig_box(150, 300, 290, 400, 0, kPw), 0, -5, {366, 30, 442, 239}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto box = detect_side_by_side_table_box(page_with(c.parts), 0, c.col_x0, c.col_x1, c.fig);
    // Reading an empty optional is undefined, so a missing box has to end the test here, which
    // also skips the remaining cases.
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(*box, c.expected);
  }
}

TEST(SideBySideTableBox, LeftTableWinsOverRightTable) {
  // The figure in the middle of the column, a table on either side of it.
  const std::vector<double> fig = fig_box(120, 300, 200, 400, 0, 300);
  // The right table sits 5 pt higher than the left one, so the two candidates differ in y as well
  // as in x.
  const std::string pdf = page_with({H(10, 100, 310), H(10, 100, 340), H(10, 100, 370),
                                     H(220, 290, 305), H(220, 290, 335), H(220, 290, 365)});
  const auto box = detect_side_by_side_table_box(pdf, 0, 0, 300, fig);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(*box, (TableBox2d{366, 27, 442, 340}));

  // Without enough rules on the left the right table is found.
  const std::string right_only = page_with({H(10, 100, 310), H(10, 100, 340),
                                            H(220, 290, 305), H(220, 290, 335), H(220, 290, 365)});
  const auto right = detect_side_by_side_table_box(right_only, 0, 0, 300, fig);
  ASSERT_TRUE(right.has_value());
  // From the right rules: 303 / 842 gives 360, 218 / 300 gives 727, 367 / 842 gives 436 and 292 /
  // 300 gives 973. The two leftover rules on the left do not widen the box.
  EXPECT_EQ(*right, (TableBox2d{360, 727, 436, 973}));
}

TEST(SideBySideTableBox, EveryFailureIsAbsent) {
  const std::string pdf = page_with(kThreeRules);
  // Shows that the unchanged arguments do find a table, so each absence below comes from the one
  // argument that was altered.
  ASSERT_TRUE(detect_side_by_side_table_box(pdf, 0, 0, 300, kFigRight).has_value());
  EXPECT_FALSE(detect_side_by_side_table_box(pdf, -1, 0, 300, kFigRight).has_value());
  EXPECT_FALSE(detect_side_by_side_table_box(pdf, 1, 0, 300, kFigRight).has_value());
  EXPECT_FALSE(detect_side_by_side_table_box(pdf + ".missing", 0, 0, 300, kFigRight).has_value());
  // The figure needs exactly four numbers; three here and five on the next call are both turned
  // down without an exception.
  EXPECT_FALSE(detect_side_by_side_table_box(pdf, 0, 0, 300, {300, 500, 400}).has_value());
  EXPECT_FALSE(detect_side_by_side_table_box(pdf, 0, 0, 300, {0, 0, 0, 0, 0}).has_value());
  // A column edge that is not a number finds nothing (and does not crash).
  EXPECT_FALSE(detect_side_by_side_table_box(pdf, 0, std::nan(""), 300, kFigRight).has_value());
}

}  // namespace
}  // namespace ee
