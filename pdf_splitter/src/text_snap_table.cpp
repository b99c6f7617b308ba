// Snapper stage for tables: the whole ruled grid the rough box meets, its
// unruled body rows, and the unit, legend and source lines that stand next to
// it. Its cell words are the table's, not question text.
#include "text_snap_stages.h"

#include "common/text.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace ee::snap {
namespace {

// A rule is at most this thick; rules this close touch.
constexpr double kThin = 3.0;
constexpr double kTouch = 2.0;
// Body rows follow each other with at most this much white between them.
constexpr double kRowGap = 12.0;
// Cells of a row stand at least this far apart.
constexpr double kCellGap = 8.0;
// A label line stands this close above or below the table.
constexpr double kLabelGap = 12.0;

bool is_rule(const PdfRect& r) {
  const double w = r.x1 - r.x0, h = r.y1 - r.y0;
  return (h <= kThin && w >= 8.0) || (w <= kThin && h >= 8.0);
}

bool is_vertical(const PdfRect& r) { return r.x1 - r.x0 <= kThin && r.y1 - r.y0 >= 8.0; }

PdfRect grown(const PdfRect& r, double d) { return PdfRect(r.x0 - d, r.y0 - d, r.x1 + d, r.y1 + d); }

PdfRect hull(const PdfRect& a, const PdfRect& b) {
  return PdfRect(std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1));
}

bool overlaps(const PdfRect& a, const PdfRect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Rules that touch one another, as groups of indices into `rules`.
std::vector<std::vector<std::size_t>> touching_groups(const std::vector<PdfRect>& rules) {
  std::vector<std::size_t> parent(rules.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto find = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < rules.size(); ++i)
    for (std::size_t j = i + 1; j < rules.size(); ++j)
      if (overlaps(grown(rules[i], kTouch), rules[j])) parent[find(i)] = find(j);
  std::vector<std::vector<std::size_t>> groups;
  std::vector<long> slot(rules.size(), -1);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const std::size_t root = find(i);
    if (slot[root] < 0) {
      slot[root] = static_cast<long>(groups.size());
      groups.emplace_back();
    }
    groups[static_cast<std::size_t>(slot[root])].push_back(i);
  }
  return groups;
}

// The x positions that part the table's columns: its inner vertical rules,
// or, in a table without them, the white between the header's words.
std::vector<double> column_bounds(const PdfRect& grid, const std::vector<PdfRect>& verticals,
                                  const std::vector<const Word*>& header) {
  std::vector<double> bounds;
  for (const PdfRect& v : verticals) {
    const double x = (v.x0 + v.x1) / 2.0;
    if (x > grid.x0 + kThin && x < grid.x1 - kThin) bounds.push_back(x);
  }
  if (bounds.empty()) {
    std::vector<std::pair<double, double>> spans;
    for (const Word* w : header) spans.emplace_back(w->x0, w->x1);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& s : spans) {
      if (!merged.empty() && s.first <= merged.back().second + 3.0) {
        merged.back().second = std::max(merged.back().second, s.second);
      } else {
        merged.push_back(s);
      }
    }
    for (std::size_t i = 1; i < merged.size(); ++i) bounds.push_back((merged[i - 1].second + merged[i].first) / 2.0);
  }
  std::sort(bounds.begin(), bounds.end());
  return bounds;
}

// Words on one text line: the first word below `y` and those sharing its line.
std::vector<const Word*> next_row(const std::vector<Word>& words, double y, double gap) {
  const Word* first = nullptr;
  for (const Word& w : words) {
    if (strip_ws(w.text).empty()) continue;
    if (w.y0 >= y - 1.0 && w.y0 <= y + gap && (!first || w.y0 < first->y0)) first = &w;
  }
  std::vector<const Word*> row;
  if (!first) return row;
  const double cy = (first->y0 + first->y1) / 2.0, h = first->y1 - first->y0;
  for (const Word& w : words) {
    if (strip_ws(w.text).empty()) continue;
    if (std::abs((w.y0 + w.y1) / 2.0 - cy) <= 0.4 * std::max(h, w.y1 - w.y0)) row.push_back(&w);
  }
  return row;
}

// The words grouped into rows by their height on the page, each row in
// reading order.
std::vector<std::vector<const Word*>> rows_of(std::vector<const Word*> ws) {
  std::stable_sort(ws.begin(), ws.end(), [](const Word* a, const Word* b) { return a->y0 + a->y1 < b->y0 + b->y1; });
  std::vector<std::vector<const Word*>> rows;
  for (const Word* w : ws) {
    const double cy = (w->y0 + w->y1) / 2.0;
    if (!rows.empty()) {
      const Word* first = rows.back().front();
      if (std::abs(cy - (first->y0 + first->y1) / 2.0) <= 0.4 * std::max(first->y1 - first->y0, w->y1 - w->y0)) {
        rows.back().push_back(w);
        continue;
      }
    }
    rows.push_back({w});
  }
  for (auto& row : rows)
    std::sort(row.begin(), row.end(), [](const Word* a, const Word* b) { return a->x0 < b->x0; });
  return rows;
}

// A row of cells: two words or more, with white between the cells somewhere
// along it (running text has its words close together).
bool is_cell_row(const std::vector<const Word*>& row) {
  if (row.size() < 2) return false;
  double widest_gap = 0;
  for (std::size_t i = 1; i < row.size(); ++i) widest_gap = std::max(widest_gap, row[i]->x0 - row[i - 1]->x1);
  return widest_gap >= kCellGap;
}

// Text lines made of the column's words: words on one line with no wider gap
// than `gap` between them.
struct Line {
  PdfRect r;
  std::string text;
};
std::vector<Line> lines_of(const std::vector<Word>& words, double gap) {
  std::vector<const Word*> ws;
  for (const Word& w : words)
    if (!strip_ws(w.text).empty()) ws.push_back(&w);
  std::stable_sort(ws.begin(), ws.end(), [](const Word* a, const Word* b) { return a->x0 < b->x0; });
  std::vector<Line> lines;
  std::vector<bool> used(ws.size(), false);
  for (std::size_t i = 0; i < ws.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    Line l{ws[i]->rect(), strip_ws(ws[i]->text)};
    for (std::size_t j = i + 1; j < ws.size(); ++j) {
      if (used[j]) continue;
      const Word& w = *ws[j];
      const double cy = (l.r.y0 + l.r.y1) / 2.0;
      const bool same_line = std::abs((w.y0 + w.y1) / 2.0 - cy) <= 0.4 * std::max(l.r.height(), w.y1 - w.y0);
      if (!same_line) continue;
      if (w.x0 > l.r.x1 + gap) continue;  // the next cell of a row, not this line
      used[j] = true;
      l.r = hull(l.r, w.rect());
      l.text += ' ';
      l.text += strip_ws(w.text);
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

// "(단위 : %)", "<자료 2>", "(○: 있음, ×: 없음)": a line in parentheses or
// angle brackets. Square brackets set the headings of an inquiry ("[실험
// 결과]"), which are not the table's.
bool is_bracketed(const std::string& t) {
  static const std::string opens[] = {"(", "<", "〈", "（", "《"};
  static const std::string closes[] = {")", ">", "〉", "）", "》"};
  if (contains(t, "보기")) return false;  // the examples box's title, not the table's
  bool open = false, close = false;
  for (const std::string& o : opens) open = open || t.rfind(o, 0) == 0;
  for (const std::string& c : closes)
    close = close || (t.size() >= c.size() && t.compare(t.size() - c.size(), c.size(), c) == 0);
  return open && close;
}

}  // namespace

std::optional<PdfRect> find_table(const Frame& f, const std::vector<PdfRect>& drawings, const std::vector<Word>& words,
                                  const std::vector<PdfRect>& whole_pictures, std::vector<PdfRect>* other_grids,
                                  const std::function<bool(const PdfRect&)>& owned_elsewhere) {
  const PdfRect rough(f.gx0, f.gy0, f.gx1, f.gy1);
  std::vector<PdfRect> rules;
  for (PdfRect r : drawings) {
    if (!is_rule(r)) continue;
    // Hairlines have a 1 pt extent, as when they are collected.
    if (r.width() <= 0.1) r = PdfRect(r.x0 - 0.5, r.y0, r.x0 + 0.5, r.y1);
    if (r.height() <= 0.1) r = PdfRect(r.x0, r.y0 - 0.5, r.x1, r.y0 + 0.5);
    const double cx = (r.x0 + r.x1) / 2.0;
    if (cx < f.col_x0 || cx > f.col_x1) continue;
    if (r.height() >= 0.4 * f.ph) continue;  // a column divider
    rules.push_back(r);
  }

  // The grids the rough box meets: rules touching one another, a real part of
  // them inside the rough box.
  std::optional<PdfRect> grid;
  std::vector<PdfRect> verticals;
  const std::vector<std::vector<std::size_t>> groups = touching_groups(rules);
  std::vector<PdfRect> free_rules;  // rules across touching no other rule
  for (const std::vector<std::size_t>& g : groups)
    if (g.size() == 1 && !is_vertical(rules[g.front()])) free_rules.push_back(rules[g.front()]);
  for (const std::vector<std::size_t>& g : groups) {
    PdfRect box = rules[g.front()];
    std::vector<double> rows, cols;  // distinct heights of its rules across, places of its rules down
    auto add_distinct = [](std::vector<double>& at, double v) {
      if (std::none_of(at.begin(), at.end(), [&](double a) { return std::abs(a - v) <= 1.0; })) at.push_back(v);
    };
    for (std::size_t i : g) box = hull(box, rules[i]);
    for (std::size_t i : g) {
      const PdfRect& r = rules[i];
      if (!is_vertical(r)) {
        add_distinct(rows, (r.y0 + r.y1) / 2.0);
      } else if ((r.x0 + r.x1) / 2.0 > box.x0 + kThin && (r.x0 + r.x1) / 2.0 < box.x1 - kThin) {
        add_distinct(cols, (r.x0 + r.x1) / 2.0);
      }
    }
    // A table has rows or columns inside its border; four lines around
    // nothing but text are a frame.
    if (rows.size() < 2 || (rows.size() < 3 && cols.empty())) continue;
    if (box.width() < 20.0 || box.height() < 8.0) continue;
    if (share_inside(box, rough) < 0.25 || (owned_elsewhere && owned_elsewhere(box))) {
      if (other_grids) other_grids->push_back(box);
      continue;
    }
    grid = grid ? hull(*grid, box) : box;
    for (std::size_t i : g)
      if (is_vertical(rules[i])) verticals.push_back(rules[i]);
  }
  // A table ruled across only (its top, under its header, its bottom): rules of
  // one width one above the other, with nothing between them but words inside
  // that width.
  std::stable_sort(free_rules.begin(), free_rules.end(), [](const PdfRect& a, const PdfRect& b) { return a.y0 < b.y0; });
  std::vector<bool> stacked(free_rules.size(), false);
  for (std::size_t i = 0; i < free_rules.size(); ++i) {
    if (stacked[i]) continue;
    PdfRect stack = free_rules[i];
    std::size_t n = 1;
    for (std::size_t j = i + 1; j < free_rules.size(); ++j) {
      const PdfRect& r = free_rules[j];
      if (stacked[j] || std::abs(r.x0 - stack.x0) > 3.0 || std::abs(r.x1 - stack.x1) > 3.0) continue;
      // Between the two rules only rows of cells: words inside the width,
      // with white between the cells (a paragraph between two tables has
      // its words close together).
      std::vector<const Word*> between;
      bool clear = true;
      for (const Word& w : words) {
        if (strip_ws(w.text).empty() || !(w.y1 > stack.y1 && w.y0 < r.y0)) continue;
        if (w.x0 < stack.x0 - 2.0 || w.x1 > stack.x1 + 2.0) clear = false;
        between.push_back(&w);
      }
      for (const std::vector<const Word*>& row : rows_of(between))
        if (!is_cell_row(row)) clear = false;
      if (!clear) break;
      stack = hull(stack, r);
      stacked[j] = true;
      ++n;
    }
    if (n < 2 || stack.height() < 8.0) continue;
    if (share_inside(stack, rough) >= 0.25 && !(owned_elsewhere && owned_elsewhere(stack))) {
      grid = grid ? hull(*grid, stack) : stack;
    } else if (other_grids) {
      other_grids->push_back(stack);
    }
  }

  // A table set as a picture is its own grid.
  for (const PdfRect& p : whole_pictures) grid = grid ? hull(*grid, p) : p;
  if (!grid) return std::nullopt;

  // A grid of one band of rules, its header only: the rows below that stand
  // in its columns belong to it (a table whose body is not ruled), and so
  // does a rule across its width that closes them. A grid of rows of its own
  // is closed by its last rule.
  std::vector<double> heights;
  for (const PdfRect& r : rules) {
    if (is_vertical(r) || !grid->contains(r)) continue;
    const double y = (r.y0 + r.y1) / 2.0;
    if (std::none_of(heights.begin(), heights.end(), [&](double h) { return std::abs(h - y) <= 1.0; }))
      heights.push_back(y);
  }
  std::vector<const Word*> header;
  for (const Word& w : words)
    if (!strip_ws(w.text).empty() && grid->contains(w.rect())) header.push_back(&w);
  const std::vector<double> bounds =
      heights.size() <= 2 ? column_bounds(*grid, verticals, header) : std::vector<double>{};
  if (!bounds.empty()) {
    for (;;) {
      bool grew = false;
      for (const PdfRect& r : rules) {
        if (is_vertical(r) || r.y0 < grid->y1 - 0.5 || r.y0 > grid->y1 + kRowGap) continue;
        if (std::abs(r.x0 - grid->x0) > 5.0 || std::abs(r.x1 - grid->x1) > 5.0 || r.y1 <= grid->y1) continue;
        grid->y1 = r.y1;
        grew = true;
      }
      std::vector<const Word*> row = next_row(words, grid->y1, kRowGap);
      std::sort(row.begin(), row.end(), [](const Word* a, const Word* b) { return a->x0 < b->x0; });
      // A row of cells inside the table's width, no word across a column's
      // edge, words in two columns or more.
      bool fits = is_cell_row(row);
      std::vector<std::size_t> columns;
      for (const Word* w : row) {
        if (w->x0 < grid->x0 - 2.0 || w->x1 > grid->x1 + 2.0) fits = false;
        for (double b : bounds)
          if (w->x0 < b - 1.0 && w->x1 > b + 1.0) fits = false;
        const double cx = (w->x0 + w->x1) / 2.0;
        const auto col = static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), cx) - bounds.begin());
        if (std::find(columns.begin(), columns.end(), col) == columns.end()) columns.push_back(col);
      }
      if (columns.size() < 2) fits = false;
      if (fits) {
        for (const Word* w : row) {
          if (w->y1 > grid->y1) grew = true;
          grid->y1 = std::max(grid->y1, w->y1);
        }
      }
      if (!grew) break;
    }
  }

  // Its unit, legend and source lines.
  std::optional<PdfRect> table = grid;
  for (const PdfRect& l : bracketed_lines_next_to(*grid, words)) table = hull(*table, l);
  return table;
}

std::vector<PdfRect> bracketed_lines_next_to(const PdfRect& body, const std::vector<Word>& words) {
  std::vector<PdfRect> out;
  for (const Line& l : lines_of(words, 8.0)) {
    if (!is_bracketed(l.text)) continue;
    if (l.r.x0 < body.x0 - 10.0 || l.r.x1 > body.x1 + 10.0) continue;
    const bool above = l.r.y1 <= body.y0 + 1.0 && l.r.y1 >= body.y0 - kLabelGap;
    const bool below = l.r.y0 >= body.y1 - 1.0 && l.r.y0 <= body.y1 + kLabelGap;
    // A title in angle brackets ("<자료 2>") heads what stands under it;
    // units, legends and sources in parentheses stand above or below theirs.
    const bool title = l.text.rfind("<", 0) == 0 || l.text.rfind("〈", 0) == 0 || l.text.rfind("《", 0) == 0;
    if (above || (below && !title)) out.push_back(l.r);
  }
  return out;
}

}  // namespace ee::snap
