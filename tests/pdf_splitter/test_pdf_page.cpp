// The page model over fixture PDFs: rectangles, drawings, text, images,
// rendering, page indexing and opening.
#include "pdf_fixture.h"
#include "pdf_splitter/pdf_page.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>

#include <filesystem>
#include <string>
#include <vector>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

// Builds a one-page PDF (595 x 842 pt unless given) in a fresh temp folder.
std::string one_page(const Content& c, double w = 595, double h = 842,
                     const std::string& name = "p.pdf") {
  // Content's coordinates run down from the top of the page, while a PDF's own run up from the
  // bottom. A test that draws on a page of another height therefore passes that height to Content
  // as well, as in Content(100) for a 200 x 100 page.
  PdfFixture f;
  f.add_page(c, w, h);
  return f.save(path_join(test::make_temp_dir("pdfpage"), name));
}

// Keeps the order of the drawings, so one comparison with a list checks their kinds, their number
// and their painting order together.
std::vector<std::string> types_of(const std::vector<Drawing>& ds) {
  std::vector<std::string> t;
  for (const auto& d : ds) t.push_back(d.type);
  return t;
}

// The same reduction for words: comparing the result with a list checks the text, the number of
// words and the extraction order, but not the boxes.
std::vector<std::string> texts_of(const std::vector<Word>& ws) {
  std::vector<std::string> t;
  for (const auto& w : ws) t.push_back(w.text);
  return t;
}

// ---------------------------------------------------------------- PdfRect

struct RectCase {
  // Overlap is checked in both directions, so one flag serves for both. Containment has a
  // direction and is checked only as a.contains(b).
  PdfRect a, b;
  bool intersects;
  bool a_contains_b;
};

TEST(PdfRect, IntersectsAndContains) {
  // Overlap needs an area in common, so touching edges and zero-width rectangles do not intersect.
  // Containment compares edges inclusively, so a zero-width rectangle on x = 5 lies inside 0..10.
  // The inverted (3, 3, 2, 4) is not contained, although each of its numbers lies between 0 and
  // 10.
  const std::vector<RectCase> cases = {
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, false},  // shared edge only
      {{0, 0, 10, 10}, {10, 10, 20, 20}, false, false},  // shared corner only
      {{0, 0, 10, 10}, {9, 9, 20, 20}, true, false},
      {{0, 0, 10, 10}, {0, 0, 10, 10}, true, true},  // contains itself
      {{0, 0, 10, 10}, {2, 2, 10, 10}, true, true},
      {{0, 0, 10, 10}, {2, 2, 10.5, 10}, true, false},
      {{0, 0, 10, 10}, {5, 0, 5, 10}, false, true},  // x0 == x1: empty, still inside
      {{5, 0, 5, 10}, {0, 0, 10, 10}, false, false},
      {{0, 0, 10, 10}, {3, 3, 2, 4}, false, false},  // inverted: x1 < x0
      {{0, 0, 10, 10}, {-1, 2, 3, 4}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=(" << c.a.x0 << "," << c.a.y0 << "," << c.a.x1 << ","
                                    << c.a.y1 << ") b=(" << c.b.x0 << "," << c.b.y0 << ","
                                    << c.b.x1 << "," << c.b.y1 << ")");
    EXPECT_EQ(c.a.intersects(c.b), c.intersects);
    EXPECT_EQ(c.b.intersects(c.a), c.intersects);
    EXPECT_EQ(c.a.contains(c.b), c.a_contains_b);
  }
}

TEST(PdfRect, SizesAndConstruction) {
  // x1 lies left of x0, so the plain difference would be -1; the width is held at 0 instead. The
  // height stays 5, which shows that one collapsed side is enough to make a rectangle empty.
  const PdfRect r(2, 3, 1, 8);
  EXPECT_EQ(r.width(), 0.0);
  EXPECT_EQ(r.height(), 5.0);
  EXPECT_TRUE(r.is_empty());
  // Word is filled in the order x0, y0, x1, y1, text. The conversion to PdfRect and rect() must
  // give the same box.
  const Word w{1.5, 2.5, 3.5, 4.5, "x"};
  EXPECT_EQ(PdfRect(w), PdfRect(1.5, 2.5, 3.5, 4.5));
  EXPECT_EQ(w.rect(), PdfRect(1.5, 2.5, 3.5, 4.5));
  const PdfRect copy(r);
  EXPECT_EQ(copy, r);
}

// ---------------------------------------------------------------- drawings

TEST(PdfDrawings, StrokedRuleHasZeroHeightAndNoFill) {
  auto doc = PdfDocument::open(one_page(Content().line(50, 300, 400, 300, 1.0)));
  const auto ds = doc.page(0).drawings();
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].type, "s");
  EXPECT_FALSE(ds[0].fill.has_value());
  // Both end points have y = 300, so the box has no height. By the rules checked above, such a box
  // intersects nothing, so code that looks for rules with intersects() would miss them; contains()
  // does find them.
  EXPECT_EQ(ds[0].rect, PdfRect(50, 300, 400, 300));
  EXPECT_EQ(ds[0].rect.width(), 350.0);
  EXPECT_EQ(ds[0].rect.height(), 0.0);
}

TEST(PdfDrawings, ThickRulesAreNotWidenedByTheStroke) {
  // A stroke 6 pt wide inks 3 pt on either side of its path, here y = 297 to 303. The reported box
  // still follows the path alone, at y = 300, and the same holds for the vertical rule at x = 100.
  auto doc = PdfDocument::open(
      one_page(Content().line(50, 300, 400, 300, 6.0).line(100, 50, 100, 250, 4.0)));
  const auto ds = doc.page(0).drawings();
  ASSERT_EQ(ds.size(), 2u);
  EXPECT_EQ(ds[0].rect, PdfRect(50, 300, 400, 300));
  EXPECT_EQ(ds[1].rect, PdfRect(100, 50, 100, 250));
  EXPECT_EQ(ds[1].rect.width(), 0.0);
}

TEST(PdfDrawings, FillThenStrokeIsOneRecordWithItsColour) {
  auto doc = PdfDocument::open(
      one_page(Content().rect_fill_stroke(100, 100, 160, 150, {0.2, 0.4, 0.6})));
  const auto ds = doc.page(0).drawings();
  // The fill and the stroke follow the same path directly after one another, so they are joined
  // into a single record that keeps the fill's colour.
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].type, "fs");
  EXPECT_EQ(ds[0].rect, PdfRect(100, 100, 160, 150));
  ASSERT_TRUE(ds[0].fill.has_value());
  EXPECT_NEAR((*ds[0].fill)[0], 0.2, 1e-6);
  EXPECT_NEAR((*ds[0].fill)[1], 0.4, 1e-6);
  EXPECT_NEAR((*ds[0].fill)[2], 0.6, 1e-6);
}

TEST(PdfDrawings, KindsAndPaintingOrder) {
  // Content streams in PDF user space (page 842 pt high, y upwards).
  struct Case {
    const char* name;
    const char* ops;
    std::vector<std::string> types;
  };
  // A fill is joined only with a stroke that comes next and follows the same path. Another path,
  // the opposite order or text in between keeps the two apart. Painting order decides, so the
  // joined record stands where its fill was.
  const std::vector<Case> cases = {
      {"fill only", "100 100 50 50 re f", {"f"}},
      {"stroke only", "100 100 50 50 re S", {"s"}},
      {"fill and stroke operator", "100 100 50 50 re B", {"fs"}},
      {"separate fill then stroke of the same path", "100 100 50 50 re f 100 100 50 50 re S",
       {"fs"}},
      {"fill then stroke of another path", "100 100 50 50 re f 200 100 50 50 re S", {"f", "s"}},
      {"stroke then fill of the same path", "100 100 50 50 re S 100 100 50 50 re f", {"s", "f"}},
      {"text between fill and stroke",
       "100 100 50 50 re f BT /F1 10 Tf 300 300 Td (x) Tj ET 100 100 50 50 re S", {"f", "s"}},
      {"two fills", "100 100 50 50 re f 100 100 50 50 re f", {"f", "f"}},
      {"clipping paths are not reported", "q 0 0 300 300 re W n 10 10 20 20 re f Q", {"f"}},
      // Half-transparent fill and stroke: MuPDF wraps the pair in a knockout
      // group, which is not reported and does not part the pair.
      {"a group is not reported", "q /GS1 gs 10 10 20 20 re B Q", {"fs"}},
      {"painting order", "10 10 5 5 re S 20 20 5 5 re f 30 30 5 5 re B 1 1 m 2 2 l S",
       {"s", "f", "fs", "s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The operators go through raw() in PDF coordinates. Only kinds and order are compared here,
    // so the flipped y axis does not matter.
    auto doc = PdfDocument::open(one_page(Content().raw(c.ops)));
    EXPECT_EQ(types_of(doc.page(0).drawings()), c.types);
  }
}

TEST(PdfDrawings, FillColourConvertedToRgbAndAbsentOnStrokes) {
  // The lower-case operators g, k and rg set the fill colour in grey, CMYK and RGB; RG sets the
  // stroke colour. A colour stays in force until it is set again, which the third and fourth
  // shapes rely on.
  auto doc = PdfDocument::open(
      one_page(Content().raw("0.5 g 10 10 5 5 re f 0 0 0 1 k 20 20 5 5 re f 1 0 0 RG "
                             "30 30 5 5 re S 0 1 0 rg 1 0 0 RG 40 40 5 5 re B")));
  const auto ds = doc.page(0).drawings();
  ASSERT_EQ(ds.size(), 4u);
  ASSERT_TRUE(ds[0].fill.has_value());
  for (double v : *ds[0].fill) EXPECT_NEAR(v, 0.5, 0.01);
  ASSERT_TRUE(ds[1].fill.has_value());  // CMYK black
  // The bound is loose because converting CMYK black to RGB need not give exact zeros; the result
  // only has to be dark.
  for (double v : *ds[1].fill) EXPECT_LT(v, 0.35);
  EXPECT_EQ(ds[2].type, "s");
  // The black set for the second square is still the current fill colour here, but this square is
  // only stroked, so no fill may be reported.
  EXPECT_FALSE(ds[2].fill.has_value());
  EXPECT_EQ(ds[3].type, "fs");
  ASSERT_TRUE(ds[3].fill.has_value());  // the fill colour, not the stroke's
  EXPECT_NEAR((*ds[3].fill)[0], 0.0, 1e-6);
  EXPECT_NEAR((*ds[3].fill)[1], 1.0, 1e-6);
}

TEST(PdfDrawings, TransformedPathBoundsInPageSpace) {
  // A 10 x 10 square scaled by 2 and moved to (100, 742) in user space: page
  // space (100, 80)-(120, 100). A path given as a curve keeps its points.
  auto doc = PdfDocument::open(one_page(
      Content().raw("q 2 0 0 2 100 742 cm 0 0 10 10 re f Q 200 500 m 250 550 300 550 350 500 c S")));
  const auto ds = doc.page(0).drawings();
  ASSERT_EQ(ds.size(), 2u);
  // The square spans y = 742 to 762 in user space. Measured from the top of an 842 pt page, that
  // is 842 - 762 = 80 to 842 - 742 = 100.
  EXPECT_EQ(ds[0].rect, PdfRect(100, 80, 120, 100));
  // The box takes in the curve's control points. They lie at user y = 550, which gives 842 - 550 =
  // 292, while the curve itself rises only three quarters of the way, to 537.5 or 304.5 from the
  // top. A box around the visible curve would be smaller.
  EXPECT_EQ(ds[1].rect, PdfRect(200, 292, 350, 342));
}

// ---------------------------------------------------------------- text

TEST(PdfText, WordsSplitAtSpacesInExtractionOrder) {
  auto doc = PdfDocument::open(one_page(Content()
                                            .text(72, 100, "3. Find  the value", 10)
                                            .text(72, 130, "second line", 10)));
  const auto ws = doc.page(0).words();
  // The two spaces after "Find" make one break and no empty word. The words of the upper line come
  // before those of the lower one.
  EXPECT_EQ(texts_of(ws), (std::vector<std::string>{"3.", "Find", "the", "value", "second", "line"}));
  ASSERT_EQ(ws.size(), 6u);
  // Boxes: on the baseline's line, left to right, no overlap between words.
  for (std::size_t i = 0; i < 4; ++i) {
    // The y given to text() is the baseline and y grows downwards, so a word's box starts above
    // 100 and ends near or below it.
    EXPECT_LT(ws[i].y0, 100.0);
    EXPECT_GT(ws[i].y1, 98.0);
    if (i > 0) {
      EXPECT_LT(ws[i - 1].x1, ws[i].x0);
    }
  }
  EXPECT_NEAR(ws[0].x0, 72.0, 1e-3);
  // The baselines are 30 pt apart at a size of 10, so the boxes of the two lines must not overlap
  // vertically.
  EXPECT_GT(ws[4].y0, ws[0].y1);
}

TEST(PdfText, LatinTextBeyondAsciiRoundTrips) {
  // Parentheses and the backslash have a meaning of their own inside a PDF string, so they test
  // the escaping, while the accented letter, dash, quotes and euro sign test the character
  // encoding.
  auto doc = PdfDocument::open(one_page(Content().text(72, 100, "café – “x” 3€ (a\\b)", 10)));
  EXPECT_EQ(texts_of(doc.page(0).words()),
            (std::vector<std::string>{"café", "–", "“x”", "3€", "(a\\b)"}));
}

TEST(PdfText, CharactersOffThePageAreSkipped) {
  // Ten Xs (6.67 pt each) from 62 pt left of the page: the first nine lie
  // wholly outside and are left out, the tenth reaches onto the page.
  auto doc = PdfDocument::open(one_page(Content()
                                            .text(-62, 100, "XXXXXXXXXX", 10)
                                            .text(700, 200, "gone", 10)
                                            .text(72, 300, "kept", 10)));
  const auto ws = doc.page(0).words();
  ASSERT_EQ(ws.size(), 2u);
  // The tenth X starts at -62 + 9 x 6.67 = -1.97 and ends at about 4.7, so it alone crosses the
  // left edge. "gone" starts at 700 on a page 595 pt wide and leaves no word at all.
  EXPECT_EQ(ws[0].text, "X");
  EXPECT_GT(ws[0].x1, 0.0);
  EXPECT_LT(ws[0].x0, 0.0);  // the first kept X reaches over the edge
  EXPECT_GT(ws[0].x0, -6.7);  // ... but no X wholly outside is part of the box
  EXPECT_EQ(ws[1].text, "kept");
}

TEST(PdfText, PlainTextEndsEveryLineWithOneBreak) {
  auto doc = PdfDocument::open(
      one_page(Content().text(72, 100, "first line", 10).text(72, 200, "second", 10)));
  // The 100 pt gap between the lines adds no blank line, and the last line ends with a break like
  // the first.
  EXPECT_EQ(doc.page(0).plain_text(), "first line\nsecond\n");
}

TEST(PdfText, EmptyPageHasNoText) {
  // The page carries a drawn line, so it is not blank; the empty results show that vector drawings
  // produce neither words nor text blocks.
  auto doc = PdfDocument::open(one_page(Content().line(1, 1, 5, 5)));
  const PdfPage p = doc.page(0);
  EXPECT_EQ(p.plain_text(), "");
  EXPECT_TRUE(p.words().empty());
  EXPECT_TRUE(p.text_blocks().empty());
}

TEST(PdfText, ItalicSpanRecognisedByTheFlagBit) {
  // Helvetica-Oblique: the name says "Oblique", never "Italic".
  auto doc = PdfDocument::open(one_page(
      Content().raw("BT /F1 10 Tf 72 700 Td (plain ) Tj /F2 10 Tf (slanted) Tj ET")));
  // Both strings are shown within one text object on the same baseline and only the font changes
  // between them, so they form one line of two spans.
  const auto blocks = doc.page(0).text_blocks();
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_FALSE(blocks[0].is_image);
  ASSERT_EQ(blocks[0].lines.size(), 1u);
  const auto& spans = blocks[0].lines[0].spans;
  ASSERT_EQ(spans.size(), 2u);
  // A span keeps its trailing space, unlike the entries of words(), which are split at spaces.
  EXPECT_EQ(spans[0].text, "plain ");
  EXPECT_EQ(spans[0].font, "Helvetica");
  EXPECT_FALSE(spans[0].flags & TextSpan::kItalic);
  EXPECT_EQ(spans[1].text, "slanted");
  EXPECT_EQ(spans[1].font, "Helvetica-Oblique");
  // The bare 2 ties the test to the stored bit itself, and italic() has to agree with it.
  EXPECT_TRUE(spans[1].flags & 2);
  EXPECT_TRUE(spans[1].italic());
  EXPECT_NEAR(spans[1].size, 10.0, 1e-6);
  // Span boxes: the second starts where the first ends, both on the line.
  EXPECT_NEAR(spans[0].bbox[0], 72.0, 1e-3);
  EXPECT_LE(spans[0].bbox[2], spans[1].bbox[0] + 1e-3);
  // The baseline is at user y = 700, which is 842 - 700 = 142 from the top. The box must start
  // above it and reach at least close to it.
  EXPECT_LT(spans[1].bbox[1], 142.0);
  EXPECT_GT(spans[1].bbox[3], 140.0);
}

TEST(PdfText, FontNamesAreAlwaysValidUtf8) {
  auto doc = PdfDocument::open(one_page(Content().text(72, 100, "abc", 10, "F3")));
  const auto blocks = doc.page(0).text_blocks();
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].lines.size(), 1u);
  ASSERT_EQ(blocks[0].lines[0].spans.size(), 1u);
  // Bytes that form no valid sequence are replaced one at a time. C7 cannot be followed by D1, so
  // it becomes U+FFFD and reading resumes at D1, which pairs with BE. E7 and BD give two
  // replacements before C5 B8, and ED, C1 and B6 give three, which makes eight characters in all.
  const std::string font = blocks[0].lines[0].spans[0].font;
  EXPECT_FALSE(font.empty());
  // CP949 bytes C7 D1 BE E7 BD C5 B8 ED C1 B6: D1 BE and C5 B8 happen to be
  // valid UTF-8 (U+047E, U+0178); C1 B6 is an overlong form of "v" and must
  // not become one.
  EXPECT_EQ(font, "\uFFFD\u047E\uFFFD\uFFFD\u0178\uFFFD\uFFFD\uFFFD");
  // The unreadable font name must not affect the text that the font shows.
  EXPECT_EQ(blocks[0].lines[0].spans[0].text, "abc");
}

TEST(PdfText, SpansSplitAtSizeChanges) {
  // F1 is selected twice and only its size changes, from 10 to 14. The equal font names checked at
  // the end show that the size alone parted the spans.
  auto doc = PdfDocument::open(
      one_page(Content().raw("BT /F1 10 Tf 72 700 Td (ab) Tj /F1 14 Tf (cd) Tj ET")));
  const auto blocks = doc.page(0).text_blocks();
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].lines.size(), 1u);
  const auto& spans = blocks[0].lines[0].spans;
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].text, "ab");
  EXPECT_EQ(spans[1].text, "cd");
  EXPECT_EQ(spans[0].font, spans[1].font);
}

TEST(PdfText, ImageBlocksHaveNoLines) {
  auto doc = PdfDocument::open(
      one_page(Content().text(72, 100, "caption", 10).image(300, 400, 340, 420)));
  const auto blocks = doc.page(0).text_blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_FALSE(blocks[0].is_image);
  EXPECT_TRUE(blocks[1].is_image);
  // The empty list lets a loop over the lines pass image blocks by without a special case.
  EXPECT_TRUE(blocks[1].lines.empty());
  // Plain text and words ignore images.
  EXPECT_EQ(doc.page(0).plain_text(), "caption\n");
}

TEST(PdfText, KoreanRoundTrips) {
  auto doc = PdfDocument::open(
      one_page(Content().korean(72, 120, "1번 다음 그래프를 보고 (가)에 답하시오.", 12)));
  const auto ws = doc.page(0).words();
  // Words are split at spaces only: "(가)에" stays whole although it holds parentheses, and the full
  // stop stays with the last word.
  EXPECT_EQ(texts_of(ws),
            (std::vector<std::string>{"1번", "다음", "그래프를", "보고", "(가)에", "답하시오."}));
  EXPECT_EQ(doc.page(0).plain_text(), "1번 다음 그래프를 보고 (가)에 답하시오.\n");
}

TEST(PdfText, KoreanFontCarriesChoiceMarksAndSymbols) {
  const std::vector<std::string> marks = {"①", "②", "③", "④", "⑤", "㉠", "<보기>", "…"};
  Content c;
  for (std::size_t i = 0; i < marks.size(); ++i) c.korean(72, 100 + 20.0 * i, marks[i], 10);
  auto doc = PdfDocument::open(one_page(c));
  EXPECT_EQ(texts_of(doc.page(0).words()), marks);
}

// ---------------------------------------------------------------- images

TEST(PdfImages, PlacementRectsInDrawingOrder) {
  // The line drawn between the two images must neither appear among the placements nor disturb
  // their order. The coordinates, 50.5 included, are exact in binary, so the boxes can be compared
  // without a tolerance.
  auto doc = PdfDocument::open(one_page(
      Content().image(300, 400, 340, 420).line(0, 0, 10, 10).image(50.5, 60, 150, 260)));
  const auto im = doc.page(0).image_placements();
  ASSERT_EQ(im.size(), 2u);
  EXPECT_EQ(im[0].bbox, PdfRect(300, 400, 340, 420));
  EXPECT_EQ(im[1].bbox, PdfRect(50.5, 60, 150, 260));
  // Images are not drawings.
  EXPECT_EQ(doc.page(0).drawings().size(), 1u);
}

TEST(PdfImages, StencilMasksArePlacementsToo) {
  // An inline 8 x 1 stencil mask painted blue into (100, 122)-(120, 142).
  std::string ops = "q 0 0 1 rg 20 0 0 20 100 700 cm BI /W 8 /H 1 /IM true /BPC 1 ID ";
  // One row of 8 pixels at 1 bit each is exactly one byte of image data. It must directly follow
  // the single space after ID, so it is appended as a raw byte.
  ops += static_cast<char>(0xAA);
  ops += " EI Q";
  auto doc = PdfDocument::open(one_page(Content().raw(ops)));
  const auto im = doc.page(0).image_placements();
  ASSERT_EQ(im.size(), 1u);
  // The matrix stretches the unit square to 20 x 20 at (100, 700) in user space, so the top edge
  // is at 842 - 720 = 122 and the bottom edge at 842 - 700 = 142.
  EXPECT_EQ(im[0].bbox, PdfRect(100, 122, 120, 142));
  // The mask is painted with the current fill colour as a path would be, yet it counts as an image
  // and not as a drawing.
  EXPECT_TRUE(doc.page(0).drawings().empty());
}

// ---------------------------------------------------------------- rendering

TEST(PdfRender, RegionSizeWhiteBackgroundAndInk) {
  // Black square at (10, 10)-(20, 20) pt; the region 72 x 36 pt from (0, 0).
  auto doc = PdfDocument::open(one_page(Content().rect_fill(10, 10, 20, 20)));
  // The scale is in pixels per point, so 600 / 72 means 600 dpi: 72 pt give 600 pixels and 36 pt
  // give 300.
  const PdfPixmap px = doc.page(0).render_region(PdfRect(0, 0, 72, 36), 600.0 / 72.0);
  EXPECT_EQ(px.width, 600);
  EXPECT_EQ(px.height, 300);
  EXPECT_EQ(px.n, 3);
  ASSERT_EQ(px.image.type(), CV_8UC3);
  // Without gaps between the rows, the pixels can be read from samples() as one flat run of width
  // x 3 bytes per row.
  ASSERT_TRUE(px.image.isContinuous());
  EXPECT_EQ(px.image.cols, 600);
  EXPECT_EQ(px.image.rows, 300);
  // at() takes the row first, then the column. Pixel 125 is 125 / 8.33 = 15 pt, the middle of the
  // square. The background checks fall at x = 60, y = 30 pt and at 6 pt both ways, outside it.
  EXPECT_EQ(px.image.at<cv::Vec3b>(125, 125), cv::Vec3b(0, 0, 0));        // inside the square
  EXPECT_EQ(px.image.at<cv::Vec3b>(250, 500), cv::Vec3b(255, 255, 255));  // background
  EXPECT_EQ(px.image.at<cv::Vec3b>(50, 50), cv::Vec3b(255, 255, 255));
  // samples() must point at the image's own first byte, not at a copy.
  EXPECT_EQ(px.samples(), px.image.ptr<std::uint8_t>());
}

TEST(PdfRender, ChannelsInRgbOrder) {
  auto doc = PdfDocument::open(one_page(Content().rect_fill(0, 0, 20, 20, {1, 0, 0})));
  const PdfPixmap px = doc.page(0).render_region(PdfRect(0, 0, 10, 10), 1.0);
  // Red comes first here, whereas OpenCV's own file functions expect blue first. Handing this
  // image to them unconverted would swap red and blue.
  EXPECT_EQ(px.image.at<cv::Vec3b>(5, 5), cv::Vec3b(255, 0, 0));
}

TEST(PdfRender, EdgesAreAntiAliased) {
  // A black square whose left edge lies half way across pixel 10 at scale 1.
  auto doc = PdfDocument::open(one_page(Content().rect_fill(10.5, 10, 20, 20)));
  const PdfPixmap px = doc.page(0).render_region(PdfRect(0, 0, 30, 30), 1.0);
  const cv::Vec3b edge = px.image.at<cv::Vec3b>(15, 10);
  // Half of the pixel is black, so its value should be near 127. The wide range leaves room for
  // how the coverage is rounded but rules out a hard edge, which would give 0 or 255.
  EXPECT_GT(edge[0], 60);
  EXPECT_LT(edge[0], 200);
  EXPECT_EQ(px.image.at<cv::Vec3b>(15, 12), cv::Vec3b(0, 0, 0));
}

TEST(PdfRender, OffsetRegionMapsPointsToShiftedPixels) {
  // Square at (100, 200)-(110, 210) pt; region from (95, 195) at scale 2:
  // the square covers pixels 10..29 in both directions.
  auto doc = PdfDocument::open(one_page(Content().rect_fill(100, 200, 110, 210)));
  const PdfPixmap px = doc.page(0).render_region(PdfRect(95, 195, 125, 225), 2.0);
  EXPECT_EQ(px.width, 60);
  EXPECT_EQ(px.height, 60);
  // The square starts at (100 - 95) x 2 = 10 and ends before (110 - 95) x 2 = 30, so 29 is its
  // last black pixel and 9 and 30 are white.
  EXPECT_EQ(px.image.at<cv::Vec3b>(10, 10), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(px.image.at<cv::Vec3b>(29, 29), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(px.image.at<cv::Vec3b>(9, 9), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(px.image.at<cv::Vec3b>(30, 30), cv::Vec3b(255, 255, 255));
}

TEST(PdfRender, RegionIsClippedToThePageAndRoundedOutward) {
  auto doc = PdfDocument::open(one_page(Content(100), 200, 100));
  const PdfPage p = doc.page(0);
  struct Case {
    PdfRect clip;
    double scale;
    int w, h;
  };
  // Clipping comes before the size is worked out: (150, 50, 300, 300) is cut to 150..200 by
  // 50..100 on this 200 x 100 page, which gives 50 x 50. In the last case the edges fall at 5 and
  // 5.5, which round outward to 5 and 6, so a region smaller than a pixel still gives one.
  const std::vector<Case> cases = {
      {{-10, -10, 20, 20}, 1.0, 20, 20},
      {{150, 50, 300, 300}, 1.0, 50, 50},
      {{0.4, 0.4, 10.2, 10.2}, 1.0, 11, 11},   // 0..11 after outward rounding
      {{0, 0, 72, 36}, 600.0 / 72.0, 600, 300},
      {{0, 0, 72, 36}, 300.0 / 72.0, 300, 150},
      {{10, 10, 11, 11}, 0.5, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clip.x0 << "," << c.clip.y0 << "," << c.clip.x1 << ","
                                    << c.clip.y1 << " @" << c.scale);
    const PdfPixmap px = p.render_region(c.clip, c.scale);
    EXPECT_EQ(px.width, c.w);
    EXPECT_EQ(px.height, c.h);
  }
  EXPECT_THROW(p.render_region(PdfRect(300, 0, 400, 50), 1.0), EngineError);  // off the page
  EXPECT_THROW(p.render_region(PdfRect(50, 50, 40, 60), 1.0), EngineError);   // inverted
  // A scale of zero fails in the same way as a region with no area on the page; the caller does
  // not get an empty image.
  EXPECT_THROW(p.render_region(PdfRect(0, 0, 10, 10), 0.0), EngineError);
  // A resolution whose pixel coordinates overflow is refused as too large, not
  // reported as an empty region.
  try {
    // The far edge would be at 100 x 2e9 / 72, about 2.78 billion, beyond the 2,147,483,647 that a
    // 32-bit int can hold.
    p.render_region(PdfRect(0, 0, 100, 100), 2e9 / 72.0);
    FAIL() << "expected a failure";
  } catch (const EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
}

TEST(PdfRender, RefusesMoreThanTheLimitOfPixels) {
  auto doc = PdfDocument::open(one_page(Content(842).rect_fill(0, 0, 10, 10), 595, 842));
  const PdfPage p = doc.page(0);
  // 595 x 842 pt at 2400 dpi: 19,834 x 28,067 pixels.
  for (const auto& render : {std::function<void()>([&] { p.render_page_dpi(2400); }),
                             std::function<void()>([&] { p.render_page(2400 / 72.0); }),
                             std::function<void()>([&] { p.render_region(PdfRect(0, 0, 595, 842), 2400 / 72.0); })}) {
    try {
      // The sides are 595 x 33.33 = 19,833.3 and 842 x 33.33 = 28,066.7, both rounded up, which
      // makes some 557 million pixels. The three ways of rendering must refuse with the same
      // numbers.
      render();
      // Unlike FAIL, ADD_FAILURE does not leave the test, so the remaining ways of rendering are
      // still tried.
      ADD_FAILURE() << "expected a failure";
    } catch (const EngineError& e) {
      EXPECT_NE(std::string(e.what()).find("19834 x 28067 pixels is more than the limit of 120000000"),
                std::string::npos)
          << e.what();
    }
  }
  // A region of the same page at that resolution is fine.
  EXPECT_EQ(p.render_region(PdfRect(0, 0, 30, 20), 2400 / 72.0).width, 1000);
}

// A region holds exactly the pixels of the same part of a larger rendering
// at the same scale, also where text lies partly or wholly outside it: a
// glyph is left out of a region only when none of it could reach it.
TEST(PdfRender, RegionMatchesTheSamePartOfTheWholeRendering) {
  auto doc = PdfDocument::open(one_page(Content(200)
                                            .text(40, 100, "Wide WAVE", 60)
                                            .text(10, 160, "small text line", 9)
                                            .rect_fill(200, 20, 230, 40),
                                        300, 200));
  const PdfPage p = doc.page(0);
  const double scale = 3.0;
  const PdfPixmap whole = p.render_page(scale);
  // The grey copy only serves to show that the page really holds much dark text; otherwise the
  // comparisons below could pass on white regions.
  cv::Mat grey;
  cv::cvtColor(whole.image, grey, cv::COLOR_RGB2GRAY);
  // The large letters alone cover thousands of pixels.
  ASSERT_GT(cv::countNonZero(grey(cv::Rect(0, 0, 900, 420)) < 128), 20000);
  // Edges on whole points, so that every region starts on a pixel edge:
  // a few strips and every cell of a 10 pt grid (most cells hold parts of
  // glyphs whose origins lie in other cells).
  std::vector<PdfRect> regions = {{0, 0, 300, 200}, {0, 101, 300, 140}, {100, 0, 101, 200}, {33, 40, 45, 100}};
  // The grid adds 20 rows of 30 cells, 600 regions of 30 x 30 pixels at scale 3, which together
  // cover the whole page.
  for (int y = 0; y < 200; y += 10)
    for (int x = 0; x < 300; x += 10) regions.emplace_back(x, y, x + 10, y + 10);
  for (const PdfRect& r : regions) {
    SCOPED_TRACE(testing::Message() << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1);
    const PdfPixmap part = p.render_region(r, scale);
    // Whole points times a scale of 3 give whole pixels, so the conversion to int cuts nothing off
    // and the two pictures line up exactly.
    const cv::Rect cut(int(r.x0 * scale), int(r.y0 * scale), part.width, part.height);
    // This has to be an ASSERT: the comparison in the next step needs two images of equal size.
    ASSERT_EQ(part.width, int((r.x1 - r.x0) * scale));
    // NORM_INF gives the largest difference in any channel of any pixel, so 0 means that the two
    // images are identical.
    EXPECT_EQ(cv::norm(part.image, whole.image(cut), cv::NORM_INF), 0.0);
  }
}

// Renderings reuse MuPDF's page-sized buffers; what an earlier rendering
// left in them never shows.
TEST(PdfRender, RenderingDoesNotDependOnWhatWasRenderedBefore) {
  const std::string path = std::string(EXAM_ENGINE_SOURCE_DIR) + "/../shared/corpus/csat2026_math.pdf";
  // The corpus is optional: without the file the test is reported as skipped, not as failed.
  if (!path_exists(path)) GTEST_SKIP() << "corpus not present";
  auto doc = PdfDocument::open(path);
  // The first pages draw knockout groups: several page-sized buffers each.
  const PdfPixmap first = doc.page(1).render_page(1.0);
  // The order matters: page 0 must be drawn between the two renderings of page 1, so that its
  // remains could show in the second one.
  const PdfPixmap other = doc.page(0).render_page(1.0);
  const PdfPixmap again = doc.page(1).render_page(1.0);
  ASSERT_EQ(first.image.size(), again.image.size());
  EXPECT_EQ(cv::norm(first.image, again.image, cv::NORM_INF), 0.0);
  // A newly opened document gives a reference in which no earlier page was drawn. It guards
  // against both renderings above being wrong in the same way.
  auto fresh = PdfDocument::open(path);
  EXPECT_EQ(cv::norm(first.image, fresh.page(1).render_page(1.0).image, cv::NORM_INF), 0.0);
  // Shows that the two pages do differ; if they looked alike, the checks above could not notice
  // leftovers.
  EXPECT_GT(cv::norm(first.image, other.image(cv::Rect(0, 0, first.width, first.height)), cv::NORM_INF), 0.0);
}

TEST(PdfRender, WholePageAtScaleAndAtDpi) {
  auto doc = PdfDocument::open(one_page(Content().rect_fill(0, 0, 10, 10), 595, 842));
  const PdfPage p = doc.page(0);
  const PdfPixmap a = p.render_page(2.0);
  EXPECT_EQ(a.width, 1190);
  EXPECT_EQ(a.height, 1684);
  const PdfPixmap b = p.render_page_dpi(300);
  EXPECT_EQ(b.width, 2480);  // 595 / 72 * 300 = 2479.17, rounded up
  // 842 / 72 * 300 = 3508.33, rounded up like the width.
  EXPECT_EQ(b.height, 3509);
  EXPECT_EQ(b.xres, 300);
  EXPECT_EQ(b.yres, 300);
  // The 10 pt square covers about 41 pixels at 300 dpi, so pixel 20 lies well inside it.
  EXPECT_EQ(b.image.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(b.image.at<cv::Vec3b>(2000, 2000), cv::Vec3b(255, 255, 255));
}

TEST(PdfRender, AnnotationsAreDrawnAndListedAfterTheContent) {
  PdfFixture f;
  f.add_page(Content(200).line(10, 150, 190, 150), 200, 200)
      .add_square_annotation(50, 50, 100, 100, {0, 0, 1});
  auto doc = PdfDocument::open(f.save(path_join(test::make_temp_dir("annot"), "a.pdf")));
  const PdfPage p = doc.page(0);
  const PdfPixmap px = p.render_page(1.0);
  EXPECT_EQ(px.image.at<cv::Vec3b>(75, 75), cv::Vec3b(0, 0, 255));
  EXPECT_EQ(px.image.at<cv::Vec3b>(20, 20), cv::Vec3b(255, 255, 255));
  const auto ds = p.drawings();
  // An annotation may be painted with more than one drawing, so only a minimum is required. The
  // rule from the page's content must come first.
  ASSERT_GE(ds.size(), 2u);
  EXPECT_EQ(ds[0].rect, PdfRect(10, 150, 190, 150));
  bool found = false;
  // Starts behind the content's rule. The tolerance of a point or two leaves room for the
  // annotation's border, which may shift the edges of its fill away from exactly 50 and 100.
  for (std::size_t i = 1; i < ds.size(); ++i)
    found = found || (ds[i].fill && ds[i].rect.x0 >= 49 && ds[i].rect.x1 <= 101 &&
                      ds[i].rect.contains(PdfRect(52, 52, 98, 98)));
  EXPECT_TRUE(found);
}

TEST(PdfRender, RotatedPageUsesOneSpaceForFactsAndPixels) {
  // A 200 x 100 pt page turned by 90 degrees shows as 100 x 200.
  PdfFixture f;
  f.add_page(Content(100).rect_fill(10, 10, 40, 20).text(100, 60, "word", 10), 200, 100, 90);
  auto doc = PdfDocument::open(f.save(path_join(test::make_temp_dir("rot"), "r.pdf")));
  const PdfPage p = doc.page(0);
  EXPECT_EQ(p.width(), 100.0);
  EXPECT_EQ(p.height(), 200.0);
  const auto ds = p.drawings();
  ASSERT_EQ(ds.size(), 1u);
  // The bar was drawn 30 wide and 10 high; after the quarter turn its sides have changed places.
  EXPECT_NEAR(ds[0].rect.width(), 10.0, 1e-4);
  EXPECT_NEAR(ds[0].rect.height(), 30.0, 1e-4);
  const PdfPixmap px = p.render_page(2.0);
  EXPECT_EQ(px.width, 200);
  EXPECT_EQ(px.height, 400);
  // The middle of the box is (x0 + x1) / 2 points, and at scale 2 that is pixel x0 + x1, so the
  // plain sum is the right position. This ties drawings() and render_page() to the same turned
  // space.
  const int cx = int((ds[0].rect.x0 + ds[0].rect.x1)), cy = int((ds[0].rect.y0 + ds[0].rect.y1));
  EXPECT_EQ(px.image.at<cv::Vec3b>(cy, cx), cv::Vec3b(0, 0, 0));
  const auto ws = p.words();
  ASSERT_EQ(ws.size(), 1u);
  // The word starts at x = 100 on the unturned page. A box left in that space would stick out
  // beyond the turned page's width of 100.
  EXPECT_TRUE(PdfRect(0, 0, 100, 200).contains(ws[0].rect()));
}

TEST(PdfPng, EncodesAndSavesDecodablePng) {
  auto doc = PdfDocument::open(one_page(Content(30).rect_fill(0, 0, 10, 10, {0, 0, 1}), 40, 30));
  const PdfPixmap px = doc.page(0).render_page(1.0);
  const auto png = pixmap_to_png(px);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[0], 0x89);
  EXPECT_EQ(png[1], 'P');
  const RgbImage back = decode_image_bytes(png);
  ASSERT_EQ(back.cols, 40);
  ASSERT_EQ(back.rows, 30);
  // PNG is lossless, so the decoded picture must match exactly. A swap of red and blue on one side
  // only would also show here.
  EXPECT_EQ(cv::norm(back, px.image, cv::NORM_INF), 0.0);
  EXPECT_EQ(back.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 255));

  // The Korean character in the name checks that both saving and reading handle paths beyond
  // ASCII.
  const std::string out = path_join(test::make_temp_dir("png"), "쪽_1.png");
  save_pixmap_png(px, out);
  const RgbImage file = decode_image_file(out);
  EXPECT_EQ(cv::norm(file, px.image, cv::NORM_INF), 0.0);

  PdfPixmap bad = px;
  // The image still has 40 columns. A pixmap whose stated width disagrees with its image must be
  // refused, not encoded.
  bad.width = 41;
  EXPECT_THROW(pixmap_to_png(bad), EngineError);
}

// ---------------------------------------------------------------- documents and pages

TEST(PdfDocumentTest, PageIndexCountsFromTheEndWhenNegative) {
  PdfFixture f;
  // The pages are 100, 200 and 300 pt wide, so the width shows which page was really returned: 100
  // x (index + 1).
  f.add_page(Content(), 100, 100).add_page(Content(), 200, 100).add_page(Content(), 300, 100);
  auto doc = PdfDocument::open(f.save(path_join(test::make_temp_dir("idx"), "three.pdf")));
  ASSERT_EQ(doc.page_count(), 3);
  struct Case {
    int index;
    int expect;  // page index, or -1 for a failure
  };
  // With three pages, -3 to 2 is the valid range. A negative index has the page count added, so -1
  // becomes 2 and -3 becomes 0, while 3 and -4 lie just outside on either side.
  const std::vector<Case> cases = {{0, 0}, {2, 2}, {-1, 2}, {-3, 0}, {3, -1}, {-4, -1}, {100, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    if (c.expect < 0) {
      EXPECT_THROW(doc.page(c.index), EngineError);
    } else {
      const PdfPage p = doc.page(c.index);
      // index() reports the resolved position, not the negative number that was asked for.
      EXPECT_EQ(p.index(), c.expect);
      EXPECT_EQ(p.width(), 100.0 * (c.expect + 1));
      EXPECT_EQ(p.height(), 100.0);
    }
  }
}

TEST(PdfDocumentTest, PageSizeIsTheFloatWidenedUnchanged) {
  auto doc = PdfDocument::open(one_page(Content(), 595.276, 841.89));
  const PdfPage p = doc.page(0);
  // 595.276 has no exact float, so the nearest float is expected, widened to double. Comparing
  // with the double 595.276 would fail.
  EXPECT_EQ(p.width(), double(595.276f));
  EXPECT_EQ(p.height(), double(841.89f));
}

TEST(PdfDocumentTest, OpenFailsForMissingAndUnreadableFiles) {
  const std::string dir = test::make_temp_dir("bad");
  EXPECT_THROW(PdfDocument::open(path_join(dir, "missing.pdf")), EngineError);
  EXPECT_THROW(PdfDocument::open(dir), EngineError);
  EXPECT_THROW(PdfDocument::open(""), EngineError);
  const std::string junk = path_join(dir, "junk.pdf");
  write_file_bytes(junk, std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'});
  try {
    PdfDocument::open(junk);
    ADD_FAILURE() << "junk opened";
  } catch (const EngineError& e) {
    const std::string msg = e.what();
    // The message has to name the file and stay on one line, so that it can be shown or logged as
    // it is.
    EXPECT_NE(msg.find("junk.pdf"), std::string::npos) << msg;
    EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
  }
  const std::string empty = path_join(dir, "empty.pdf");
  write_file_bytes(empty, std::vector<std::uint8_t>{});
  EXPECT_THROW(PdfDocument::open(empty), EngineError);
}

TEST(PdfDocumentTest, KoreanFileAndFolderNamesOpen) {
  PdfFixture f;
  f.add_page(Content().text(72, 100, "ok", 10));
  const std::string dir = path_join(test::make_temp_dir("ko"), "시험지 폴더");
  make_dirs(dir);
  const std::string path = f.save(path_join(dir, "수학 문제지.pdf"));
  auto doc = PdfDocument::open(path);
  EXPECT_EQ(doc.page_count(), 1);
  EXPECT_EQ(texts_of(doc.page(0).words()), std::vector<std::string>{"ok"});
}

TEST(PdfDocumentTest, PagesRefuseUseAfterClose) {
  auto doc = PdfDocument::open(one_page(Content().line(50, 300, 400, 300)));
  const PdfPage p = doc.page(0);
  // Reading once while the document is open shows that the page works, so the failures below come
  // from closing it.
  EXPECT_EQ(p.drawings().size(), 1u);
  doc.close();
  EXPECT_FALSE(doc.is_open());
  EXPECT_THROW(p.drawings(), EngineError);
  EXPECT_THROW(p.render_page(1.0), EngineError);
  EXPECT_THROW(doc.page_count(), EngineError);
  EXPECT_EQ(p.width(), 595.0);  // plain values stay readable
  doc.close();  // closing twice is harmless
}

TEST(PdfDocumentTest, MovedDocumentKeepsItsPages) {
  auto a = PdfDocument::open(one_page(Content().line(50, 300, 400, 300)));
  const PdfPage p = a.page(0);
  PdfDocument b = std::move(a);
  // The page was taken from a, but the open document now belongs to b. The page has to follow that
  // state and must not depend on the object it came from.
  EXPECT_EQ(p.drawings().size(), 1u);
  EXPECT_EQ(b.page_count(), 1);
}

// A document opened for drawing draws what an ordinary one draws, text and
// annotations included, lists the same drawings, and refuses every text read.
TEST(PdfDocumentTest, DrawingOnlyDocumentDrawsTheSameAndRefusesText) {
  PdfFixture f;
  f.add_page(Content(200).text(10, 40, "Latin text", 14).korean(10, 80, "한국어 ①", 14).line(10, 150, 190, 150),
             200, 200)
      .add_square_annotation(120, 100, 180, 140, {0, 0, 1});
  const std::string pdf = f.save(path_join(test::make_temp_dir("drawonly"), "d.pdf"));
  auto normal = PdfDocument::open(pdf);
  auto drawn = PdfDocument::open_for_drawing(pdf);
  const PdfPage a = normal.page(0), b = drawn.page(0);
  EXPECT_EQ(cv::norm(a.render_page(3.0).image, b.render_page(3.0).image, cv::NORM_INF), 0.0);
  // The region holds both lines of text at 600 dpi, where small differences in the glyph shapes
  // would show more clearly than at scale 3.
  EXPECT_EQ(cv::norm(a.render_region({5, 20, 120, 90}, 600 / 72.0).image,
                     b.render_region({5, 20, 120, 90}, 600 / 72.0).image, cv::NORM_INF),
            0.0);
  EXPECT_EQ(a.drawings().size(), b.drawings().size());
  EXPECT_EQ(texts_of(a.words()), (std::vector<std::string>{"Latin", "text", "한국어", "①"}));
  // Text reads throw instead of returning nothing, so a caller cannot mistake a document opened
  // for drawing for a page without text.
  EXPECT_THROW(b.words(), EngineError);
  EXPECT_THROW(b.plain_text(), EngineError);
  EXPECT_THROW(b.text_blocks(), EngineError);
}

// ---------------------------------------------------------------- corpus

// Exam fonts carry Unicode maps, which a document opened for drawing does
// without: the pixels stay those of an ordinary document.
TEST(PdfCorpus, DrawingOnlyDocumentDrawsExamPagesUnchanged) {
  const std::string path = std::string(EXAM_ENGINE_SOURCE_DIR) + "/../shared/corpus/csat2026_economics.pdf";
  if (!path_exists(path)) GTEST_SKIP() << "corpus not present";
  auto normal = PdfDocument::open(path);
  auto drawn = PdfDocument::open_for_drawing(path);
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cv::norm(normal.page(i).render_page(1.5).image, drawn.page(i).render_page(1.5).image, cv::NORM_INF),
              0.0);
  }
  // The passage and graphs of page 1 at 600 dpi, text and images together.
  const PdfRect graphs(440, 700, 760, 890);
  // At 600 dpi the region is 2668 x 1584 pixels, about 4.2 million, far below the limit on the
  // size of a rendering.
  EXPECT_EQ(cv::norm(normal.page(0).render_region(graphs, 600 / 72.0).image,
                     drawn.page(0).render_region(graphs, 600 / 72.0).image, cv::NORM_INF),
            0.0);
}

TEST(PdfCorpus, RealExamPdfOpensAndYieldsFacts) {
  const std::string path = std::string(EXAM_ENGINE_SOURCE_DIR) + "/../shared/corpus/csat2026_math.pdf";
  if (!path_exists(path)) GTEST_SKIP() << "corpus not present";
  auto doc = PdfDocument::open(path);
  // Must stop the test when it fails, because page(0) throws on a document without pages.
  ASSERT_GT(doc.page_count(), 0);
  const PdfPage p = doc.page(0);
  EXPECT_GT(p.width(), 100.0);
  EXPECT_FALSE(p.drawings().empty());
  EXPECT_FALSE(p.words().empty());
  EXPECT_FALSE(p.plain_text().empty());
  EXPECT_FALSE(p.text_blocks().empty());
  const PdfPixmap px = p.render_page(0.5);
  EXPECT_GT(px.width, 0);
  for (const auto& w : p.words()) {
    EXPECT_FALSE(w.text.empty());
    // Equal edges are allowed, since a word may consist of characters without any width.
    EXPECT_LE(w.x0, w.x1);
  }
}

}  // namespace
}  // namespace ee
