/*
 * Checks number parsing, rounding, statistics, Unicode text handling, regular expressions and the
 * choice of worker count. Most tests feed literal inputs straight to one function and compare the
 * result. Bad numbers and a bad pattern must surface as EngineError, whereas malformed UTF-8 and
 * unusable thread settings are absorbed into a fallback value.
 */
#include "common/errors.h"
#include "common/numeric.h"
#include "common/regex.h"
#include "common/text.h"
#include "common/threads.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ee {
namespace {

// 0.125 and 0.375 are exact in binary, so at two digits they are true ties and go to the even
// digit: 0.12 and 0.38. Scaling by a power of ten first could turn 2.675 into a false tie and give
// 2.68.
TEST(RoundHalfEven, UsesTheExactBinaryValue) {
  struct Case {
    double x;
    int n;
    double want;
  };
  const Case cases[] = {
      {2.5, 0, 2.0},        {3.5, 0, 4.0},       {-2.5, 0, -2.0},
      {0.125, 2, 0.12},     {0.375, 2, 0.38},    {2.675, 2, 2.67},  // 2.675 is stored below
      {0.5, 4, 0.5},        {0.48765, 4, 0.4876}, {0.4877500000000001, 4, 0.4878}, {1.0 / 3.0, 6, 0.333333},
      {0.7, 6, 0.7},        {-0.0001, 2, -0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_even(c.x, c.n), c.want) << c.x << " @" << c.n;
  // -0.0 == 0.0 holds, so the table alone would not notice a lost sign.
  EXPECT_TRUE(std::signbit(round_half_even(-0.0001, 2)));
}

TEST(ParseNumbers, IntegersAndDecimals) {
  EXPECT_EQ(parse_int("300"), 300);
  EXPECT_EQ(parse_int(" -7 "), -7);
  EXPECT_EQ(parse_int("+12"), 12);
  // The whole string must be an integer apart from outer spaces; the last entry is well formed but
  // exceeds 64 bits, and that throws too.
  for (const char* bad : {"", "abc", "1.5", "3x", "--dpi", "-", "99999999999999999999"})
    EXPECT_THROW(parse_int(bad, "--dpi"), EngineError) << bad;
  EXPECT_DOUBLE_EQ(parse_double(" 12.5 "), 12.5);
  EXPECT_DOUBLE_EQ(parse_double("-1e3"), -1000.0);
  EXPECT_DOUBLE_EQ(parse_double(".5"), 0.5);
  EXPECT_TRUE(std::isinf(parse_double("inf")));
  EXPECT_TRUE(std::isnan(parse_double("nan")));
  // Hexadecimal is refused here, although strtod would accept it.
  for (const char* bad : {"", "x", "1,5", "0x10", "1.2.3"}) EXPECT_THROW(parse_double(bad), EngineError) << bad;
  try {
    parse_int("abc", "--dpi");
    // FAIL() records the failure and returns, so a missing exception cannot pass silently.
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("--dpi"), std::string::npos);
  }
}

// Only the range is forgiving: twenty nines clamp to 1000, but the same digits followed by "x"
// still throw, so overflow must not end the syntax check early.
TEST(ParseNumbers, ClampedIntegersSaturateInsteadOfFailing) {
  EXPECT_EQ(parse_int_clamped(" 250 ", -1, 1000), 250);
  EXPECT_EQ(parse_int_clamped("5000", -1, 1000), 1000);
  EXPECT_EQ(parse_int_clamped("99999999999999999999", -1, 1000), 1000);
  EXPECT_EQ(parse_int_clamped("-99999999999999999999", -1, 1000), -1);
  for (const char* bad : {"", "x", "1.5", "--5", "99999999999999999999x"})
    EXPECT_THROW(parse_int_clamped(bad, -1, 1000, "--bg-thresh"), EngineError) << bad;
}

TEST(Statistics, PercentileAndMedian) {
  EXPECT_DOUBLE_EQ(percentile({1, 2, 3, 4}, 50), 2.5);
  // Input need not be sorted. Over 0, 5, 10 the 25th percentile lies at position 0.25 * 2 = 0.5,
  // halfway between 0 and 5.
  EXPECT_DOUBLE_EQ(percentile({10, 0, 5}, 25), 2.5);
  EXPECT_DOUBLE_EQ(percentile({4}, 90), 4.0);
  EXPECT_DOUBLE_EQ(median({3, 1, 2}), 2.0);
  EXPECT_DOUBLE_EQ(median({4, 1, 3, 2}), 2.5);
}

TEST(Text, LowerCaseStripAndCodePoints) {
  EXPECT_EQ(to_lower_full("ABC \xea\xb0\x80"), "abc \xea\xb0\x80");
  // One code point can lower to two, so the result may differ in length from the input.
  EXPECT_EQ(to_lower_full("\xc4\xb0"), "i\xcc\x87");          // İ -> i + combining dot
  EXPECT_EQ(to_lower_full("\xce\xa3\xce\x91"), "\xcf\x83\xce\xb1");  // ΣΑ -> σα (not final)
  EXPECT_EQ(strip_ws("\xe3\x80\x80 x y\t\n"), "x y");         // ideographic space stripped
  EXPECT_EQ(strip_ws("   "), "");
  EXPECT_EQ(utf8_length("a\xea\xb0\x80\xf0\x9f\x98\x80"), 3u);
  // Malformed input never decodes to a real character: overlong forms,
  // surrogates, values past U+10FFFF and truncated sequences give U+FFFD.
  const std::vector<char32_t> rep2(2, 0xFFFD), rep3(3, 0xFFFD), rep4(4, 0xFFFD);
  // The expected counts are one U+FFFD per byte, not one per broken sequence; the truncated EA B0
  // therefore gives two.
  EXPECT_EQ(utf8_to_code_points("\xc1\xb6"), rep2);
  EXPECT_EQ(utf8_to_code_points("\xed\xa0\x80"), rep3);
  EXPECT_EQ(utf8_to_code_points("\xf4\x90\x80\x80"), rep4);
  EXPECT_EQ(utf8_to_code_points("\xea\xb0"), rep2);
  EXPECT_EQ(utf8_to_code_points("\xf4\x8f\xbf\xbf"), std::vector<char32_t>{0x10FFFF});
  EXPECT_TRUE(is_unicode_space(0x1F));
  EXPECT_FALSE(is_unicode_space(0x200B));  // zero-width space is not white space
}

TEST(Regex, UnicodeClassesAndAnchors) {
  static const Regex digits(R"(^\d+$)");
  EXPECT_TRUE(digits.matches("123"));
  EXPECT_TRUE(digits.matches("\xd9\xa3"));  // Arabic-Indic three is a decimal digit
  static const Regex hangul("[가-힣]+");
  auto m = hangul.search("ab \xea\xb0\x80\xeb\x82\x98 c");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(), "\xea\xb0\x80\xeb\x82\x98");
  static const Regex word(R"(\w+)");
  // The two words are "x1" and the Hangul syllable joined to "_y".
  EXPECT_EQ(word.find_all("x1 \xea\xb0\x80_y").size(), 2u);
  static const Regex starts("b");
  // match must succeed at the first character, while search may start anywhere.
  EXPECT_FALSE(starts.match("ab"));
  EXPECT_TRUE(starts.search("ab"));
  // A greedy group would run to the last parenthesis and capture "x) g(y" as one match.
  static const Regex lazy(R"(\((.+?)\))");
  EXPECT_EQ(lazy.replace_all("f(x) g(y)", "[$1]"), "f[x] g[y]");
  static const Regex boundary(R"(\bV\b)");
  EXPECT_TRUE(boundary.found_in("V (L)"));
  EXPECT_FALSE(boundary.found_in("\xea\xb0\x80V"));  // a Hangul letter is a word character
  EXPECT_THROW(Regex("(unclosed"), EngineError);
}

// A positive setting wins even over the hardware count, up to 8: the overflowing value on 4
// threads gives 8. Unset, zero, negative or malformed settings fall back to the hardware count
// under the same cap, and a hardware count of 0 gives 1.
TEST(WorkerThreads, EnvironmentDecidesWithinTheCap) {
  struct Case {
    const char* env;
    unsigned hardware;
    int want;
  };
  const Case cases[] = {
      {nullptr, 15, 8}, {nullptr, 2, 2},  {nullptr, 0, 1}, {"1", 15, 1},   {" 3 ", 15, 3},  {"64", 15, 8},
      {"0", 4, 4},      {"-2", 4, 4},     {"two", 4, 4},   {"2x", 4, 4},   {"", 6, 6},
      {"99999999999999999999", 4, 8},
  };
  // A null env must not be streamed as a C string, hence the "(unset)" label.
  for (const auto& c : cases)
    EXPECT_EQ(worker_thread_count_from(c.env, c.hardware), c.want) << (c.env ? c.env : "(unset)") << " / " << c.hardware;
}

}  // namespace
}  // namespace ee
