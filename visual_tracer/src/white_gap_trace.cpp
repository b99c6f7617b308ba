// The white-gap trace: from the rough box, each edge walks to the nearest band
// of white, and then settles in the white gap nearest to the figure itself:
// a walk that crossed a foreign text line or a neighbour's rule comes back to
// the gap before it, and a walk that stopped at a gap inside the figure goes
// on to the figure's real edge.
#include "visual_tracer/raster_tracer.h"

#include "visual_tracer/ink_pieces.h"

#include "common/errors.h"
#include "common/image.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ee {
namespace {

// int() of a product on the page: truncation toward zero. Values are clamped
// far outside any image first so that the conversion is always defined.
long long trunc_to_ll(double v) {
  if (!std::isfinite(v)) throw EngineError("box_2d values must be finite numbers");
  return static_cast<long long>(std::clamp(v, -4.0e9, 4.0e9));
}

int clamp_int(long long v, int lo, int hi) { return static_cast<int>(std::clamp<long long>(v, lo, hi)); }

// int(k * n) for a small share of an image side.
int share(double k, long long n) { return static_cast<int>(k * static_cast<double>(n)); }

bool is_ink(const std::uint8_t* p, int t) { return p[0] < t || p[1] < t || p[2] < t; }

// Ink pixels per column within rows r0..r1-1 (both clamped to the image).
std::vector<int> column_counts(const RgbImage& page, int r0, int r1, int t) {
  std::vector<int> counts(page.cols, 0);
  for (int y = r0; y < r1; ++y) {
    const std::uint8_t* p = page.ptr<std::uint8_t>(y);
    for (int x = 0; x < page.cols; ++x, p += 3) counts[x] += is_ink(p, t);
  }
  return counts;
}

// Ink pixels per row within columns c0..c1-1 (both clamped to the image),
// counted over rows r0..r1-1 (the rest stay 0).
std::vector<int> row_counts(const RgbImage& page, int c0, int c1, int t, int r0, int r1) {
  std::vector<int> counts(page.rows, 0);
  for (int y = std::max(0, r0); y < std::min(page.rows, r1); ++y) {
    const std::uint8_t* p = page.ptr<std::uint8_t>(y) + 3 * static_cast<std::ptrdiff_t>(c0);
    int n = 0;
    for (int x = c0; x < c1; ++x, p += 3) n += is_ink(p, t);
    counts[y] = n;
  }
  return counts;
}

// Walks from `start` towards `stop` (exclusive) one index at a time; an index
// whose count is at most `max_ink` is white. When `needed` white indices in a
// row are found, returns the middle of that gap (the index that completes it,
// moved back by half the gap); otherwise `start`. Indices outside 0..size-1
// are never read.
long long walk_to_gap(const std::vector<int>& counts, long long start, long long stop, int step, int needed,
                      int max_ink) {
  const long long size = static_cast<long long>(counts.size());
  int run = 0;
  for (long long i = start; step < 0 ? i > stop : i < stop; i += step) {
    if (i < 0 || i >= size) continue;
    if (counts[static_cast<std::size_t>(i)] <= max_ink) {
      if (++run >= needed) return i - step * (needed / 2);
    } else {
      run = 0;
    }
  }
  return start;
}

// 85th percentile (linear interpolation) of the grey values in a region.
double grey_percentile_85(const RgbImage& region) {
  GrayImage g = rgb_to_gray(region);
  std::array<long long, 256> hist{};
  for (int y = 0; y < g.rows; ++y) {
    const std::uint8_t* p = g.ptr<std::uint8_t>(y);
    for (int x = 0; x < g.cols; ++x) ++hist[p[x]];
  }
  const long long n = static_cast<long long>(g.rows) * g.cols;
  const double pos = 0.85 * static_cast<double>(n - 1);
  const long long lo = static_cast<long long>(std::floor(pos));
  const double frac = pos - static_cast<double>(lo);
  // The values at sorted ranks lo and lo + 1.
  auto value_at = [&](long long rank) {
    long long seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += hist[v];
      if (seen > rank) return v;
    }
    return 255;
  };
  const int a = value_at(lo);
  const int b = lo + 1 < n ? value_at(lo + 1) : a;
  return a + frac * (b - a);
}

// Ink per line over a cross range of the speck-free ink, counted as the
// lines are asked for.
class LineProfile {
 public:
  LineProfile(InkPieces& ink, bool rows, Span cross) : ink_(ink), rows_(rows) {
    const int n = rows ? ink.height() : ink.width(), cmax = rows ? ink.width() : ink.height();
    cross_ = {std::clamp(cross.lo, 0, cmax), std::clamp(cross.hi, 0, cmax)};
    counts_.assign(static_cast<std::size_t>(n), -1);
  }
  std::size_t size() const { return counts_.size(); }
  int operator[](std::size_t line) {
    int& c = counts_[line];
    if (c < 0) {
      const int l = static_cast<int>(line);
      ink_.cover_lines(rows_, {l, l + 1}, cross_);
      c = 0;
      if (rows_) {
        for (int x = cross_.lo; x < cross_.hi; ++x) c += ink_.mask(x, l);
      } else {
        for (int y = cross_.lo; y < cross_.hi; ++y) c += ink_.mask(l, y);
      }
    }
    return c;
  }

 private:
  InkPieces& ink_;
  bool rows_;
  Span cross_;
  std::vector<int> counts_;
};

// Ink at (line, cross) of the speck-free mask: rows when `rows`, else
// columns. The pixel must be covered.
std::uint8_t ink_at(const InkPieces& ink, bool rows, int line, int cross) {
  return rows ? ink.mask(cross, line) : ink.mask(line, cross);
}
int label_at(const InkPieces& ink, bool rows, int line, int cross) {
  return rows ? ink.label(cross, line) : ink.label(line, cross);
}
// A piece's reach along the lines and across them.
Span along(const InkPiece& p, bool rows) { return rows ? Span{p.y, p.y + p.h} : Span{p.x, p.x + p.w}; }
Span across(const InkPiece& p, bool rows) { return rows ? Span{p.x, p.x + p.w} : Span{p.y, p.y + p.h}; }

Span clamp_cross(const InkPieces& ink, bool rows, Span cross) {
  const int cmax = rows ? ink.width() : ink.height();
  return {std::clamp(cross.lo, 0, cmax), std::clamp(cross.hi, 0, cmax)};
}

// Which positions across `cross` hold ink of lines [a, b), counting only
// the pieces that lie within those lines, give or take `slack` (a glyph
// taller than the rest of its line is part of it; a column rule or a frame
// edge that runs on past them is not).
std::vector<std::uint8_t> presence(InkPieces& ink, bool rows, Span lines, Span cross, int slack) {
  std::vector<std::uint8_t> has(static_cast<std::size_t>(std::max(0, cross.hi - cross.lo)), 0);
  ink.cover_lines(rows, lines, cross);
  for (int l = lines.lo; l < lines.hi; ++l)
    for (int c = cross.lo; c < cross.hi; ++c) {
      if (!ink_at(ink, rows, l, c)) continue;
      const Span a = along(ink.piece(label_at(ink, rows, l, c)), rows);
      if (a.lo >= lines.lo - slack && a.hi <= lines.hi + slack) has[static_cast<std::size_t>(c - cross.lo)] = 1;
    }
  return has;
}

// The reach across of the ink of lines [a, b) that is one with the part
// over `ref`: from there out, over gaps no wider than `max_gap` (the space
// between words), so that ink further off (the next column) is not part of
// it. When none lies over `ref`, all of it.
Span line_extent(InkPieces& ink, bool rows, Span lines, Span cross, Span ref, int max_gap, int slack) {
  cross = clamp_cross(ink, rows, cross);
  const std::vector<std::uint8_t> has = presence(ink, rows, lines, cross, slack);
  int lo = -1, hi = -1, all_lo = -1, all_hi = -1;
  for (int c = cross.lo; c < cross.hi; ++c) {
    if (!has[static_cast<std::size_t>(c - cross.lo)]) continue;
    if (all_lo < 0) all_lo = c;
    all_hi = c + 1;
    if (c >= ref.lo && c < ref.hi) {
      if (lo < 0) lo = c;
      hi = c + 1;
    }
  }
  if (all_lo < 0) return {};
  if (lo < 0) return {all_lo, all_hi};
  for (int c = lo - 1, gap = 0; c >= cross.lo && gap <= max_gap; --c) {
    if (has[static_cast<std::size_t>(c - cross.lo)]) {
      lo = c;
      gap = 0;
    } else {
      ++gap;
    }
  }
  for (int c = hi, gap = 0; c < cross.hi && gap <= max_gap; ++c) {
    if (has[static_cast<std::size_t>(c - cross.lo)]) {
      hi = c + 1;
      gap = 0;
    } else {
      ++gap;
    }
  }
  return {lo, hi};
}

// Whether any piece with ink in lines [a, b) across `cross` satisfies
// `test` (called with the piece once for each of its inked positions there).
template <typename Test>
bool any_piece_in(InkPieces& ink, bool rows, Span lines, Span cross, Test test) {
  cross = clamp_cross(ink, rows, cross);
  ink.cover_lines(rows, lines, cross);
  for (int l = lines.lo; l < lines.hi; ++l)
    for (int c = cross.lo; c < cross.hi; ++c)
      if (ink_at(ink, rows, l, c) && test(ink.piece(label_at(ink, rows, l, c)))) return true;
  return false;
}

// Whether a piece with ink in lines [a, b) across `cross` runs on past
// the run's outer end (dir -1: below a, dir +1: at b or beyond) by more than
// `by` lines: the near edge of something larger further out, such as a
// neighbour's table (a glyph that merely touches a speck or a stroke of its
// own just outside the band is no such thing).
bool reaches_past(InkPieces& ink, bool rows, Span lines, Span cross, int dir, int by) {
  return any_piece_in(ink, rows, lines, cross, [&](const auto& piece) {
    const Span a = along(piece, rows);
    return dir < 0 ? a.lo < lines.lo - by : a.hi > lines.hi + by;
  });
}

// Whether a piece with ink in lines [a, b) across `cross` reaches back
// alongside the figure, past its near edge (`fig`, along the lines) by more
// than `by`: the far side of a frame around the figure and more (a passage,
// a page box), not a stroke of the figure, which would be one of its own.
bool reaches_inward(InkPieces& ink, bool rows, Span lines, Span cross, int dir, Span fig, int by) {
  return any_piece_in(ink, rows, lines, cross, [&](const auto& piece) {
    const Span a = along(piece, rows);
    return dir < 0 ? a.hi > fig.lo + by : a.lo < fig.hi - by;
  });
}

// Whether a piece with ink in lines [a, b) across `cross` reaches past
// `ref` by more than `tol` across: a frame edge or rule longer than the
// figure.
bool spans_past(InkPieces& ink, bool rows, Span lines, Span cross, Span ref, int tol) {
  return any_piece_in(ink, rows, lines, cross, [&](const auto& piece) {
    const Span a = across(piece, rows);
    return a.lo < ref.lo - tol || a.hi > ref.hi + tol;
  });
}

// Share of the positions across [e) that hold ink of lines [a, b): a line
// of text fills most of its length, a row of labels little of it.
double coverage(InkPieces& ink, bool rows, Span lines, Span e, int slack) {
  if (e.empty()) return 0.0;
  const std::vector<std::uint8_t> has = presence(ink, rows, lines, e, slack);
  int filled = 0;
  for (std::uint8_t h : has) filled += h;
  return static_cast<double>(filled) / (e.hi - e.lo);
}

// Whether every piece with ink in lines [a, b) across `cross` lies within
// those lines (give or take `slack`, for a glyph whose ends the lines were
// not measured over) and within `cross` (or `out` past it): a label stands
// free, a slice of a text block or of a drawing does not.
bool stands_free(InkPieces& ink, bool rows, Span lines, Span cross, int slack = 0, int out = 0) {
  const Span c = clamp_cross(ink, rows, cross);
  ink.cover_lines(rows, lines, c);
  bool any = false;
  for (int l = lines.lo; l < lines.hi; ++l)
    for (int k = c.lo; k < c.hi; ++k) {
      if (!ink_at(ink, rows, l, k)) continue;
      const InkPiece& p = ink.piece(label_at(ink, rows, l, k));
      const Span a = along(p, rows), x = across(p, rows);
      if (a.lo < lines.lo - slack || a.hi > lines.hi + slack) return false;
      if (x.lo < cross.lo - out || x.hi > cross.hi + out) return false;
      any = true;
    }
  return any;
}

// The figure's own strokes: pieces larger than a glyph that lie mostly in the
// rough box and do not reach far beyond it (a frame around text, a scanner
// border or the page's rules are no part of it). Their box, or an empty one.
struct Core {
  Span x, y;
  bool found = false;
};

Core figure_core(InkPieces& ink, Span bx, Span by, int big_min) {
  Core core;
  if (bx.empty() || by.empty()) return core;
  const int reach_x = (bx.hi - bx.lo) / 2, reach_y = (by.hi - by.lo) / 2;
  // Every piece judged here lies within the box widened by its reach.
  ink.cover(bx.lo - reach_x, by.lo - reach_y, bx.hi + reach_x, by.hi + reach_y);
  const int n = ink.count();
  std::vector<long long> inside(static_cast<std::size_t>(n), 0);
  const cv::Rect& win = ink.window();
  for (int y = by.lo; y < by.hi; ++y) {
    const int* lab = ink.labels_row(y) + (bx.lo - win.x);
    for (int x = 0; x < bx.hi - bx.lo; ++x) ++inside[lab[x]];
  }
  // Ink over rectangles, to see what else a piece encloses: the pieces
  // judged lie within the box widened by their reach.
  const cv::Rect area = cv::Rect(bx.lo - reach_x, by.lo - reach_y, bx.hi - bx.lo + 2 * reach_x,
                                 by.hi - by.lo + 2 * reach_y) & win;
  cv::Mat sums;
  cv::integral(ink.window_mask()(area - win.tl()), sums, CV_32S);
  auto ink_in = [&](int x0, int y0, int x1, int y1) -> long long {
    x0 = std::clamp(x0 - area.x, 0, area.width), x1 = std::clamp(x1 - area.x, 0, area.width);
    y0 = std::clamp(y0 - area.y, 0, area.height), y1 = std::clamp(y1 - area.y, 0, area.height);
    if (x1 <= x0 || y1 <= y0) return 0;
    return static_cast<long long>(sums.at<int>(y1, x1)) - sums.at<int>(y0, x1) - sums.at<int>(y1, x0) +
           sums.at<int>(y0, x0);
  };
  for (int l = 1; l < n; ++l) {
    const InkPiece& p = ink.piece(l);
    const int x = p.x, y = p.y, w = p.w, h = p.h;
    const long long area = p.area;
    if (h <= big_min && (w <= big_min || h <= big_min * 2 / 3)) continue;  // a glyph or a word
    // Mostly in the box, or (a frame, which is hollow) mostly covered by it.
    const double cover_w = std::min(x + w, bx.hi) - std::max(x, bx.lo);
    const double cover_h = std::min(y + h, by.hi) - std::max(y, by.lo);
    const bool covered = cover_w > 0 && cover_h > 0 && cover_w * cover_h >= 0.55 * w * static_cast<double>(h);
    // A piece the box only reaches into (a neighbour's table whose bottom
    // rule it holds) is not the figure's, however much of its ink that is.
    const bool centred = cover_w >= 0.25 * w && cover_h >= 0.25 * h;
    if ((inside[l] < 0.3 * area || !centred) && !covered) continue;
    if (x < bx.lo - reach_x || x + w > bx.hi + reach_x || y < by.lo - reach_y || y + h > by.hi + reach_y) continue;
    // A frame around the figure and its neighbours (a passage, a table)
    // encloses more ink outside the box than the figure has inside it.
    const long long in_box = ink_in(std::max(x, bx.lo), std::max(y, by.lo), std::min(x + w, bx.hi), std::min(y + h, by.hi));
    const long long others_out = ink_in(x, y, x + w, y + h) - in_box - (area - inside[l]);
    if (others_out > in_box / 2) continue;
    core.x = unite(core.x, {x, x + w});
    core.y = unite(core.y, {y, y + h});
    core.found = true;
  }
  return core;
}

// What tells the figure's own labels from foreign text along one side.
struct SideRules {
  bool rows = true;     // the side is the top or bottom (lines are rows)
  int dir = -1;         // -1: outward is towards index 0, +1: away from it
  int seed_edge = 0;    // the rough box's edge on this side (first or one-past-last line)
  Span ref;             // the figure's extent across the lines (core and rough box)
  Span fig;             // the figure's extent along the lines
  Span cross_window;    // where a line's ink is looked for across
  int tol = 0;          // how far past ref a label's pieces may reach
  int reach = 0;        // how far past ref a line of labels may reach (one at a corner sticks out)
  int line_max = 0;     // thickest run a label may be
  int label_gap = 0;    // widest gap a label may stand beyond
  int sep_gap = 2;      // narrowest gap that parts foreign ink from the figure
  int needed = 4;       // the walk's gap, for an edge moved past a label
  int word_gap = 24;    // widest gap within a line of text
  int merge_gap = 0;    // widest gap within one run (between glyphs of a block)
  int inner_band = 0;   // how far inside the rough box runs are still judged
  int hug_gap = 0;      // widest gap a caption or legend line stands from its figure
};

// How a run of ink lines [a, b) (index order) beside the figure reads.
enum class RunKind {
  kOwn,       // nothing says it is not the figure's
  kText,      // a line of text: long and dense, unlike a row of labels
  kForeign,   // surely something else
};

// Above or below the figure, a piece that runs on past the run's outer end
// or across past the figure, a line wider than the figure, or a block taller
// than a line of labels standing outside the rough box (another figure or
// table) is foreign, and a long dense line is text; beside it, a text block
// or rule taller than the figure, or a wide block standing mostly outside the
// rough box, is foreign.
RunKind run_kind(InkPieces& ink, const SideRules& r, Span run, Span band) {
  if (reaches_inward(ink, r.rows, run, band, r.dir, r.fig, r.tol)) return RunKind::kForeign;
  if (reaches_past(ink, r.rows, run, band, r.dir, r.tol)) return RunKind::kForeign;
  if (spans_past(ink, r.rows, run, band, r.ref, r.reach)) return RunKind::kForeign;
  const Span e = line_extent(ink, r.rows, run, r.cross_window, r.ref, r.word_gap, r.tol);
  if (e.empty()) return RunKind::kOwn;
  const bool beyond = e.lo < r.ref.lo - r.reach || e.hi > r.ref.hi + r.reach;
  const double centre = 0.5 * (run.lo + run.hi);
  const bool outside = r.dir < 0 ? centre < r.seed_edge : centre >= r.seed_edge;
  if (r.rows) {
    if (beyond || (outside && run.hi - run.lo > r.line_max)) return RunKind::kForeign;
    const bool long_line = e.hi - e.lo >= 0.5 * (r.ref.hi - r.ref.lo);
    return long_line && run.hi - run.lo <= r.line_max && coverage(ink, true, run, e, r.tol) >= 0.55 ? RunKind::kText
                                                                                             : RunKind::kOwn;
  }
  return outside && (beyond || run.hi - run.lo > r.line_max) ? RunKind::kForeign : RunKind::kOwn;
}

// The reach across of a run of rows that is a dense line of glyphs (a line
// of text, however short, unlike a row of labels spread across the figure);
// empty when it is none.
Span dense_line(InkPieces& ink, const SideRules& r, Span run) {
  if (!r.rows || run.hi - run.lo > r.line_max) return {};
  const Span e = line_extent(ink, r.rows, run, r.cross_window, r.ref, r.word_gap, r.tol);
  if (e.hi - e.lo < 2 * r.word_gap || coverage(ink, true, run, e, r.tol) < 0.55) return {};
  return e;
}

// Whether a run of rows is a short line set flush with the figure's right
// side, as a unit line over or under a table is.
bool flush_right(InkPieces& ink, const SideRules& r, Span run) {
  if (!r.rows) return false;
  const Span e = line_extent(ink, r.rows, run, r.cross_window, r.ref, r.word_gap, r.tol);
  return !e.empty() && std::abs(e.hi - r.ref.hi) <= r.reach && 2 * e.lo > r.ref.lo + r.ref.hi;
}

// Beside the figure, a run of glyphs standing within a few pixels of its
// strokes and within its rows: the numbers and the title of an axis, which
// may be as wide as a block of text.
bool axis_labels(InkPieces& ink, const SideRules& r, Span run, Span band, long long gap) {
  if (r.rows || gap > r.tol / 2) return false;
  const Span rows = clamp_cross(ink, r.rows, band);
  ink.cover_lines(r.rows, run, rows);
  bool any = false;
  for (int y = rows.lo; y < rows.hi; ++y)
    for (int x = run.lo; x < run.hi; ++x) {
      if (!ink.mask(x, y)) continue;
      const InkPiece& p = ink.piece(ink.label(x, y));
      if (p.w > r.line_max / 2 || p.h > r.line_max / 2) return false;
      if (p.y < r.ref.lo - r.reach || p.y + p.h > r.ref.hi + r.reach) return false;
      any = true;
    }
  return any;
}

// A run beyond the walk's edge that is the figure's label: thin, close to the
// figure, standing free within the figure's extent.
bool is_label(InkPieces& ink, const SideRules& r, Span run, int gap) {
  if (gap > r.label_gap || run.hi - run.lo > r.line_max) return false;
  // A label at a corner sticks out of the figure's side; a line of text that
  // does (the number of a question hanging before its first words) is none.
  const int slack = std::max(2, r.tol / 4);
  const Span free_across{r.ref.lo - r.tol, r.ref.hi + r.tol};
  if (!stands_free(ink, r.rows, run, free_across, slack) &&
      !(stands_free(ink, r.rows, run, free_across, slack, r.reach - r.tol) && dense_line(ink, r, run).empty()))
    return false;
  // A line that runs on past the figure (over gaps of a word's space) is text.
  const Span e = line_extent(ink, r.rows, run, r.cross_window, r.ref, r.word_gap, r.tol);
  return e.lo >= r.ref.lo - r.reach && e.hi <= r.ref.hi + r.reach;
}

// Settles one edge. `core_edge` is the figure's boundary on this side (its
// first line for dir -1, one past its last for dir +1) and `walk_edge` the
// walk's edge, both as boundaries (dir -1: the first kept line; dir +1: one
// past the last kept line), with the walk's edge at or beyond the figure's.
// Going out from the figure over the runs of ink of `strict`: a foreign run
// before the walk's edge brings the edge back to the middle of the gap before
// it; a label just beyond it takes the edge past the label.
long long settle_edge(InkPieces& ink, const SideRules& r, LineProfile& strict, Span band,
                      long long core_edge, long long walk_edge) {
  const long long n = static_cast<long long>(strict.size());
  const long long k_walk = r.dir < 0 ? core_edge - walk_edge : walk_edge - core_edge;
  const long long avail = r.dir < 0 ? core_edge : n - core_edge;
  const long long k_end = std::min(avail, std::max<long long>(k_walk, 0) + r.label_gap + 2LL * r.line_max);
  // Line at distance k outside the figure.
  auto line_at = [&](long long k) { return r.dir < 0 ? core_edge - 1 - k : core_edge + k; };
  auto boundary_at = [&](long long k) { return r.dir < 0 ? core_edge - k : core_edge + k; };
  auto blank = [&](long long k) { return strict[static_cast<std::size_t>(line_at(k))] == 0; };

  // The runs of ink going out, each with the ink beyond gaps no wider than
  // merge_gap (the spaces between the glyphs of a text block); one more is
  // looked at past the reach, to see what stands beyond the last.
  struct Run {
    long long s, f;
  };
  std::vector<Run> runs;
  const long long k_peek = std::min(avail, k_end + r.label_gap + r.line_max);
  for (long long k = 0; k < k_peek;) {
    while (k < k_peek && blank(k)) ++k;
    if (k >= k_peek || (k >= k_end && !runs.empty() && runs.back().s >= k_end)) break;
    const long long s = k;
    long long f = k;
    while (k < k_peek) {
      while (k < k_peek && !blank(k)) ++k;
      f = k;
      long long g = k;
      while (g < k_peek && blank(g) && g - f <= r.merge_gap) ++g;
      if (g >= k_peek || blank(g)) break;
      k = g;
    }
    k = f;
    runs.push_back({s, f});
  }

  auto span_of = [&](const Run& u) {
    const long long a = std::min(line_at(u.s), line_at(u.f - 1)), b = std::max(line_at(u.s), line_at(u.f - 1)) + 1;
    return Span{static_cast<int>(a), static_cast<int>(b)};
  };
  long long cur = 0;  // distance of the outer end of the ink kept so far
  long long next_start = -1;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const long long s = runs[i].s, f = runs[i].f;
    if (s >= k_end) {
      next_start = s;
      break;
    }
    const long long a = std::min(line_at(s), line_at(f - 1)), b = std::max(line_at(s), line_at(f - 1)) + 1;
    const Span run{static_cast<int>(a), static_cast<int>(b)};
    const long long gap = s - cur;
    // A label stands clearly closer to the figure than to whatever lies
    // beyond it (the last line of a passage stands as close to the line
    // before, lines of text a pixel or two either way).
    const bool closer = i + 1 >= runs.size() || runs[i + 1].s - f > gap + std::max<long long>(2, gap / 4);
    // Two dense lines of a like height starting in one column, as far apart
    // as this one is from the figure, are a paragraph beside it (the items of
    // a list), not its caption.
    auto paragraph = [&] {
      if (i + 1 >= runs.size()) return false;
      const long long next_gap = runs[i + 1].s - f, h = f - s, h2 = runs[i + 1].f - runs[i + 1].s;
      if (std::llabs(next_gap - gap) > std::max<long long>(3, gap / 3) || std::llabs(h2 - h) > std::max<long long>(3, h / 3))
        return false;
      const Span a = dense_line(ink, r, run);
      if (a.empty()) return false;
      const Span b = dense_line(ink, r, span_of(runs[i + 1]));
      return !b.empty() && std::abs(a.lo - b.lo) <= r.word_gap;
    };
    if (s < k_walk) {
      // What reaches out of the rough box, or into its outer margin, is
      // judged; further inside, the box is taken at its word.
      const bool judged = r.dir < 0 ? run.lo < r.seed_edge + r.inner_band : run.hi > r.seed_edge - r.inner_band;
      if (judged && gap >= r.sep_gap) {
        const RunKind kind = axis_labels(ink, r, run, band, gap) ? RunKind::kOwn : run_kind(ink, r, run, band);
        // A caption, legend or unit line hugs its figure: closer to it than
        // to anything beyond, within a glyph's height.
        const bool hugs = closer && gap <= r.hug_gap;
        // The last short line of a passage stands as close to the line of
        // text before it as to the figure; a row of labels under another is
        // no such line, nor a unit line set flush with the figure's right side.
        const bool passage_end =
            !closer && f - s <= r.line_max && i + 1 < runs.size() &&
            stands_free(ink, r.rows, run, {r.ref.lo - r.tol, r.ref.hi + r.tol}) && !flush_right(ink, r, run) &&
            run_kind(ink, r, span_of(runs[i + 1]), band) != RunKind::kOwn;
        if (kind == RunKind::kForeign || (kind == RunKind::kText && !hugs) || passage_end || paragraph())
          return boundary_at(cur + gap / 2);
      }
      cur = f;
      continue;
    }
    if (closer && is_label(ink, r, run, static_cast<int>(gap)) && !paragraph()) {
      cur = f;
      continue;
    }
    next_start = s;
    break;
  }
  if (cur <= k_walk) {
    // The walk found no gap of its own (the edge is the rough box's) and
    // stops just short of ink that is not the figure's: the edge goes back
    // to the middle of the white gap before that ink.
    if (next_start >= 0 && k_walk > cur && next_start >= k_walk && 2 * (next_start - k_walk) < r.needed)
      return boundary_at(cur + (next_start - cur) / 2);
    return walk_edge;
  }
  // Past a label (or a run the walk's edge cut): into the gap beyond it.
  const long long room = next_start >= 0 ? (next_start - cur) / 2 : r.needed / 2;
  return boundary_at(cur + std::min<long long>(room, r.needed / 2));
}

// The side margin reaches out by pad_x, but no further than the middle of
// the white gap the edge stands in, when there is ink beyond that gap.
long long side_margin(LineProfile& strict, long long edge, int dir, int pad_x) {
  const long long n = static_cast<long long>(strict.size());
  const long long out = dir < 0 ? edge - 1 : edge;  // the first column outside the crop
  const long long in = out - dir;                   // the last column inside it
  const long long padded = edge + dir * static_cast<long long>(pad_x);
  auto blank = [&](long long i) { return i >= 0 && i < n && strict[static_cast<std::size_t>(i)] == 0; };
  if (out < 0 || out >= n) return padded;
  if (!blank(out) && !blank(in)) {
    // The edge stands in a stroke (the figure's frame). Past it, the margin
    // stops at the middle of the gap before whatever stands beyond, as it
    // does from a gap; in a wider block of ink, the margin as ever.
    long long s = out;
    while (!blank(s) && std::llabs(s - out) < std::max(3, pad_x / 4)) s += dir;
    if (!blank(s)) return padded;
    long long g = s;
    while (std::llabs(g - s) <= 2LL * pad_x) {
      const long long nx = g + dir;
      if (nx < 0 || nx >= n) return padded;  // white to the image edge
      if (!blank(nx)) break;
      g = nx;
    }
    if (std::llabs(g - s) > 2LL * pad_x) return padded;
    const long long middle = (g + s + 1) / 2;
    return dir < 0 ? std::min(edge, std::max(padded, middle)) : std::max(edge, std::min(padded, middle));
  }
  // The gap the edge stands in: its far end g (ink right beyond it) and its
  // near end inside the crop.
  long long g = blank(out) ? out : in;
  if (blank(out)) {
    while (std::llabs(g - out) <= 2LL * pad_x) {
      const long long nx = g + dir;
      if (nx < 0 || nx >= n) return padded;  // white to the image edge
      if (!blank(nx)) break;
      g = nx;
    }
    if (std::llabs(g - out) > 2LL * pad_x) return padded;
  }
  long long inner = g;
  while (blank(inner - dir)) inner -= dir;
  // Boundary at the middle of lines inner..g.
  const long long middle = (g + inner + 1) / 2;
  return dir < 0 ? std::min(edge, std::max(padded, middle)) : std::max(edge, std::min(padded, middle));
}

// The top (dir -1) or bottom (dir +1) edge, over the crop's columns, may cut
// through pieces of ink that stand apart from the figure beside its columns,
// where the walk did not look: the first glyphs of a line of text under the
// labels a side took in. Such an edge moves back into the white rows before
// those pieces, when nothing else stands between them and the edge.
long long clear_cut_pieces(InkPieces& ink, int dir, long long edge, Span cols, Span fig, int line_max, int needed) {
  const int H = ink.height();
  const long long row_in = dir > 0 ? edge - 1 : edge;
  if (cols.empty() || row_in < 0 || row_in >= H || (dir > 0 ? edge >= H : edge <= 0)) return edge;
  const int e = static_cast<int>(edge);
  const int r0 = std::max(0, dir > 0 ? e - line_max - needed - 1 : e);
  const int r1 = std::min(H, dir > 0 ? e : e + line_max + needed + 1);
  ink.cover(cols.lo, r0, cols.hi, r1);
  auto crosses = [&](const InkPiece& p) { return dir > 0 ? p.y + p.h > e : p.y < e; };
  int t = e;  // the near end of the pieces cut
  bool any = false;
  const int l = static_cast<int>(row_in);
  for (int x = cols.lo; x < cols.hi; ++x) {
    if (!ink.mask(x, l)) continue;
    const InkPiece& p = ink.piece(ink.label(x, l));
    if (!crosses(p)) continue;
    // Part of the figure, or something taller than a line: left as it is.
    if ((dir > 0 ? p.y < fig.hi : p.y + p.h > fig.lo) || p.h > line_max) return edge;
    t = dir > 0 ? std::min(t, p.y) : std::max(t, p.y + p.h);
    any = true;
  }
  if (!any) return edge;
  // Nothing but those pieces between their near end and the edge.
  for (int y = dir > 0 ? t : e; y < (dir > 0 ? e : t); ++y)
    for (int x = cols.lo; x < cols.hi; ++x)
      if (ink.mask(x, y) && !crosses(ink.piece(ink.label(x, y)))) return edge;
  // The white rows before them, towards the figure.
  int white = 0;
  for (int y = dir > 0 ? t - 1 : t; white < needed && y >= r0 && y < r1; y -= dir, ++white) {
    bool blank = true;
    for (int x = cols.lo; x < cols.hi && blank; ++x) blank = !ink.mask(x, y);
    if (!blank) break;
  }
  if (white == 0) return edge;
  return dir > 0 ? t - (white + 1) / 2 : t + (white + 1) / 2;
}

}  // namespace

WhiteGapTrace trace_white_gap_box(const RgbImage& page, const Box2d& box_2d, bool is_scanned_noisy) {
  const int W = page.cols, H = page.rows;
  // Product first, then the division, then truncation.
  const long long y0 = trunc_to_ll(box_2d[0] * H / 1000.0);
  const long long x0 = trunc_to_ll(box_2d[1] * W / 1000.0);
  const long long y1 = trunc_to_ll(box_2d[2] * H / 1000.0);
  const long long x1 = trunc_to_ll(box_2d[3] * W / 1000.0);
  if (x0 >= W || y0 >= H) {
    throw EngineError("box_2d starts outside the page image (seed column " + std::to_string(x0) + " of " +
                      std::to_string(W) + ", seed row " + std::to_string(y0) + " of " + std::to_string(H) + ")");
  }

  WhiteGapTrace t;
  constexpr int kFar = 2000000000;
  t.seeds = {clamp_int(x0, -kFar, kFar), clamp_int(y0, -kFar, kFar), clamp_int(x1, -kFar, kFar),
             clamp_int(y1, -kFar, kFar)};
  WhiteGapParams& p = t.params;
  if (is_scanned_noisy) {
    const int r0 = clamp_int(y0 - 20, 0, H), r1 = clamp_int(y1 + 20, 0, H);
    const int c0 = clamp_int(x0 - 20, 0, W), c1 = clamp_int(x1 + 20, 0, W);
    const double p85 =
        (r1 > r0 && c1 > c0) ? grey_percentile_85(page(cv::Range(r0, r1), cv::Range(c0, c1))) : 200.0;
    p.bg_thresh = std::max(160, static_cast<int>(p85 - 25));
    p.gap_needed_x = std::max(14, share(0.012, W));
    p.gap_needed_y = 4;
    p.max_ink_col = std::max<long long>(2, share(0.008, y1 - y0));
    p.trim_thresh = p.bg_thresh;
  }

  // The walks' reach on each side.
  const long long stop_left = std::max<long long>(0, x0 - share(0.12, W));
  const long long stop_right = std::min<long long>(W, x1 + share(0.15, W));
  const long long stop_top = std::max<long long>(0, y0 - share(0.05, H));
  const long long stop_bottom = std::min<long long>(H, y1 + share(0.05, H));

  // The side walks over the box's rows widened by 3 % give the width that
  // sets how much ink a white row may hold.
  {
    const std::vector<int> cols = column_counts(page, clamp_int(y0 - share(0.03, H), 0, H),
                                                clamp_int(y1 + share(0.03, H), 0, H), p.bg_thresh);
    const long long left = walk_to_gap(cols, x0, stop_left, -1, p.gap_needed_x, p.max_ink_col);
    const long long right = walk_to_gap(cols, x1, stop_right, +1, p.gap_needed_x, p.max_ink_col);
    if (is_scanned_noisy) p.max_ink_row = std::max<long long>(3, share(0.02, right - left));
  }

  const int glyph = std::max(12, share(0.012, H));  // tallest glyph of a text line
  const Span seed_x{clamp_int(x0, 0, W), clamp_int(x1, 0, W)};
  const Span seed_y{clamp_int(y0, 0, H), clamp_int(y1, 0, H)};
  const int pad_x = std::max(18, share(0.015, W));
  // The speck-free ink, labelled where the edges can go: the walks' reach,
  // what the settling looks at beyond it and across, and the side margin.
  // Whatever is read beyond that is labelled when it is asked for.
  InkPieces ink(page, p.bg_thresh, is_scanned_noisy ? 8 : 4);
  {
    const int reach_x = (seed_x.hi - seed_x.lo) / 2, reach_y = (seed_y.hi - seed_y.lo) / 2;
    const int gx = 2 * std::max(2, share(0.012, H)) + 3 * (2 * glyph + glyph / 2) + 2 * pad_x + 8;
    const int gy = 2 * std::max(2, share(0.012, H)) + 3 * (glyph + glyph / 2) + glyph / 2 + 8 + share(0.05, H);
    ink.cover(std::min(seed_x.lo - reach_x, seed_x.lo - share(0.12, W) - gx),
              std::min(seed_y.lo - reach_y, seed_y.lo - share(0.05, H) - gy),
              std::max(seed_x.hi + reach_x, seed_x.hi + share(0.15, W) + gx),
              std::max(seed_y.hi + reach_y, seed_y.hi + share(0.05, H) + gy));
  }
  const Core core = figure_core(ink, seed_x, seed_y, glyph + glyph / 2);
  // A rough box is loose by a few hundredths of its size: what stands in
  // that margin is judged as what stands outside. A box over most of the page
  // asks for all of it.
  const bool page_box = static_cast<double>(seed_x.hi - seed_x.lo) * (seed_y.hi - seed_y.lo) > 0.5 * W * H;
  auto judged_margin = [&](Span seed) { return page_box ? 0 : share(0.15, seed.hi - seed.lo); };

  // Top and bottom first, over the columns of the figure (or of the box).
  Span band_x = core.found ? core.x : seed_x;
  if (band_x.empty()) band_x = {0, W};
  const int band_c0 = clamp_int(band_x.lo - 5, 0, W);
  const int band_c1 = std::max(band_c0, clamp_int(band_x.hi + 5, 0, W));
  // Only the rows the walks can reach are counted.
  const std::vector<int> rows = row_counts(
      page, band_c0, band_c1, p.bg_thresh,
      clamp_int(std::min({stop_top, y1, core.found ? core.y.lo - 1LL - share(0.05, H) : stop_top}), 0, H),
      clamp_int(std::max({stop_bottom, y0 + 1, core.found ? core.y.hi + 0LL + share(0.05, H) : stop_bottom}), 0, H));
  long long top = walk_to_gap(rows, y0, stop_top, -1, p.gap_needed_y, p.max_ink_row);
  long long bottom = walk_to_gap(rows, y1, stop_bottom, +1, p.gap_needed_y, p.max_ink_row);
  // A walk that stopped inside the figure's strokes goes on from their end.
  if (core.found && core.y.lo < top)
    top = walk_to_gap(rows, core.y.lo - 1, std::max(0, core.y.lo - 1 - share(0.05, H)), -1, p.gap_needed_y,
                      p.max_ink_row);
  if (core.found && core.y.hi > bottom)
    bottom = walk_to_gap(rows, core.y.hi, std::min(H, core.y.hi + share(0.05, H)), +1, p.gap_needed_y,
                         p.max_ink_row);

  t.walks.top = clamp_int(top, -kFar, kFar);
  t.walks.bottom = clamp_int(bottom, -kFar, kFar);
  const Span fig_y = core.found ? core.y : seed_y;
  const Span ref_x = core.found ? core.x : seed_x;
  const int label_gap_y = std::max(2, share(0.012, H));
  if (!fig_y.empty() && !ref_x.empty()) {
    LineProfile strict_rows(ink, true, {band_c0, band_c1});
    SideRules r{.rows = true,
                .ref = ref_x,
                .fig = fig_y,
                .cross_window = {ref_x.lo - share(0.12, W), ref_x.hi + share(0.15, W)},
                .tol = glyph / 2,
                .reach = glyph,
                .line_max = glyph + glyph / 2,
                .label_gap = label_gap_y,
                .needed = p.gap_needed_y,
                .word_gap = glyph,
                .inner_band = judged_margin(seed_y),
                .hug_gap = glyph};
    r.dir = -1;
    r.seed_edge = seed_y.lo;
    if (top <= fig_y.lo) top = settle_edge(ink, r, strict_rows, {band_c0, band_c1}, fig_y.lo, top);
    r.dir = +1;
    r.seed_edge = seed_y.hi;
    if (bottom >= fig_y.hi) bottom = settle_edge(ink, r, strict_rows, {band_c0, band_c1}, fig_y.hi, bottom);
  }

  // Then the sides, over the rows kept.
  const int keep_r0 = clamp_int(top, 0, H), keep_r1 = std::max(keep_r0, clamp_int(bottom, 0, H));
  const std::vector<int> cols = column_counts(page, keep_r0, keep_r1, p.bg_thresh);
  long long left = walk_to_gap(cols, x0, stop_left, -1, p.gap_needed_x, p.max_ink_col);
  long long right = walk_to_gap(cols, x1, stop_right, +1, p.gap_needed_x, p.max_ink_col);
  if (core.found && core.x.lo < left)
    left = walk_to_gap(cols, core.x.lo - 1, std::max(0, core.x.lo - 1 - share(0.12, W)), -1, p.gap_needed_x,
                       p.max_ink_col);
  if (core.found && core.x.hi > right)
    right = walk_to_gap(cols, core.x.hi, std::min(W, core.x.hi + share(0.15, W)), +1, p.gap_needed_x,
                        p.max_ink_col);

  t.walks.left = clamp_int(left, -kFar, kFar);
  t.walks.right = clamp_int(right, -kFar, kFar);
  LineProfile strict_cols(ink, false, {keep_r0, keep_r1});
  const Span fig_x = core.found ? core.x : seed_x;
  const Span ref_y = unite(core.found ? core.y : Span{}, Span{keep_r0, keep_r1});
  if (!fig_x.empty() && !ref_y.empty()) {
    SideRules r{.rows = false,
                .ref = ref_y,
                .fig = fig_x,
                .cross_window = {ref_y.lo - share(0.05, H), ref_y.hi + share(0.05, H)},
                .tol = glyph / 2,
                .reach = glyph / 2,
                .line_max = 2 * glyph + glyph / 2,
                .label_gap = std::max(2, share(0.012, H)),
                .needed = p.gap_needed_x,
                .word_gap = glyph,
                // Glyphs and words of a line stand less than a quarter of a
                // glyph apart; text beside a figure's labels stands farther.
                .merge_gap = glyph / 4,
                .inner_band = judged_margin(seed_x),
                .hug_gap = glyph};
    r.dir = -1;
    r.seed_edge = seed_x.lo;
    if (left <= fig_x.lo) left = settle_edge(ink, r, strict_cols, {keep_r0, keep_r1}, fig_x.lo, left);
    r.dir = +1;
    r.seed_edge = seed_x.hi;
    if (right >= fig_x.hi) right = settle_edge(ink, r, strict_cols, {keep_r0, keep_r1}, fig_x.hi, right);
  }

  // Side margin only: captions and pistons are found by the vertical walks.
  left = std::max<long long>(0, side_margin(strict_cols, left, -1, pad_x));
  right = std::min<long long>(W, side_margin(strict_cols, right, +1, pad_x));
  // The sides may have taken in columns beside the figure's: the top and
  // bottom must not cut through what stands there.
  {
    const Span crop_cols{clamp_int(left, 0, W), clamp_int(right, 0, W)};
    const Span fig_rows = core.found ? core.y : seed_y;
    const int line_max = glyph + glyph / 2;
    top = clear_cut_pieces(ink, -1, top, crop_cols, fig_rows, line_max, p.gap_needed_y);
    bottom = clear_cut_pieces(ink, +1, bottom, crop_cols, fig_rows, line_max, p.gap_needed_y);
  }

  if (right - left < 10 || bottom - top < 10) {
    top = std::max<long long>(0, y0 - share(0.02, H));
    bottom = std::min<long long>(H, y1 + share(0.02, H));
    left = std::max<long long>(0, x0 - share(0.02, W));
    right = std::min<long long>(W, x1 + share(0.02, W));
  }

  // A seed above the page leaves top negative: the crop starts at row 0.
  t.crop = {clamp_int(left, 0, W), clamp_int(top, 0, H), clamp_int(right, 0, W), clamp_int(bottom, 0, H)};
  if (t.crop.right <= t.crop.left || t.crop.bottom <= t.crop.top) {
    throw EngineError("box_2d leaves no pixel of the page image");
  }
  return t;
}

}  // namespace ee
