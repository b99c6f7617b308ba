/*
 * Reduces a free-text label to the single value a figure should show, and separately decides by
 * type and keyword whether a question belongs to science. Cleaning first rewrites the text into
 * plain notation, then searches it for known shapes, and the first accepted match ends the work.
 * Both stages draw on one shared set of compiled patterns, so the order of the steps matters as
 * much as the patterns themselves.
 */
#include "figure_generator/label_cleaner.h"

#include "common/regex.h"
#include "common/text.h"

#include <array>
#include <string>

namespace ee {
namespace {

// The comparison words a model writes in inequalities, LaTeX first so that
// "\geq" is tried after "\ge" fails (backtracking keeps both reachable).
#define EE_CMP R"((?:\\ge|\\le|\\geq|\\leq|\\gt|\\lt|>=|<=|>|<|=))"

// Callers depend on the group numbers: in both inequality patterns group 1 is the right-hand
// value, because the comparison words are non-capturing. In number_unit, "mm" and "mL" stand
// before "m", or "5 mm" would be cut to "5 m".
struct LabelPatterns {
  Regex parens{R"(\(.*?\))"};
  Regex brackets{R"(\[.*?\])"};
  Regex latex_frac{R"(([+-]?)\\frac\{([^}]+)\}\{([^}]+)\})"};
  Regex over_frac{R"(\{([^}]+)\}\s*over\s*\{([^}]+)\})"};
  Regex chinese{R"([\x{4e00}-\x{9fff}])"};
  Regex trailing_slash{R"(/+\s*$)"};
  Regex inequality_number{R"((?:[a-zA-Z]\s*)" EE_CMP R"(\s*|부등식.*?해.*?[a-zA-Z]\s*)" EE_CMP
                          R"(\s*)([-+]?\d+(?:\.\d+)?\/\d+(?:\.\d+)?|[-+]?\d+(?:\.\d+)?))"};
  Regex inequality_symbol{R"((?:[a-zA-Z]\s*)" EE_CMP R"(\s*)([a-zA-Z]|\\[a-zA-Z]+(?:\{[^}]+\})*))"};
  Regex arrow{R"(->|=>)"};
  Regex leading_cmp{R"(^(?:\\(?:ge|le|geq|leq|gt|lt)|>=|<=|>|<|=)\s*)", /*caseless=*/true};
  Regex whole_zeros{R"(^([-+]?\d+)\.0+$)"};
  Regex fraction_zeros{R"(^([-+]?\d+\.\d*?[1-9])0+$)"};
  Regex number_unit{R"(([-+]?\d+(?:\.\d+)?\s*(?:cm|mm|mL|m|km|g|kg|L|개|초|분|시간|도|°|%|rad)))",
                    /*caseless=*/true};
  Regex fraction{R"(([-+]?\d+(?:\.\d+)?\s*/\s*\d+(?:\.\d+)?))"};
  Regex letter_offset{R"(([-+]?[a-zA-Z]\s*[-+]\s*\d+))"};
  Regex latex_symbol{R"(([-+]?\\(?:sqrt|pi|theta|alpha|beta)\b(?:\{[^}]+\})*))"};
  Regex number{R"([-+]?\d+(?:\.\d+)?)"};
  Regex single_letter{R"(\b([a-zA-Z])\b)"};
};

#undef EE_CMP

const LabelPatterns& patterns() {
  // Built on the first call and then reused, so the expressions are compiled once per process.
  static const LabelPatterns p;
  return p;
}

std::string remove_spaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

// Strips the given ASCII characters from both ends.
std::string strip_chars(const std::string& s, std::string_view chars) {
  std::size_t b = s.find_first_not_of(chars);
  // Text made up solely of stripped characters ends here, before npos can enter the length
  // arithmetic.
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

std::size_t count_of(const std::string& s, char c) {
  std::size_t n = 0;
  for (char ch : s) n += ch == c;
  return n;
}

}  // namespace

// The result can be empty, for example when the whole label is in parentheses; number_line_label
// turns that into "0".
std::string clean_figure_label(std::string_view raw_text) {
  if (raw_text.empty()) return {};
  const LabelPatterns& p = patterns();

  std::string s = strip_ws(raw_text);
  s = p.parens.replace_all(s, "");
  s = p.brackets.replace_all(s, "");
  // Fractions become slash form before slashes are counted or numbers searched: "-\frac{3}{4}"
  // turns into "-3/4".
  s = p.latex_frac.replace_all(s, "$1$2/$3");
  s = p.over_frac.replace_all(s, "$1/$2");
  s = p.chinese.replace_all(s, "");
  // One slash may be a fraction and is kept; with two or more, only the text before the first
  // survives, so "A/B/C" gives "A".
  if (count_of(s, '/') >= 2) s = s.substr(0, s.find('/'));
  s = p.trailing_slash.replace_all(s, "");

  // Must run before the plain number search, which would take the first number: "-2 < x < 5" gives
  // "5" here, not "-2".
  if (auto m = p.inequality_number.search(s)) return strip_ws(m->str(1));
  if (auto m = p.inequality_symbol.search(s)) {
    std::string v = strip_ws(m->str(1));
    static const std::array<std::string_view, 8> kVariables = {"x",  "y",   "ge",  "le",
                                                               "geq", "leq", "gt", "lt"};
    const std::string lower = to_lower_full(v);
    bool is_variable = false;
    for (std::string_view w : kVariables) is_variable = is_variable || lower == w;
    // A bound such as a in "x > a" is the answer, but in "a = x" the right side is just a
    // variable, so the search goes on.
    if (!is_variable) return v;
  }

  if (contains(s, "->") || contains(s, "=>")) {
    // The last piece after every arrow.
    std::size_t last_end = 0;
    for (const RegexMatch& m : p.arrow.find_all(s)) last_end = m.groups[0].end;
    s = strip_ws(std::string_view(s).substr(last_end));
  }

  s = p.leading_cmp.replace_all(s, "");
  // Trimming precedes the zero patterns because they are anchored at both ends: ": 3.00," becomes
  // "3.00", then "3".
  s = strip_chars(strip_ws(s), ":=, |\t\r\n");
  s = p.whole_zeros.replace_all(s, "$1");
  s = p.fraction_zeros.replace_all(s, "$1");

  // Specific shapes go before the bare number, which would otherwise reduce "5 cm" to "5" and "3 /
  // 4" to "3".
  if (auto m = p.number_unit.search(s)) return strip_ws(m->str(1));
  if (auto m = p.fraction.search(s)) return remove_spaces(m->str(1));
  if (auto m = p.letter_offset.search(s)) return remove_spaces(m->str(1));
  if (auto m = p.latex_symbol.search(s)) return strip_ws(m->str(1));
  if (auto m = p.number.search(s)) return strip_ws(m->str(0));
  if (auto m = p.single_letter.search(s)) {
    std::string letter = m->str(1);
    const std::string lower = to_lower_full(letter);
    // A lone x or y is not picked out, so the whole remaining text is returned instead.
    if (lower != "x" && lower != "y") return letter;
  }
  return s;
}

namespace {

// Lower-case keywords whose presence anywhere in a question's texts marks it
// as physics, chemistry, biology or earth science.
constexpr std::array<std::string_view, 74> kScienceKeywords = {
    "기체",   "압력",   "부피",   "실린더", "용기",     "j자관",  "j-tube",   "수은",   "대기압",
    "기압",   "온도",   "몰",     "농도",   "화학",     "물리",   "생명",     "지구과학", "속도",
    "가속도", "힘",     "뉴턴",   "마찰",   "도르래",   "저항",   "전압",     "전류",   "회로",
    "렌즈",   "거울",   "빛",     "파동",   "세포",     "염색체", "유전",     "호르몬", "혈당",
    "항원",   "항체",   "광합성", "호흡",   "판구조",   "지층",   "암석",     "태양",   "행성",
    "별",     "은하",   "h2o",    "co2",    "o2",       "n2",     "hcl",      "naoh",   "ne(g)",
    "a(g)",   "b(g)",   "x(g)",   "y(g)",   "mmhg",     "atm",    "science",  "과학",   "보일",
    "샤를",   "아보가드로", "이상기체", "gas", "cylinder", "vessel", "piston", "manometer", "mercury",
    "pressure", "volume"};

}  // namespace

bool is_science_domain(std::string_view stem_text, std::string_view fig_type, std::string_view description) {
  const std::string t = to_lower_full(fig_type);
  if (starts_with(t, "science_") || t == "j_tube_sequence" || t == "cylinder_piston_sequence") return true;
  std::string text(stem_text);
  // The spaces keep a keyword from forming across the seam between two fields.
  text += ' ';
  text += t;
  text += ' ';
  text += description;
  text = to_lower_full(text);
  for (std::string_view k : kScienceKeywords)
    if (contains(text, k)) return true;
  return false;
}

}  // namespace ee
