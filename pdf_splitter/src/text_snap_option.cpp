// Snapper stage for answer options: an option is what stands in its cell of
// the options' grid, right of its own choice mark and left of the next mark
// on its line, within its row. The grid is read from the choice marks, so a
// rough box shifted by half a line or reaching into the next option still
// finds the option, and the heading over a row of picture options (the
// shared "1s 2s 2p") or a neighbour's mark is never taken in.
#include "text_snap_stages.h"

#include "common/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace ee::snap {
namespace {

constexpr std::array<std::string_view, 5> kChoiceDigits = {"①", "②", "③", "④", "⑤"};

// A row of options lies this many mark heights or less from the next; rows
// further apart belong to other questions or stand alone.
constexpr double kRowReach = 6.0;
struct Mark {
  PdfRect r;
  int digit = 0;  // 1 for ①
};

// The part of a word that is its choice mark, when the mark is the word's
// first character (a word "①ㄱ," set without a space).
std::optional<Mark> choice_mark_of(const Word& w) {
  const std::string t = strip_ws(w.text);
  for (std::size_t k = 0; k < kChoiceDigits.size(); ++k) {
    if (!starts_with(t, kChoiceDigits[k])) continue;
    PdfRect r = w.rect();
    const std::size_t n = utf8_length(t);
    if (n > 1) r.x1 = r.x0 + r.width() / double(n);
    return Mark{r, int(k) + 1};
  }
  return std::nullopt;
}

bool on_one_line(const PdfRect& a, const PdfRect& b) {
  return std::min(a.y1, b.y1) - std::max(a.y0, b.y0) >= 0.5 * std::min(a.height(), b.height());
}

PdfRect widened(PdfRect r) {
  if (r.width() <= 0.1) r = PdfRect(r.x0 - 0.5, r.y0, r.x0 + 0.5, r.y1);
  if (r.height() <= 0.1) r = PdfRect(r.x0, r.y0 - 0.5, r.x1, r.y0 + 0.5);
  return r;
}

}  // namespace

std::optional<PdfRect> snap_option(const Frame& f, const PageFacts& facts, const SnapItem& item,
                                   const TextSnapOptions& o) {
  std::vector<Mark> marks;
  std::vector<PdfRect> words;  // the column's other words
  for (const Word& w : facts.words) {
    if (w.x0 < f.col_x0 - 5.0 || w.x1 > f.col_x1 + 5.0 || strip_ws(w.text).empty()) continue;
    if (const std::optional<Mark> m = choice_mark_of(w)) {
      marks.push_back(*m);
      // What follows the mark in the same word is the option's own text.
      if (m->r.x1 < w.x1) words.push_back(PdfRect(m->r.x1, w.y0, w.x1, w.y1));
    } else {
      words.push_back(w.rect());
    }
  }
  if (marks.empty()) return std::nullopt;

  // The option's own mark: on the line of marks nearest the rough box's
  // middle (within a mark's height of its top and bottom), the last one that
  // starts left of that middle.
  const double cx = (f.gx0 + f.gx1) / 2.0, cy = (f.gy0 + f.gy1) / 2.0;
  auto candidate = [&](const Mark& m) {
    const double my = (m.r.y0 + m.r.y1) / 2.0;
    return m.r.x0 < cx && my >= f.gy0 - m.r.height() && my <= f.gy1 + m.r.height();
  };
  auto off_middle = [&](const Mark& m) { return std::abs((m.r.y0 + m.r.y1) / 2.0 - cy); };
  const Mark* nearest = nullptr;
  for (const Mark& m : marks)
    if (candidate(m) && (!nearest || off_middle(m) < off_middle(*nearest))) nearest = &m;
  if (!nearest) return std::nullopt;
  const Mark* own = nearest;
  for (const Mark& m : marks)
    if (candidate(m) && on_one_line(m.r, nearest->r) && m.r.x0 > own->r.x0) own = &m;

  // The cell: from the mark to the next mark on its line (or the column's
  // edge); from halfway to the row of options above to halfway to the row
  // below (a row standing alone reaches a mark's height up and down). A row
  // is of the same options when it holds an earlier option (above) or a later
  // one (below): the options of the next question are no row of these.
  const double mh = std::max(own->r.height(), 1.0), my = (own->r.y0 + own->r.y1) / 2.0;
  double right = f.col_x1;
  double above = 0.0, below = 0.0;  // distances to the next rows, 0 when none
  for (const Mark& m : marks) {
    const double y = (m.r.y0 + m.r.y1) / 2.0;
    if (on_one_line(m.r, own->r)) {
      if (m.r.x0 > own->r.x0 && m.r.x0 < right) right = m.r.x0;
      continue;
    }
    const double d = std::abs(y - my);
    if (d > kRowReach * mh || (y < my ? m.digit >= own->digit : m.digit <= own->digit)) continue;
    double& side = y < my ? above : below;
    if (side == 0.0 || d < side) side = d;
  }
  const double half_up = above > 0 ? above / 2.0 : below > 0 ? below / 2.0 : mh;
  const double half_down = below > 0 ? below / 2.0 : above > 0 ? above / 2.0 : mh;
  const double left = own->r.x1, top = my - half_up, bot = my + half_down;
  auto across_cell = [&](const PdfRect& r) { return r.x0 >= left - 0.5 && r.x1 <= right + 0.5; };
  // A word is the option's when its middle lies in the row; a drawing or
  // picture also when it starts in the row (a picture hanging down from a
  // mark set at its top). Rules down the page or across the column are not
  // an option's.
  auto middle_in_row = [&](const PdfRect& r) {
    const double c = (r.y0 + r.y1) / 2.0;
    return c >= top && c <= bot;
  };
  auto word_in_cell = [&](const PdfRect& r) { return middle_in_row(r) && across_cell(r); };
  // Nor is a rule that runs on past the middle of a neighbour row: the rules
  // of a table whose rows are the options.
  auto ink_in_cell = [&](const PdfRect& r) {
    if (r.height() >= 0.4 * f.ph && r.width() <= 3.0) return false;
    if (r.width() >= 0.95 * f.col_w) return false;
    if ((above > 0 && r.y0 < my - above) || (below > 0 && r.y1 > my + below)) return false;
    return across_cell(r) && (middle_in_row(r) || (r.y0 >= top - 0.5 * mh && r.y0 < bot));
  };

  std::vector<PdfRect> parts, foreign;
  for (const PdfRect& w : words) (word_in_cell(w) ? parts : foreign).push_back(w);
  for (const PdfRect& d : facts.drawings) (ink_in_cell(widened(d)) ? parts : foreign).push_back(widened(d));
  for (const PdfRect& p : facts.pictures) (ink_in_cell(p) ? parts : foreign).push_back(p);
  for (const Mark& m : marks) foreign.push_back(m.r);
  if (parts.empty()) return std::nullopt;
  const PdfRect u = union_of(parts);

  // Where the caller does not know the item is an option, the rough box must
  // be this option's: its middle on the option, and the box not far larger
  // than the option (a figure's box reaching over a row of options). A box
  // smaller than the option, even one rounded to no height, is on it.
  if (!item.is_option) {
    const PdfRect near(u.x0 - 3.0, u.y0 - 3.0, u.x1 + 3.0, u.y1 + 3.0);
    const double rough_area = std::abs((f.gx1 - f.gx0) * (f.gy1 - f.gy0)), area = u.width() * u.height();
    if (!(cx >= near.x0 && cx <= near.x1 && cy >= near.y0 && cy <= near.y1)) return std::nullopt;
    if (rough_area > 4.0 * area) return std::nullopt;
  }

  // The option with its margins, drawn back where they (and the margin the
  // crop adds left, right and below) would reach into anything else on the
  // page: the next row, the heading over the row, a neighbour's mark.
  const double m = std::max(0.0, item.crop_margin_pt);
  PdfRect b(u.x0 - o.margin_x_pt, u.y0 - o.margin_y_pt, u.x1 + o.margin_x_pt, u.y1 + o.margin_y_pt);
  for (const PdfRect& r : foreign) {
    const PdfRect reach(b.x0 - m, b.y0, b.x1 + m, b.y1 + m);
    if (!r.intersects(reach) || r.intersects(u)) continue;
    if (r.y1 <= u.y0) b.y0 = std::max(b.y0, r.y1);
    else if (r.y0 >= u.y1) b.y1 = std::min(b.y1, r.y0 - m);
    else if (r.x1 <= u.x0) b.x0 = std::max(b.x0, r.x1 + m);
    else if (r.x0 >= u.x1) b.x1 = std::min(b.x1, r.x0 - m);
  }
  // Never into the option itself.
  return PdfRect(std::min(b.x0, u.x0), std::min(b.y0, u.y0), std::max(b.x1, u.x1), std::max(b.y1, u.y1));
}

}  // namespace ee::snap
