// Snapper stage: the column's words sorted into question text, which walls the
// figure off, and figure labels, which may join it.
#include "text_snap_stages.h"

#include "common/regex.h"
#include "common/text.h"
#include "pdf_splitter/label_classifier.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace ee::snap {
namespace {

// Circled choice numbers ① .. ⑤.
constexpr std::array<std::string_view, 5> kChoiceDigits = {"①", "②", "③", "④", "⑤"};
// One-character words near a figure that are still running text: sentence
// endings and punctuation, case particles and one-syllable words.
constexpr std::array<std::string_view, 7> kSentenceEndChars = {"다", "요", "?", ".", ",", "!", "~"};
constexpr std::array<std::string_view, 18> kProseSyllables = {
    "때", "후", "속", "를", "을", "의", "에", "로", "와", "과", "은", "는", "이", "가", "중", "그", "풀", "칼"};

template <std::size_t N>
bool contains_any(const std::string& t, const std::array<std::string_view, N>& needles) {
  for (std::string_view n : needles)
    if (contains(t, n)) return true;
  return false;
}

template <std::size_t N>
bool is_one_of(const std::string& t, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), t) != set.end();
}

const Regex& question_number_pattern() {
  // "012", "3." / "12." (not "2.5"), "7•", "7·", and any 1-3 digits with a point.
  static const Regex re(R"(^\s*(?:0\d{2}|\d{1,2}(?:\.(?!\d)|[•·])|\d{1,3}\.))");
  return re;
}

// A picture with this many words of question text over it is the ground of
// a notice or passage.
constexpr int kTextOverPicture = 8;

// Words of one line follow each other with at most this much white.
constexpr double kWordGap = 12.0;

bool same_line(const PdfRect& a, const PdfRect& b) {
  const double overlap = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return overlap >= 0.5 * std::min(a.height(), b.height());
}

// A label is in a line of question text when the words set close to it
// along its line, one after the other, lead to a no-go word.
void mark_labels_in_text(SortedWords& s) {
  struct Item {
    PdfRect r;
    bool nogo;
    std::size_t label;  // index into s.labels, for labels
  };
  std::vector<Item> items;
  for (const NoGoWord& w : s.nogo) items.push_back({w.r, true, 0});
  for (std::size_t i = 0; i < s.labels.size(); ++i) items.push_back({s.labels[i].r, false, i});
  std::vector<bool> reached(items.size(), false);
  // From every no-go word, walk its line both ways through close words.
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].nogo) {
      reached[i] = true;
      todo.push_back(i);
    }
  while (!todo.empty()) {
    const std::size_t i = todo.back();
    todo.pop_back();
    for (std::size_t j = 0; j < items.size(); ++j) {
      if (reached[j] || !same_line(items[i].r, items[j].r)) continue;
      const double gap = std::max(items[j].r.x0 - items[i].r.x1, items[i].r.x0 - items[j].r.x1);
      if (gap > kWordGap) continue;
      reached[j] = true;
      todo.push_back(j);
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].nogo && reached[i]) s.labels[items[i].label].in_text = true;
}

}  // namespace

SortedWords sort_column_words(const Frame& f, const std::vector<Word>& words, const TextSnapOptions& o) {
  SortedWords s;
  for (const Word& w : words)
    if (w.x0 >= f.col_x0 - 5.0 && w.x1 <= f.col_x1 + 5.0) s.column.push_back(w);

  for (const Word& w : s.column) {
    std::string t = strip_ws(w.text);
    if (t.empty()) continue;
    std::optional<bool> prot;
    auto is_protected = [&] {
      if (!prot) prot = is_protected_diagram_text(t);
      return *prot;
    };
    PdfRect r = w.rect();
    if (r.height() > o.tall_word_pt && !is_protected()) {
      // Some fonts report glyph boxes far taller than the line.
      const double cy = (r.y0 + r.y1) / 2.0;
      r = PdfRect(r.x0, cy - o.clamped_word_h_pt / 2.0, r.x1, cy + o.clamped_word_h_pt / 2.0);
    }
    const bool question_number = question_number_pattern().matches(t) &&
                                 r.x0 <= f.col_x0 + o.question_indent_pt &&
                                 (r.y1 <= f.gy0 + 10.0 || r.y0 >= f.gy1 - 10.0);
    const bool choice_mark = contains_any(t, kChoiceDigits);
    const bool near = f.gx0 - o.near_x_pt <= r.x1 && r.x0 <= f.gx1 + o.near_x_pt && f.gy0 - o.near_y_pt <= r.y1 &&
                      r.y0 <= f.gy1 + o.near_y_pt;
    if (question_number || choice_mark) {
      s.nogo.push_back({r, std::move(t), true});
    } else if (is_protected()) {
      s.labels.push_back({r, std::move(t)});
    } else if (near && utf8_length(t) == 1 && !is_one_of(t, kSentenceEndChars) && !is_one_of(t, kProseSyllables)) {
      s.labels.push_back({r, std::move(t)});
    } else {
      s.nogo.push_back({r, std::move(t), false});
    }
  }
  mark_labels_in_text(s);
  return s;
}

bool holds_text(const PdfRect& picture, const std::vector<NoGoWord>& nogo) {
  int inside = 0;
  for (const NoGoWord& w : nogo)
    if (picture.contains(w.r) && ++inside >= kTextOverPicture) return true;
  return false;
}

std::vector<PdfRect> take_underlines(const Frame& f, std::vector<NoGoWord>& nogo, std::vector<PdfRect>& drawings) {
  // An underline runs right under its words: within 2 pt of their bottom,
  // over their length (4 pt of slack at each end), shorter than most of the
  // column.
  constexpr double kUnder = 2.0, kSlack = 4.0;
  std::vector<PdfRect> taken;
  std::vector<PdfRect> kept;
  for (const PdfRect& d : drawings) {
    const bool thin = d.y1 - d.y0 <= 1.0 && d.x1 - d.x0 >= 3.0 && d.x1 - d.x0 < 0.8 * f.col_w;
    std::vector<NoGoWord*> over;
    if (thin) {
      for (NoGoWord& w : nogo)
        if (d.y0 >= w.r.y1 - kUnder && d.y0 <= w.r.y1 + kUnder && w.r.x1 > d.x0 && w.r.x0 < d.x1) over.push_back(&w);
    }
    bool underline = false;
    if (!over.empty()) {
      double x0 = over.front()->r.x0, x1 = over.front()->r.x1;
      for (const NoGoWord* w : over) {
        x0 = std::min(x0, w->r.x0);
        x1 = std::max(x1, w->r.x1);
      }
      underline = d.x0 >= x0 - kSlack && d.x1 <= x1 + kSlack;
    }
    if (!underline) {
      kept.push_back(d);
      continue;
    }
    // The line belongs to the text: the words reach down to it.
    for (NoGoWord* w : over) w->r.y1 = std::max(w->r.y1, d.y1 + 0.5);
    taken.push_back(d);
  }
  drawings = std::move(kept);
  return taken;
}

}  // namespace ee::snap
