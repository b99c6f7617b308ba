#include "pdf_splitter/label_classifier.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LabelCase {
  std::string text;
  bool is_protected;
  int rule;  // the rule expected to decide
};

// Every case names the rule that must decide it, so a case passing for the
// wrong reason (an earlier rule firing) fails too.
const LabelCase kCases[] = {
    // 1: empty after stripping.
    {"", false, 1},
    {"   ", false, 1},
    {"\t\n", false, 1},
    {"\u3000", false, 1},  // ideographic space is white space as well
    // 2: sentence and question endings.
    {"온도가높다", false, 2},
    {"무엇인가?", false, 2},
    {"답하시오.", false, 2},
    {"바다", false, 2},
    {"것은?", false, 2},
    {"고른", false, 2},
    {"옳은", false, 2},
    {"알맞은", false, 2},
    {"연결하고", false, 2},
    {"시오!", false, 2},
    {"해요~", false, 2},
    {"했을 때", false, 2},
    {"되었을때", false, 2},
    {"지난후", false, 2},
    {"완결시켰을때", false, 2},
    {"x?", false, 2},
    {"(가)는?", false, 2},
    // 3: prose words.
    {"속", false, 3},
    {"실린더", false, 3},
    {"때", false, 3},
    {"모두", false, 3},
    {"충분한", false, 3},
    {"시간이", false, 3},
    {"속의", false, 3},
    // 4: a quantity noun with a particle, then a word boundary.
    {"실린더에", false, 4},
    {"용기를", false, 4},
    {"질량의", false, 4},
    {"부피를", false, 4},
    {"압력이", false, 4},
    {"기체의", false, 4},
    {"실린더속", false, 4},
    {"압력의,", false, 4},
    {"용기로", false, 4},     // the end of the word is a boundary after a Hangul syllable
    {"실린더를.", false, 4},
    // No boundary between two Hangul syllables: not rule 4, and nothing protects it.
    {"용기로부터", false, 21},
    // 5: question numbers.
    {"1.", false, 5},
    {"05", false, 5},
    {"00", false, 5},
    {"3•", false, 5},
    {"12·", false, 5},
    {"012", false, 5},
    {"7.", false, 5},
    {"\u0663.", false, 5},  // ARABIC-INDIC DIGIT THREE: \d is Unicode
    // 6: choice numbers and the examples box.
    {"①", false, 6},
    {"③번", false, 6},
    {"⑤", false, 6},
    {"<보기>", false, 6},
    {"보기에서", false, 6},
    // 7: integers, ranges, fractions.
    {"0", true, 7},
    {"100", true, 7},
    {"1000", true, 7},
    {"12345", true, 7},
    {"-1000", true, 7},
    {"-5", true, 7},
    {"3/4", true, 7},
    {"10—20", true, 7},
    {"10—", true, 7},
    {"—5", true, 7},
    {"―5", true, 7},
    {"10-", true, 7},
    {"5/", true, 7},
    {"\u0663\u0664", true, 7},
    // 8: axis syllables, brackets, signs.
    {"이", true, 8},
    {"간", true, 8},
    {"해", true, 8},
    {"(", true, 8},
    {"}", true, 8},
    {"-", true, 8},
    {"—", true, 8},
    {"±", true, 8},
    {"≈", true, 8},
    {"=", true, 8},
    // 9: parenthesised runs.
    {"(가)", true, 9},
    {"(1)", true, 9},
    {"(℃)", true, 9},
    {"(g/mL)", true, 9},
    {"(L)", true, 9},
    {"(가 나)", true, 9},
    {"(a#)", true, 9},
    // 10: quantity name with its unit.
    {"부피(L)", true, 10},
    {"온도 (℃)", true, 10},
    {"온도(℃)", true, 10},
    {"시간 (분)", true, 10},
    {"압력(기압)", true, 10},
    {"속력(m/s)", true, 10},
    {"질량(g)", true, 10},
    // 11: partial charges, signs, Greek letters.
    {"δ+", true, 11},
    {"δ", true, 11},
    {"α", true, 11},
    {"Δ", true, 11},
    {"Ω", true, 11},
    {"d+", true, 11},
    {"δ—", true, 11},
    {"Δ±", true, 11},
    {"d", true, 11},
    // 12: numbers with units.
    {"10℃", true, 12},
    {"2.5kg", true, 12},
    {"5cm", true, 12},
    {"10%", true, 12},
    {"2기압", true, 12},
    {"10기압", true, 12},
    {"3mL", true, 12},
    {"-2.5℃", true, 12},
    {"76cmHg", true, 12},
    {"5Hz,", true, 12},
    {"10°C", true, 12},
    {"1L", true, 12},
    {" 10℃", true, 12},
    {"10℃ ", true, 12},
    // 13: a number and one letter.
    {"5s", true, 13},
    {"3.5x,", true, 13},
    {"2t", true, 13},
    // 14: height in centimetres.
    {"h cm", true, 14},
    {"hcm", true, 14},
    {"H cm", true, 14},
    // 15: short numbers.
    {"2.5", true, 15},
    {"0.5", true, 15},
    {"10,", true, 15},
    {"-2.5", true, 15},
    {"999.99", true, 15},
    // 16: single letters.
    {"x", true, 16},
    {"x,", true, 16},
    {"A", true, 16},
    {"K", true, 16},
    // 17: figure tags.
    {"[그림 1]", true, 17},
    {"[그림12]", true, 17},
    // 18: bare units.
    {"cm^3", true, 18},
    {"g/mL", true, 18},
    {"m/s", true, 18},
    {"s-1", true, 18},
    {"cm", true, 18},
    {"kg,", true, 18},
    {"mol/L", true, 18},
    {"cm3", true, 18},
    {"hPa", true, 18},
    {"m/분", true, 18},
    {"기압", true, 18},
    // 19: exact labels.
    {"X(g)가", true, 19},
    {"고무마개", true, 19},
    {"있는", true, 19},
    {"물", true, 19},
    {"부피", true, 19},
    {"꼭지 a", true, 19},
    {"꼭지b", true, 19},
    {"드라이아이스", true, 19},
    {"눈금실린더", true, 19},
    // 20: chemical formulas with a state symbol.
    {"A2B(g)", true, 20},
    {"H2O(l)", true, 20},
    {"KClO3+MnO2", true, 20},
    {"CO2 (g)", true, 20},
    {"NaCl( s )", true, 20},
    // 21: nothing fires.
    {"1234.5", false, 21},
    {"1.5.", false, 21},
    {"1234.", false, 21},
    {"5 s", false, 21},
    {"hello", false, 21},
    {"그래프", false, 21},
    {"H2O(aq)", false, 21},
};

TEST(LabelClassifier, EveryCaseDecidedByItsRule) {
  for (const LabelCase& c : kCases) {
    const ee::DiagramTextVerdict v = ee::classify_diagram_text(c.text);
    EXPECT_EQ(v.is_protected, c.is_protected) << "text '" << c.text << "'";
    EXPECT_EQ(v.rule, c.rule) << "text '" << c.text << "'";
    EXPECT_EQ(ee::is_protected_diagram_text(c.text), c.is_protected) << "text '" << c.text << "'";
  }
}

TEST(LabelClassifier, SurroundingWhiteSpaceNeverChangesTheAnswer) {
  for (const LabelCase& c : kCases) {
    for (const char* pad : {" ", "\t", "\u00a0", "\u3000"}) {
      const std::string padded = std::string(pad) + c.text + pad;
      EXPECT_EQ(ee::is_protected_diagram_text(padded), c.is_protected) << "text '" << padded << "'";
    }
  }
}

TEST(LabelClassifier, SameAnswerOnRepeatedCalls) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ee::is_protected_diagram_text("(가)"));
    EXPECT_FALSE(ee::is_protected_diagram_text("①"));
  }
}

}  // namespace
