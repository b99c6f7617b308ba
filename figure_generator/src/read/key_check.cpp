/*
 * Finds keys that the pass would skip although they nearly match one it reads. near_miss_keys
 * picks the key list for the object's place, passes over exact matches and keys the pass writes,
 * and compares the rest in folded form, first with the list and then with a few alternative names.
 * A suggestion survives only when the object lacks the suggested key. near_miss_message words one
 * finding for the user; the document itself is not changed.
 */
#include "read/key_check.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

namespace ee {
namespace {

// The lists are local statics, built on first use, so the returned reference stays valid after the
// call. Their order counts, since near_miss_keys suggests the first entry that resembles a key. A
// key newly read by the pass belongs here too, or it may be reported as a near miss.
const std::vector<std::string>& keys_read(KeyPlace place) {
  static const std::vector<std::string> document = {"questions", "subject", "pdf_path"};
  static const std::vector<std::string> question = {"number",          "stem",        "stem_parts", "figures",
                                                    "tables",          "options",     "page_image_path",
                                                    "_sourcePage",     "_vector_crop"};
  static const std::vector<std::string> figure = {"box_2d",       "_vector_crop",       "type",
                                                  "description",  "image_path",         "path",
                                                  "source_image", "restored_image_path", "page_idx",
                                                  "is_unified_table_figure",           "_is_table_crop"};
  static const std::vector<std::string> block = {"pdf_path",     "page_idx",     "page_num",
                                                 "column_x0_pt", "column_x1_pt", "is_unified_table_figure",
                                                 "is_column_split"};
  static const std::vector<std::string> table = {"box_2d", "_vector_crop"};
  static const std::vector<std::string> option = {"box_2d", "figure", "_vector_crop", "source_image", "image_path",
                                                  "number_line"};
  // An option's figure without a number_line object is itself the number line.
  static const std::vector<std::string> option_figure = {"box_2d",      "_vector_crop", "source_image", "type",
                                                         "number_line", "point",        "tick_value",   "is_closed",
                                                         "marker",      "direction"};
  static const std::vector<std::string> number_line = {"tick_value", "point", "is_closed", "marker", "direction"};
  switch (place) {
    case KeyPlace::kDocument: return document;
    case KeyPlace::kQuestion: return question;
    case KeyPlace::kFigure: return figure;
    case KeyPlace::kBlock: return block;
    case KeyPlace::kTable: return table;
    case KeyPlace::kOption: return option;
    case KeyPlace::kOptionFigure: return option_figure;
    case KeyPlace::kNumberLine: return number_line;
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return document;
}

// What the pass writes on items: never a near miss, whatever it resembles.
bool written_key(const std::string& key) {
  for (const char* k : {"image_path", "width_mm", "height_mm", "has_image", "review"})
    if (key == k) return true;
  return false;
}

// Lower case, without underscores, hyphens and spaces; ASCII only (every key
// the pass reads is ASCII).
std::string folded(std::string_view key) {
  std::string out;
  for (unsigned char c : key) {
    if (c == '_' || c == '-' || c == ' ') continue;
    // Bytes of 0x80 and above, as in UTF-8 Korean, pass through unchanged; "_Box-2D" becomes
    // "box2d".
    out.push_back(c < 0x80 ? char(std::tolower(c)) : char(c));
  }
  return out;
}

// Drops one final s, and only from words of four letters or more: "tables" becomes "table", while
// "gas" stays.
std::string without_plural(const std::string& s) {
  return s.size() > 3 && s.back() == 's' ? s.substr(0, s.size() - 1) : s;
}

// Edits between a and b, a swap of two neighbours counting one (optimal
// string alignment).
std::size_t edits(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] holds the edits between the first i characters of a and the first j of b, so row 0 and
  // column 0 are pure insertions or deletions.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Counts a swap as one step on top of the prefixes before both letters. For "tabel" and
      // "table", d[3][3] is 0, so the result is 1 where plain substitutions would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

// The length floor applies to the shorter folded key and only to the edit test. Without it "item"
// would pass for "stem", one substitution away. "box_2d" folds to five characters and so just
// qualifies.
bool resembles(const std::string& key, const std::string& read) {
  const std::string a = folded(key), b = folded(read);
  if (a == b || without_plural(a) == without_plural(b)) return true;
  return std::min(a.size(), b.size()) >= 5 && edits(a, b) <= 1;
}

}  // namespace

std::vector<NearMiss> near_miss_keys(const Json& obj, KeyPlace place) {
  std::vector<NearMiss> out;
  if (!obj.is_object()) return out;
  const std::vector<std::string>& read = keys_read(place);
  // The alternative box names below are tried only in places where a box is read, so a "bbox" on a
  // question or a block is left alone.
  const bool has_box = std::find(read.begin(), read.end(), "box_2d") != read.end();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    if (std::find(read.begin(), read.end(), key) != read.end() || written_key(key)) continue;
    std::string meant;
    // The first match in list order wins, which keeps the suggestion the same from run to run.
    for (const std::string& r : read)
      if (resembles(key, r)) {
        meant = r;
        break;
      }
    // Other names the keys go by.
    const std::string f = folded(key);
    // The edit test cannot reach these names: "bbox" and "box" are under five letters, and
    // "boundingbox" is far from "box2d". Folding happens first, so "Bounding Box" is caught as
    // well.
    if (meant.empty() && has_box && (f == "bbox" || f == "box" || f == "boundingbox" || f == "boxes")) meant = "box_2d";
    if (meant.empty() && place == KeyPlace::kQuestion && f == "pageimage") meant = "page_image_path";
    // A key the object also has under its right name is the host's own.
    if (!meant.empty() && !obj.contains(meant)) out.push_back({key, meant});
  }
  return out;
}

// whose is put directly before the word key, so it has to bring its own trailing space.
std::string near_miss_message(const NearMiss& m, const std::string& whose) {
  return whose + "key \"" + m.key + "\" is not one the pass reads: did you mean \"" + m.meant + "\"?";
}

}  // namespace ee
