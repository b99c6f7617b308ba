#include "figure_generator/label_cleaner.h"

#include <gtest/gtest.h>

#include <string>

namespace ee {
namespace {

struct LabelCase {
  const char* raw;
  const char* cleaned;
};

// Every label the figure pass must reduce, with the step that decides it.
const LabelCase kLabelCases[] = {
    // Inequalities with a number (ASCII and LaTeX comparisons, Korean wording).
    {"x >= 3", "3"},
    {"x \\geq 5", "5"},
    {"x>=-1.5", "-1.5"},
    {"부등식의 해: x \\geq -3/2", "-3/2"},
    {"부등식 3x-1<5의 해는 x<2", "2"},
    // U+2265 is no comparison of the inequality steps: the number step decides.
    {"x ≥ 3", "3"},
    {"y=2x", "2"},
    {"AB = 5", "5"},
    {"x = 3 cm", "3"},
    {"∠A = 60°", "60"},
    // Inequalities with a symbol; x and y are variables, not labels.
    {"x < a", "a"},
    {"x > \\alpha", "\\alpha"},
    {"x > y", "x > y"},
    // Fractions.
    {"\\frac{1}{2}", "1/2"},
    {"-\\frac{3}{4}", "-3/4"},
    {"{1} over {2}", "1/2"},
    {"1 / 2", "1/2"},
    {"1/2/3", "1"},
    {"3/", "3"},
    // Numbers with units (the trailing-zero step needs the whole text to be a number).
    {"12 cm", "12 cm"},
    {"5 mL", "5 mL"},
    {"10 분", "10 분"},
    {"(가) 60°", "60°"},
    {"3.0 cm", "3.0 cm"},
    // Trailing zeros and signs.
    {"2.50", "2.5"},
    {"3.00", "3"},
    {"+7", "+7"},
    // Letter offsets and LaTeX symbols.
    {"a + 3", "a+3"},
    {"\\sqrt{2}", "\\sqrt{2}"},
    {"2√3", "2"},
    // Single letters need word boundaries; a Hangul syllable is a word character.
    {"A(2)", "A"},
    {"높이 h", "h"},
    {"a/b", "a"},
    {"x", "x"},
    {"ab", "ab"},
    {"점A", "점A"},
    // Arrows keep the last piece; blank text becomes empty.
    {"x -> 5", "5"},
    {"   ", ""},
    {"", ""},
    // Chinese characters and bracketed notes go.
    {"5 [참고] 厘", "5"},
};

TEST(CleanFigureLabel, ReducesEveryKnownForm) {
  for (const LabelCase& c : kLabelCases) {
    EXPECT_EQ(clean_figure_label(c.raw), c.cleaned) << "label: '" << c.raw << "'";
  }
}

TEST(IsScienceDomain, TypeDecidesWhateverTheTexts) {
  EXPECT_TRUE(is_science_domain("", "science_graph", ""));
  EXPECT_TRUE(is_science_domain("다음 함수의 그래프", "J_TUBE_SEQUENCE", "삼각형"));
  EXPECT_TRUE(is_science_domain("", "cylinder_piston_sequence", ""));
}

TEST(IsScienceDomain, KeywordsMatchAsSubstrings) {
  EXPECT_TRUE(is_science_domain("특별한 점을 고르시오", "graph", ""));  // "별"
  EXPECT_TRUE(is_science_domain("", "", "Treatment group"));             // "atm", after lower-casing
  EXPECT_TRUE(is_science_domain("", "", "NO2 molecule"));                // "o2"
  EXPECT_FALSE(is_science_domain("삼각형 ABC의 넓이", "geometry", "triangle"));
}

TEST(IsScienceDomain, AllTextsEmptyIsNotScience) { EXPECT_FALSE(is_science_domain()); }

}  // namespace
}  // namespace ee
