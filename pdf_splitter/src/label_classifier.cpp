#include "pdf_splitter/label_classifier.h"

#include "common/regex.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <string>

namespace ee {
namespace {

// The patterns are compiled once for the life of the process. Regex compiles
// with UTF + UCP, so \d, \s, \w and \b follow Unicode and the Hangul and Greek
// ranges below are code-point ranges. A "match" is anchored at the start of
// the word (Regex::match), a "search" finds the leftmost occurrence.
struct LabelPatterns {
  // Words that end a sentence or a question.
  Regex sentence_end{
      R"((?:[다요][.,!~]?|[은는]?\?|것은\?|시오[.,!]?|알맞은|고른|옳은|했을\s*때|되었을\s*때|지난\s*후|연결하고|완결시켰을\s*때)\s*$)"};
  // A quantity or apparatus noun followed by a case particle: running text.
  Regex noun_with_particle{
      R"((?:온도가|시간이|부피(?:를|와|의)|압력(?:이|을|의)|질량(?:이|을|의)|기체(?:를|의|가)|실린더(?:속|를|의|에)|용기(?:를|에|로))\b)"};
  // Question numbers: "05", "012", "3.", "12•", "7·" (but not "2.5").
  Regex question_number{R"(^(?:0\d{1,2}|\d{1,3}(?:[•·]|\.(?!\d))))"};
  Regex integer_or_range{R"(^-?\d+(?:[—\-―/]\d*)?$)"};
  Regex integer_dash{R"(^\d+[—\-―]$)"};
  Regex dash_integer{R"(^[—\-―]\d+$)"};
  Regex paren_run{R"(^\([가-힣A-Za-z0-9℃°C%\/\s\+\-\*#]+\)$)"};
  Regex quantity_with_unit{
      R"(^(?:부피|온도|압력|시간|질량|밀도|속력|거리|높이|전압|전류|농도)\s*\([^\)]+\)$)"};
  Regex charge_or_greek{R"(^(?:[dδΔ]?[±∓+\-—―]|δ[+\-—―]?|[α-ωΑ-Ω])$)"};
  Regex number_with_unit{
      R"(^-?\d+(?:\.\d+)?(?:%|℃|°C|K|L|mL|g|kg|mol|기압|atm|cm|mm|m|cmHg|mmHg|V|A|W|w|Pa|Hz|N|J),?$)"};
  Regex number_with_letter{R"(^-?\d+(?:\.\d+)?[a-zA-Z],?$)"};
  Regex height_cm{R"(^[hH]\s*cm$)"};
  Regex short_number{R"(^-?\d{1,3}(?:\.\d+)?,?$)"};
  Regex single_letter{R"(^[a-zA-Z],?$)"};
  Regex one_char_tag{R"(^\([가-하A-Za-z0-9]\)$)"};
  Regex figure_tag{R"(^\[그림\s*\d+\]$)"};
  Regex bare_unit{
      R"(^(?:cm|mm|m|mL|L|g|kg|mol|기압|atm|cmHg|mmHg|℃|°C|hPa|Hz|Pa|K|s)(?:\^?-?\d+|\/(?:mL|L|s|분|초|[a-zA-Z]+))?,?$)"};
  Regex formula_with_state{R"(^[A-Za-z0-9\+\_]+\s*\(\s*[slg]\s*\)$)"};
};

const LabelPatterns& patterns() {
  static const LabelPatterns p;
  return p;
}

template <std::size_t N>
bool is_one_of(const std::string& t, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), t) != set.end();
}

// Prose words that never label a figure.
constexpr std::array<std::string_view, 14> kProseWords = {
    "때", "후", "지난", "위한", "통해", "열고", "모두", "충분한", "시간이", "온도가", "부피와", "속", "실린더", "속의"};

constexpr std::array<std::string_view, 7> kChoiceMarks = {"①", "②", "③", "④", "⑤", "<보기>", "보기"};

// Single syllables of axis titles, brackets and mathematical signs.
constexpr std::array<std::string_view, 56> kSingleSymbols = {
    // axis characters (39)
    "간", "거", "게", "길", "너", "농", "높", "도", "량", "력", "류", "리", "무", "밀", "반", "부", "분", "상",
    "속", "수", "시", "압", "에", "열", "온", "용", "원", "응", "이", "자", "장", "전", "지", "진", "질", "태",
    "파", "피", "해",
    // brackets (6)
    "(", ")", "[", "]", "{", "}",
    // math symbols (11)
    "+", "-", "/", "=", "~", "±", "—", "―", "∓", "∝", "≈"};

constexpr std::array<std::string_view, 9> kChargeMarks = {"d±", "d—", "d-", "d+", "δ+", "δ-", "δ", "Δ", "d"};

constexpr std::array<std::string_view, 2> kHeightCm = {"hcm", "h cm"};

// Labels seen in gas-law and apparatus drawings.
constexpr std::array<std::string_view, 44> kExactLabels = {
    "1L",       "2L",       "3L",       "19cm",     "38cm",     "57cm",     "76cm",       "물",
    "기압",     "꼭지",     "들어",     "밀도",     "부피",     "수은",     "시간",       "온도",
    "용기",     "있는",     "장치",     "점화",     "진공",     "질량",     "1기압",      "2기압",
    "3기압",    "4기압",    "6기압",    "X(g)가",   "꼭지a",    "꼭지b",    "꼭지 a",     "꼭지 b",
    "부피(L)",  "시험관",   "온도(#)",  "질량(g)",  "피스톤",   "시간(분)", "온도(℃)",    "고무마개",
    "전자저울", "압력(기압)", "눈금실린더", "드라이아이스"};

constexpr std::array<std::string_view, 3> kFormulas = {"KClO3+MnO2", "A2B(g)", "B2(g)"};

}  // namespace

DiagramTextVerdict classify_diagram_text(std::string_view text) {
  const std::string t = strip_ws(text);
  const LabelPatterns& p = patterns();
  auto verdict = [](bool prot, int rule) { return DiagramTextVerdict{prot, rule}; };

  if (t.empty()) return verdict(false, 1);
  if (p.sentence_end.found_in(t)) return verdict(false, 2);
  if (is_one_of(t, kProseWords)) return verdict(false, 3);
  if (p.noun_with_particle.found_in(t)) return verdict(false, 4);
  if (p.question_number.matches(t)) return verdict(false, 5);
  for (std::string_view mark : kChoiceMarks)
    if (contains(t, mark)) return verdict(false, 6);
  if (p.integer_or_range.matches(t) || p.integer_dash.matches(t) || p.dash_integer.matches(t))
    return verdict(true, 7);
  if (is_one_of(t, kSingleSymbols)) return verdict(true, 8);
  if (p.paren_run.matches(t)) return verdict(true, 9);
  if (p.quantity_with_unit.matches(t)) return verdict(true, 10);
  if (p.charge_or_greek.matches(t) || is_one_of(t, kChargeMarks)) return verdict(true, 11);
  if (p.number_with_unit.matches(t)) return verdict(true, 12);
  if (p.number_with_letter.matches(t)) return verdict(true, 13);
  if (p.height_cm.matches(t) || is_one_of(t, kHeightCm)) return verdict(true, 14);
  if (p.short_number.matches(t)) return verdict(true, 15);
  if (p.single_letter.matches(t)) return verdict(true, 16);
  if (p.one_char_tag.matches(t) || p.figure_tag.matches(t)) return verdict(true, 17);
  if (p.bare_unit.matches(t)) return verdict(true, 18);
  if (is_one_of(t, kExactLabels)) return verdict(true, 19);
  if (p.formula_with_state.matches(t) || is_one_of(t, kFormulas)) return verdict(true, 20);
  return verdict(false, 21);
}

}  // namespace ee
