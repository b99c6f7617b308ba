// Vector page probes: page kind, diagram clusters and italic / upright words.
#include "pdf_splitter/page_probes.h"

#include "common/files.h"
#include "common/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "pdf_fixture.h"

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

// Saves one page and hands it to `check` while the document is open.
template <class F>
void with_page(const Content& c, F check, double w = 595.0, double h = 842.0) {
  const std::string path = path_join(test::make_temp_dir("probes"), "p.pdf");
  PdfFixture fx;
  fx.add_page(c, w, h).save(path);
  PdfDocument doc = PdfDocument::open(path);
  check(doc.page(0));
  doc.close();
}

Content small_rects(int n) {
  Content c;
  for (int i = 0; i < n; ++i) c.rect_fill(20 + 10 * i, 20, 25 + 10 * i, 25);
  return c;
}

TEST(DetectPdfType, DrawingAndTextThresholds) {
  struct Case {
    int drawings;
    std::string text;
    const char* kind;
  };
  const Case cases[] = {
      {14, std::string(29, 'a'), "scanned"},
      {15, std::string(29, 'a'), "digital_vector"},
      {14, std::string(30, 'a'), "digital_vector"},
      {0, "", "scanned"},
      {0, std::string(40, ' '), "scanned"},  // white space counts for nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.drawings) + " drawings, text '" + c.text + "'");
    Content content = small_rects(c.drawings);
    if (!c.text.empty()) content.text(72, 700, c.text);
    with_page(content, [&](const PdfPage& p) { EXPECT_EQ(detect_pdf_type(p), c.kind); });
  }
}

TEST(DetectPdfType, LineBreaksInsideTheTextCount) {
  // 14 + 14 letters on two lines plus the break between them: 29 characters.
  Content c;
  c.text(72, 700, std::string(14, 'a')).text(72, 600, std::string(14, 'b'));
  with_page(c, [](const PdfPage& p) { EXPECT_EQ(detect_pdf_type(p), "scanned"); });
  Content d;
  d.text(72, 700, std::string(15, 'a')).text(72, 600, std::string(14, 'b'));
  with_page(d, [](const PdfPage& p) { EXPECT_EQ(detect_pdf_type(p), "digital_vector"); });
}

// `n` filled bars 100 pt wide and 10 pt high at x 50..150, the first top at
// 100 and each next top `step` lower.
Content bars(int n, double step, double height = 10.0, double top = 100.0, double page_h = 842.0) {
  Content c(page_h);
  for (int i = 0; i < n; ++i) c.rect_fill(50, top + step * i, 150, top + step * i + height);
  return c;
}

std::vector<PdfRect> clusters(const Content& c, const DiagramClusterOptions& o = {}, double ph = 842.0) {
  std::vector<PdfRect> out;
  with_page(c, [&](const PdfPage& p) { out = cluster_drawings_to_diagram_bboxes(p, o); }, 595.0, ph);
  return out;
}

TEST(DiagramClusters, EightBarsWithSmallGapsMakeOneExtendedBox) {
  const auto boxes = clusters(bars(8, 30));  // gaps of 20 pt
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], PdfRect(50, 100, 150, 345));  // bottom 320 + 25
  EXPECT_TRUE(clusters(bars(7, 30)).empty());
}

TEST(DiagramClusters, MergeGapBoundary) {
  // Two groups of 8; the gap between them decides whether they merge.
  auto two_groups = [](double gap) {
    Content c = bars(8, 10);  // 100..180, touching bars
    for (int i = 0; i < 8; ++i) c.rect_fill(50, 180 + gap + 10 * i, 150, 190 + gap + 10 * i);
    return c;
  };
  const auto joined = clusters(two_groups(30.0));
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0], PdfRect(50, 100, 150, 290 + 25));
  const auto apart = clusters(two_groups(30.5));
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0], PdfRect(50, 100, 150, 205));
  EXPECT_EQ(apart[1], PdfRect(50, 210.5, 150, 315.5));
  // With a minimum of 9 drawings only the merged group survives.
  EXPECT_EQ(clusters(two_groups(30.0), {.min_cluster_drawings = 9}).size(), 1u);
  EXPECT_TRUE(clusters(two_groups(30.5), {.min_cluster_drawings = 9}).empty());
}

TEST(DiagramClusters, AreaIsMeasuredBeforeTheExtension) {
  // Eight stacked bars 60 pt wide over 50 pt (3000 square points), then over 49.9.
  auto stack = [](double total_h) {
    Content c;
    for (int i = 0; i < 8; ++i) c.rect_fill(50, 100 + total_h / 8 * i, 110, 100 + total_h / 8 * (i + 1));
    return c;
  };
  const auto kept = clusters(stack(50.0));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], PdfRect(50, 100, 110, 175));
  EXPECT_TRUE(clusters(stack(49.9)).empty());
}

TEST(DiagramClusters, ExtensionStopsAtThePageBottom) {
  // Bottom of the cluster 10 pt above the bottom edge of a 500 pt page.
  const auto boxes = clusters(bars(8, 30, 10.0, 500.0 - 10 - 220, 500.0), {}, 500.0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].y1, 500.0);
}

TEST(DiagramClusters, LongStrokedRulesAreLeftOut) {
  // Seven bars and one long rule between them; the column is the page (595 pt),
  // 60 % of it is 357 pt.
  auto with_rule = [](bool filled, double length) {
    Content c = bars(7, 30);
    if (filled)
      c.rect_fill(50, 125, 50 + length, 127);
    else
      c.line(50, 125, 50 + length, 125);
    return c;
  };
  EXPECT_TRUE(clusters(with_rule(false, 357)).empty());
  EXPECT_EQ(clusters(with_rule(false, 356)).size(), 1u);  // shorter: a drawing like any other
  EXPECT_EQ(clusters(with_rule(true, 357)).size(), 1u);   // filled: part of a figure
}

TEST(DiagramClusters, ColumnDividerIsLeftOutHoweverPainted) {
  // Two figures of eight bars each, 400 pt apart, beside a divider as the
  // exam papers draw it: a hairline rectangle 0.9 pt wide from the top of the
  // column to its bottom, filled and stroked. Drawn first, it would start the
  // cluster and pull both figures (and all between) into one box.
  auto page = [](double divider_w, double divider_h, int paint) {
    Content c;
    const double x0 = 160, y0 = 100;
    if (paint == 0) c.rect_fill_stroke(x0, y0, x0 + divider_w, y0 + divider_h);
    if (paint == 1) c.rect_fill(x0, y0, x0 + divider_w, y0 + divider_h);
    if (paint == 2) c.line(x0, y0, x0, y0 + divider_h);
    for (int i = 0; i < 8; ++i) c.rect_fill(50, 100 + 10 * i, 150, 108 + 10 * i);
    for (int i = 0; i < 8; ++i) c.rect_fill(50, 600 + 10 * i, 150, 608 + 10 * i);
    return c;
  };
  const std::vector<PdfRect> two = {PdfRect(50, 100, 150, 203), PdfRect(50, 600, 150, 703)};
  for (int paint = 0; paint < 3; ++paint) {
    SCOPED_TRACE("paint " + std::to_string(paint));
    EXPECT_EQ(clusters(page(0.9, 700, paint)), two);
    EXPECT_EQ(clusters(page(3.0, 0.6 * 842, paint)), two);  // both limits inclusive
  }
  // Wider than 3 pt or shorter than 0.6 of the page: a drawing like any other,
  // which here joins the figures into one column-high cluster.
  EXPECT_EQ(clusters(page(3.5, 700, 1)).size(), 1u);
  EXPECT_EQ(clusters(page(0.9, 0.6 * 842 - 1, 1)).size(), 1u);
}

// Two items of eight bars each, 20 pt apart: one cluster, unless a line of
// running text stands in the white gap between them (the next question's stem,
// a table's title). A line of figure labels there does not part them, nor does
// text beside the drawings rather than between them.
TEST(DiagramClusters, TextInTheGapBetweenItemsEndsTheCluster) {
  struct Case {
    const char* why;
    double x;
    std::string text;
    bool korean;
    std::size_t clusters;
  };
  const Case cases[] = {
      {"no text", 0, "", false, 1},
      {"a stem line in the gap", 60, "5. The graph shows", false, 2},
      {"a table title in the gap", 60, "<Table 2> prices", false, 2},
      {"captions of two panels", 60, "(가)   (나)", true, 1},
      {"a unit label", 60, "(cm)", false, 1},
      {"text beside the gap, not between the items", 200, "The graph shows", false, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    Content c = bars(8, 10);  // 100..180
    for (int i = 0; i < 8; ++i) c.rect_fill(50, 200 + 10 * i, 150, 210 + 10 * i);
    // 10 pt type with its baseline at 192: the line lies within 181 .. 199.
    if (!k.text.empty()) {
      if (k.korean) {
        c.korean(k.x, 193, k.text, 9);
      } else {
        c.text(k.x, 193, k.text, 9);
      }
    }
    const std::vector<PdfRect> got = clusters(c);
    EXPECT_EQ(got.size(), k.clusters);
    if (k.clusters == 2 && got.size() == 2) {
      EXPECT_EQ(got[0], PdfRect(50, 100, 150, 205));
      EXPECT_EQ(got[1], PdfRect(50, 200, 150, 305));
    }
  }
}

// A column's range reaches past the gutter; the other column's drawings there,
// beyond the divider, take no part (a frame's side line of the left column
// would chain the right column's items).
TEST(DiagramClusters, DrawingsBeyondTheDividerBelongToTheOtherColumn) {
  Content c;
  c.rect_fill(300, 60, 300.9, 800);                   // the divider
  c.line(295, 150, 295, 650);                          // left column's frame side
  for (int i = 0; i < 8; ++i) c.rect_fill(350, 100 + 10 * i, 450, 108 + 10 * i);
  for (int i = 0; i < 8; ++i) c.rect_fill(350, 600 + 10 * i, 450, 608 + 10 * i);
  const std::vector<PdfRect> want = {PdfRect(350, 100, 450, 203), PdfRect(350, 600, 450, 703)};
  EXPECT_EQ(clusters(c, {.column_x0 = 280}), want);
  // Without the divider nothing says the side line is not this column's.
  Content d;
  d.line(295, 150, 295, 650);
  for (int i = 0; i < 8; ++i) d.rect_fill(350, 100 + 10 * i, 450, 108 + 10 * i);
  for (int i = 0; i < 8; ++i) d.rect_fill(350, 600 + 10 * i, 450, 608 + 10 * i);
  EXPECT_EQ(clusters(d, {.column_x0 = 280}).size(), 1u);
}

TEST(DiagramClusters, ColumnRangeUsesTheDrawingCentre) {
  // Bars at x 50..150 have their centre at 100.
  EXPECT_EQ(clusters(bars(8, 30), {.column_x0 = 0, .column_x1 = 100}).size(), 1u);
  EXPECT_TRUE(clusters(bars(8, 30), {.column_x0 = 0, .column_x1 = 99.5}).empty());
  EXPECT_EQ(clusters(bars(8, 30), {.column_x0 = 100}).size(), 1u);
  EXPECT_TRUE(clusters(bars(8, 30), {.column_x0 = 100.5}).empty());
}

TEST(DiagramClusters, DotsAndEmptyPages) {
  Content dots;
  for (int i = 0; i < 10; ++i) dots.rect_fill(50, 100 + 2 * i, 50.5, 100.5 + 2 * i);
  EXPECT_TRUE(clusters(dots).empty());
  EXPECT_TRUE(clusters(Content()).empty());
}

TEST(DiagramClusters, ListInputMatchesThePage) {
  // Painting order of equal tops is kept: the cluster grows the same way.
  std::vector<Drawing> ds;
  for (int i = 0; i < 8; ++i) ds.push_back({PdfRect(10, 300 - 30 * i, 60, 310 - 30 * i), "f", RgbColor{0, 0, 0}});
  const auto boxes = cluster_drawings_to_diagram_bboxes(ds, 595, 842);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], PdfRect(10, 90, 60, 335));
}

TextBlock block_of(std::vector<TextSpan> spans) {
  TextBlock b;
  b.lines.push_back(TextLine{std::move(spans)});
  return b;
}

TextSpan span(std::string text, std::string font = "Helvetica", int flags = 0, double x0 = 100, double x1 = 140) {
  TextSpan s;
  s.bbox = {x0, 100, x1, 110};
  s.font = std::move(font);
  s.flags = flags;
  s.text = std::move(text);
  return s;
}

FontStyles styles_of(std::vector<TextSpan> spans, const FontStyleOptions& o = {}) {
  return extract_font_styles_from_blocks({block_of(std::move(spans))}, 595.0, o);
}

using Words = std::vector<std::string>;

TEST(FontStyles, WordsAreSplitAtSeparatorsAndStrippedOfSymbols) {
  struct Case {
    std::string text;
    Words words;
  };
  const Case cases[] = {
      {"x, y(t)", {"t", "x", "y"}},
      {"f(x)=2x", {"2x", "f", "x"}},
      {"  a;b:c~d[e]{g}  ", {"a", "b", "c", "d", "e", "g"}},
      {"\xe2\x91\xa0 \xc2\xbd x_1", {"x_1", "\xc2\xbd", "\xe2\x91\xa0"}},  // circled one and one half are numbers
      {"\xea\xb0\x80\xeb\x82\x98.", {"\xea\xb0\x80\xeb\x82\x98"}},          // Korean word, full stop dropped
      {"= + -", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const FontStyles fs = styles_of({span(c.text)});
    EXPECT_EQ(fs.upright_words, c.words);
    EXPECT_TRUE(fs.italic_words.empty());
  }
}

TEST(FontStyles, EveryWhiteSpaceCharacterSeparatesWords) {
  // The separators are the same white space that is stripped from the ends of
  // a span: the ASCII information separators 0x1C..0x1F split words, while
  // the Mongolian vowel separator and the zero-width space are no white space
  // and are dropped as symbols, joining their neighbours.
  int spaces = 0;
  for (char32_t cp = 1; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    if (!is_unicode_space(cp)) continue;
    ++spaces;
    std::string text = "a";
    append_utf8(text, cp);
    text += "b";
    SCOPED_TRACE(static_cast<unsigned>(cp));
    EXPECT_EQ(styles_of({span(text)}).upright_words, (Words{"a", "b"}));
  }
  EXPECT_EQ(spaces, 29);
  for (const char* joiner : {"a\xe1\xa0\x8e" "b", "a\xe2\x80\x8b" "b"}) {  // U+180E, U+200B
    SCOPED_TRACE(joiner);
    EXPECT_EQ(styles_of({span(joiner)}).upright_words, Words{"ab"});
  }
}

TEST(FontStyles, ItalicByFlagOrFontName) {
  struct Case {
    std::string font;
    int flags;
    bool italic;
  };
  const Case cases[] = {
      {"Helvetica", 0, false},      {"Helvetica", 2, true},          {"Times-Italic", 0, true},
      {"ABCDEF+Arial-ITALIC", 0, true}, {"Helvetica-Oblique", 0, true}, {"OBLIQUESans", 0, true},
      {"Helvetica-Bold", 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    const FontStyles fs = styles_of({span("word", c.font, c.flags)});
    EXPECT_EQ(fs.italic_words, c.italic ? Words{"word"} : Words{});
    EXPECT_EQ(fs.upright_words, c.italic ? Words{} : Words{"word"});
  }
}

TEST(FontStyles, ColumnRangeUsesTheSpanCentre) {
  // Span 100..140: centre 120, inside up to and including the edges.
  EXPECT_EQ(styles_of({span("in")}, {.x0 = 120, .x1 = 120}).upright_words, Words{"in"});
  EXPECT_TRUE(styles_of({span("out")}, {.x0 = 120.5}).upright_words.empty());
  EXPECT_TRUE(styles_of({span("out")}, {.x0 = 0, .x1 = 119.5}).upright_words.empty());
}

TEST(FontStyles, AtMostTheFirstHundredInCodePointOrder) {
  std::vector<std::string> words;
  for (int i = 0; i < 150; ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "w%03d", i);
    words.push_back(b);
  }
  std::vector<std::string> shuffled = words;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  std::vector<TextSpan> spans;
  for (const auto& w : shuffled) spans.push_back(span(w + " " + w));  // duplicates count once
  const FontStyles fs = styles_of(spans);
  EXPECT_EQ(fs.upright_words, Words(words.begin(), words.begin() + 100));

  // Prefixes first; code points, not locale order (Z before a, Latin before Hangul).
  const FontStyles mixed = styles_of({span("ab a Z \xea\xb0\x80 abc B")});
  EXPECT_EQ(mixed.upright_words, (Words{"B", "Z", "a", "ab", "abc", "\xea\xb0\x80"}));
}

TEST(FontStyles, SameWordMayBeInBothListsAndImageBlocksAreSkipped) {
  TextBlock image;
  image.is_image = true;
  const FontStyles fs = extract_font_styles_from_blocks(
      {image, block_of({span("x", "Helvetica", 2), span("x")})}, 595.0);
  EXPECT_EQ(fs.italic_words, Words{"x"});
  EXPECT_EQ(fs.upright_words, Words{"x"});
}

TEST(FontStyles, ReadFromAPdfPage) {
  Content c;
  c.text(72, 100, "Let f(x)=2x", 10, "F1").text(72, 130, "x, y(t)", 10, "F2").text(400, 160, "right", 10, "F1");
  with_page(c, [](const PdfPage& p) {
    const FontStyles all = extract_page_font_styles(p);
    EXPECT_EQ(all.italic_words, (Words{"t", "x", "y"}));
    EXPECT_EQ(all.upright_words, (Words{"2x", "Let", "f", "right", "x"}));
    const FontStyles left = extract_page_font_styles(p, {.x0 = 0, .x1 = 300});
    EXPECT_EQ(left.upright_words, (Words{"2x", "Let", "f", "x"}));
  });
}

}  // namespace
}  // namespace ee
