#include "pdf_splitter/text_snap.h"

#include "common/regex.h"
#include "common/text.h"
#include "pdf_splitter/label_classifier.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace ee {
namespace {

// Circled choice numbers ① .. ⑤.
constexpr std::array<std::string_view, 5> kChoiceDigits = {"①", "②", "③", "④", "⑤"};
// Markers of the question stem when they stand below the figure.
constexpr std::array<std::string_view, 6> kStemMarkers = {"①", "②", "<보기>", "보기", "구하시오", "답하시오"};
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

struct NoGoWord {
  PdfRect r;
  std::string t;
  bool stem = false;
};

struct ProtectedWord {
  PdfRect r;
  std::string t;
};

struct Walls {
  double left = 0, top = 0, right = 0, bot = 0;
  bool holds(const PdfRect& r, double tol) const {
    return r.x0 >= left - tol && r.x1 <= right + tol && r.y0 >= top - tol && r.y1 <= bot + tol;
  }
};

// Plain bounding box of every rect, empty ones included.
PdfRect union_of(const std::vector<PdfRect>& rs) {
  PdfRect u = rs.front();
  for (const PdfRect& r : rs) {
    u.x0 = std::min(u.x0, r.x0);
    u.y0 = std::min(u.y0, r.y0);
    u.x1 = std::max(u.x1, r.x1);
    u.y1 = std::max(u.y1, r.y1);
  }
  return u;
}

}  // namespace

PdfRect snap_box2d_to_text_boundaries(const PdfPage& page, const std::vector<double>& box_2d_norm,
                                      double column_x0_pt, double column_x1_pt,
                                      bool is_unified_table_figure, const TextSnapOptions& o) {
  const Box2d box = box2d_from_values(box_2d_norm);
  const double ymin = box[0], xmin = box[1], ymax = box[2], xmax = box[3];
  const double pw = page.width();
  const double ph = page.height();

  // Effective column.
  double col_x0 = std::max(0.0, column_x0_pt);
  double col_x1 = std::min(pw, column_x1_pt);
  if (col_x1 <= col_x0) col_x1 = pw;
  double col_w = std::max(1.0, col_x1 - col_x0);

  // Rough box in points.
  const double gx0 = col_x0 + xmin / 1000.0 * col_w;
  const double gx1 = col_x0 + xmax / 1000.0 * col_w;
  const double gy0 = ymin / 1000.0 * ph;
  const double gy1 = ymax / 1000.0 * ph;

  // A caller without a recorded column passes the whole page: the page is
  // taken as two columns and the half holding the rough box is used.
  if (column_x0_pt == 0.0 && column_x1_pt >= 0.95 * pw) {
    if ((gx0 + gx1) / 2.0 < 0.5 * pw) {
      col_x0 = 0.0;
      col_x1 = 0.495 * pw;
    } else {
      col_x0 = 0.505 * pw;
      col_x1 = pw;
    }
    col_w = col_x1 - col_x0;
  }

  // The page is read once; everything below works on these lists.
  std::vector<PdfRect> drawing_rects;
  {
    const std::vector<Drawing> drawings = page.drawings();
    drawing_rects.reserve(drawings.size());
    for (const Drawing& d : drawings) drawing_rects.push_back(d.rect);
  }
  const std::vector<Word> words = page.words();

  // A table to the left of the figure: its rules set a hard left limit.
  std::optional<double> left_table_x1;
  {
    const double band_y0 = std::max(0.0, gy0 - 30.0);
    const double band_y1 = std::min(ph, gy1 + 30.0);
    std::optional<double> h_max, v_max;
    int h_count = 0;
    for (const PdfRect& r : drawing_rects) {
      if (!(r.x0 >= col_x0 - 5.0 && r.x1 <= gx0 + 10.0 && band_y0 <= r.y1 && r.y0 <= band_y1)) continue;
      if (r.height() <= 3.0 && r.width() >= 20.0) {
        ++h_count;
        h_max = h_max ? std::max(*h_max, r.x1) : r.x1;
      } else if (r.width() <= 3.0 && r.height() >= 12.0) {
        v_max = v_max ? std::max(*v_max, r.x1) : r.x1;
      }
    }
    if (h_max && v_max) {
      left_table_x1 = std::max(*h_max, *v_max);
    } else if (h_count >= 2) {
      left_table_x1 = h_max;
    }
    if (is_unified_table_figure) left_table_x1.reset();
  }
  const double min_hard_x0 = left_table_x1 ? *left_table_x1 + 4.0 : col_x0;

  // Frames: large boxes of the column. The first one around the rough box
  // keeps every wall inside it.
  auto is_large = [&](const PdfRect& r) { return r.width() >= 0.65 * col_w && r.height() >= 30.0; };
  std::optional<PdfRect> container;
  for (const PdfRect& r : drawing_rects) {
    if (!(is_large(r) && r.x0 >= col_x0 - 10.0 && r.x1 <= col_x1 + 10.0)) continue;
    if (r.x0 <= gx0 + 10.0 && r.x1 >= gx1 - 10.0 && r.y0 <= gy0 + 10.0 && r.y1 >= gy1 - 10.0) {
      container = r;
      break;
    }
  }
  std::vector<PdfRect> small_drawings;  // for the flow-chart question-mark test
  for (const PdfRect& r : drawing_rects)
    if (!is_large(r) && r.x0 >= col_x0 - 5.0 && r.x1 <= col_x1 + 5.0) small_drawings.push_back(r);

  std::vector<Word> col_words;
  for (const Word& w : words)
    if (w.x0 >= col_x0 - 5.0 && w.x1 <= col_x1 + 5.0) col_words.push_back(w);

  // Word classification: question text becomes no-go, figure labels protected.
  std::vector<NoGoWord> nogo;
  std::vector<ProtectedWord> protected_words;
  for (const Word& w : col_words) {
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
                                 r.x0 <= col_x0 + o.question_indent_pt &&
                                 (r.y1 <= gy0 + 10.0 || r.y0 >= gy1 - 10.0);
    const bool choice_mark = contains_any(t, kChoiceDigits);
    const bool near = gx0 - o.near_x_pt <= r.x1 && r.x0 <= gx1 + o.near_x_pt && gy0 - o.near_y_pt <= r.y1 &&
                      r.y0 <= gy1 + o.near_y_pt;
    if (question_number || choice_mark) {
      nogo.push_back({r, std::move(t), true});
    } else if (is_protected()) {
      protected_words.push_back({r, std::move(t)});
    } else if (near && utf8_length(t) == 1 && !is_one_of(t, kSentenceEndChars) && !is_one_of(t, kProseSyllables)) {
      protected_words.push_back({r, std::move(t)});
    } else {
      nogo.push_back({r, std::move(t), false});
    }
  }

  Walls walls;

  // Top wall: the lowest question text ending at (or just below) the rough top.
  {
    std::optional<double> top;
    for (const NoGoWord& w : nogo)
      if (w.r.y1 <= gy0 + 8.0 || (w.r.y0 < gy0 && w.r.y1 <= gy0 + 15.0)) top = top ? std::max(*top, w.r.y1) : w.r.y1;
    walls.top = top ? *top + 0.5 : 0.0;
  }

  // Bottom wall: the highest question text below the figure.
  {
    double bot = ph - o.bottom_reserve_pt;
    for (const NoGoWord& w : nogo) {
      const PdfRect& r = w.r;
      if (r.x1 <= gx0 + 8.0 && r.y0 < gy1 - 5.0) continue;  // wholly left of the figure
      const bool stem_word = w.stem || contains_any(w.t, kStemMarkers);
      bool candidate = false;
      if (stem_word) {
        candidate = r.y0 >= gy0 + 15.0;
      } else if (contains(w.t, "?")) {
        if (r.y0 >= gy0 + 15.0) {
          // A question mark inside a flow chart has the chart's boxes below it.
          const double span_x0 = std::max(r.x0 - 30.0, col_x0);
          const double span_x1 = std::min(r.x1 + 30.0, col_x1);
          int below = 0;
          for (const PdfRect& d : small_drawings)
            if (d.y0 >= r.y1 - 1.0 && d.y1 <= gy1 + 10.0 && span_x0 <= d.x1 && d.x0 <= span_x1) ++below;
          const bool chart_node = below >= 2 && r.width() < 0.35 * col_w;
          candidate = !chart_node;
        }
      } else {
        candidate = r.y0 >= gy1 - 8.0;
      }
      if (candidate) bot = std::min(bot, r.y0);
    }
    walls.bot = bot - 1.5;
  }

  // Left wall: the hard limit, pushed right by prose standing left of the figure.
  {
    double left = min_hard_x0;
    bool word_added = false;
    if (!is_unified_table_figure) {
      for (const NoGoWord& w : nogo) {
        const PdfRect& r = w.r;
        const double overlap = std::max(0.0, std::min(r.y1, walls.bot) - std::max(r.y0, walls.top));
        if (overlap < 4.0) continue;
        if (utf8_length(w.t) <= 1 && r.x0 >= gx0 - 25.0) continue;
        if (r.x1 <= gx0 + 2.0 && r.x0 < gx0) {
          left = std::max(left, r.x1);
          word_added = true;
        }
      }
    }
    walls.left = word_added ? left + 2.0 : left;
  }
  walls.right = col_x1;

  if (container) {
    walls.left = std::max(walls.left, container->x0 + 3.0);
    walls.right = std::min(walls.right, container->x1 - 3.0);
    walls.top = std::max(walls.top, container->y0 + 3.0);
    walls.bot = std::min(walls.bot, container->y1 - 3.0);
  }
  const PdfRect roi(walls.left, walls.top, walls.right, walls.bot);

  auto collectable = [&](const PdfRect& r) {
    return r.intersects(roi) && walls.holds(r, 1.5) && r.x1 >= gx0 - 35.0 && r.x0 <= gx1 + 25.0 &&
           r.x0 >= min_hard_x0 - 1.0;
  };

  std::vector<PdfRect> collected;
  for (PdfRect r : drawing_rects) {
    // Hairlines get a 1 pt extent so that they can meet the region.
    if (r.width() <= 0.1) r = PdfRect(r.x0 - 0.5, r.y0, r.x0 + 0.5, r.y1);
    if (r.height() <= 0.1) r = PdfRect(r.x0, r.y0 - 0.5, r.x1, r.y0 + 0.5);
    if (r.height() >= 0.4 * ph && r.width() <= 3.0) continue;         // column divider
    if (r.width() >= 0.95 * col_w && r.height() <= 2.5) continue;     // column-wide rule
    if (r.width() >= 0.95 * col_w && r.height() >= 120.0) continue;   // column-wide frame
    if (collectable(r)) collected.push_back(r);
  }
  try {
    for (const ImagePlacement& im : page.image_placements())
      if (collectable(im.bbox)) collected.push_back(im.bbox);
  } catch (const std::exception&) {
    // Image placements are a help, not a need: a page whose images cannot be
    // listed is snapped from its drawings alone.
  }

  const PdfRect last_resort(std::max(walls.left, gx0 - o.fallback_pad_pt), std::max(walls.top, gy0 - o.fallback_pad_pt),
                            std::min(walls.right, gx1 + o.fallback_pad_pt), std::min(walls.bot, gy1 + o.fallback_pad_pt));

  if (collected.empty()) {
    // The scan's right edge is the column's, except inside a frame: there the
    // right wall 3 pt inside the frame holds it as the other walls do, or the
    // frame's right stroke would be taken for the figure's ink.
    const LocalizedVoidRegion region{.effective_col_x0 = col_x0,
                                     .effective_col_x1 = container ? walls.right : col_x1,
                                     .gx0 = gx0,
                                     .gy0 = gy0,
                                     .gx1 = gx1,
                                     .gy1 = gy1,
                                     .wall_left_x = walls.left,
                                     .wall_top_y = walls.top,
                                     .wall_bot_y = walls.bot};
    if (std::optional<PdfRect> ink = snap_via_localized_void(page, col_words, region, o.void_scan)) return *ink;
    return last_resort;
  }

  // Absorb the labels next to what was collected, pass by pass, so that a
  // chain of labels is taken whole.
  std::vector<PdfRect> absorbed{union_of(collected)};
  std::vector<const ProtectedWord*> candidates;
  for (const ProtectedWord& w : protected_words)
    if (roi.contains(w.r) || roi.intersects(w.r)) candidates.push_back(&w);
  for (bool grew = true; grew && !candidates.empty();) {
    grew = false;
    const PdfRect cur = union_of(absorbed);
    std::vector<const ProtectedWord*> remaining;
    for (const ProtectedWord* w : candidates) {
      const PdfRect& r = w->r;
      const bool near = cur.x0 - o.label_reach_x_pt <= r.x1 && r.x0 <= cur.x1 + o.label_reach_x_pt &&
                        cur.y0 - o.label_reach_y_pt <= r.y1 && r.y0 <= cur.y1 + o.label_reach_y_pt;
      if (near && walls.holds(r, 1.0)) {
        absorbed.push_back(r);
        grew = true;
      } else {
        remaining.push_back(w);
      }
    }
    candidates = std::move(remaining);
  }

  const PdfRect ext = union_of(absorbed);
  const double fx0 = std::max(walls.left, ext.x0 - o.margin_x_pt);
  const double fy0 = std::max(walls.top, ext.y0 - o.margin_y_pt);
  const double fx1 = std::min(walls.right, ext.x1 + o.margin_x_pt);
  const double fy1 = std::min(walls.bot, ext.y1 + o.margin_y_pt);
  if (fx1 > fx0 + o.min_result_pt && fy1 > fy0 + o.min_result_pt) return PdfRect(fx0, fy0, fx1, fy1);
  return last_resort;
}

}  // namespace ee
