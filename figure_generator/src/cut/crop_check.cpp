// Ink through the edges of a crop. A clean crop's edges stand in white: the
// snapper and the white-gap trace both leave a margin of paper round the
// figure. Ink that runs through an edge is either the item's own (a picture
// or a label cut short) or a neighbour's (a line of question text, a table
// beside it) reaching in. Which of the two it is follows from how much of it
// the crop keeps, and for question text from the words themselves.
#include "cut/crop_check.h"

#include "common/text.h"
#include "pdf_splitter/label_classifier.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

namespace ee {

const char* edge_name(CropEdge e) {
  switch (e) {
    case CropEdge::kTop: return "top";
    case CropEdge::kBottom: return "bottom";
    case CropEdge::kLeft: return "left";
    case CropEdge::kRight: return "right";
  }
  return "top";
}

namespace {

constexpr CropEdge kEdges[] = {CropEdge::kTop, CropEdge::kBottom, CropEdge::kLeft, CropEdge::kRight};
// Darkest channel below this is not paper (a trimmed crop's margins are
// paper up to 250).
constexpr int kPaper = 245;

// One 8-connected piece of ink that runs through an edge: its bounding box
// and the middle of where it crosses, in the window's pixels.
struct InkPiece {
  CropEdge edge;
  cv::Rect box;
  cv::Point2d at;
};

// The pieces of `ink` (non-zero is ink) that cross an edge of `crop`: ink on
// both sides of the edge line within the crop's span, joined across it, that
// reaches at least `depth` pixels past the edge and into the crop. Specks
// smaller than `min_area` pixels are left out.
std::vector<InkPiece> ink_through_edges(const cv::Mat& ink, const cv::Rect& crop, int depth, int min_area) {
  std::vector<InkPiece> out;
  if (crop.width <= 0 || crop.height <= 0) return out;
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  if (n <= 1) return out;
  for (const CropEdge e : kEdges) {
    const bool horizontal = e == CropEdge::kTop || e == CropEdge::kBottom;
    int in_line = 0, out_line = 0;
    switch (e) {
      case CropEdge::kTop: in_line = crop.y, out_line = crop.y - 1; break;
      case CropEdge::kBottom: in_line = crop.y + crop.height - 1, out_line = crop.y + crop.height; break;
      case CropEdge::kLeft: in_line = crop.x, out_line = crop.x - 1; break;
      case CropEdge::kRight: in_line = crop.x + crop.width - 1, out_line = crop.x + crop.width; break;
    }
    const int limit = horizontal ? ink.rows : ink.cols;
    if (out_line < 0 || out_line >= limit) continue;  // the crop ends at the page's edge here
    const int from = horizontal ? crop.x : crop.y;
    const int to = horizontal ? crop.x + crop.width : crop.y + crop.height;
    const int span = horizontal ? ink.cols : ink.rows;
    // label -> first and last position along the edge where it crosses
    std::map<int, std::pair<int, int>> crossing;
    auto label_at = [&](int line, int pos) {
      return horizontal ? labels.at<int>(line, pos) : labels.at<int>(pos, line);
    };
    for (int p = std::max(0, from); p < std::min(span, to); ++p) {
      const int l = label_at(in_line, p);
      if (l == 0) continue;
      bool joined = false;
      for (int q = std::max(0, p - 1); q <= std::min(span - 1, p + 1) && !joined; ++q) joined = label_at(out_line, q) == l;
      if (!joined) continue;
      auto it = crossing.find(l);
      if (it == crossing.end()) crossing.emplace(l, std::make_pair(p, p));
      else it->second.second = p;
    }
    for (const auto& [l, range] : crossing) {
      const cv::Rect b(stats.at<int>(l, cv::CC_STAT_LEFT), stats.at<int>(l, cv::CC_STAT_TOP),
                       stats.at<int>(l, cv::CC_STAT_WIDTH), stats.at<int>(l, cv::CC_STAT_HEIGHT));
      if (stats.at<int>(l, cv::CC_STAT_AREA) < min_area) continue;
      int past = 0, into = 0;
      switch (e) {
        case CropEdge::kTop: past = crop.y - b.y, into = b.y + b.height - crop.y; break;
        case CropEdge::kBottom:
          past = b.y + b.height - (crop.y + crop.height), into = crop.y + crop.height - b.y;
          break;
        case CropEdge::kLeft: past = crop.x - b.x, into = b.x + b.width - crop.x; break;
        case CropEdge::kRight:
          past = b.x + b.width - (crop.x + crop.width), into = crop.x + crop.width - b.x;
          break;
      }
      if (past < depth || into < depth) continue;
      const double mid = (range.first + range.second) / 2.0 + 0.5;
      const double edge_pos = (e == CropEdge::kTop || e == CropEdge::kLeft) ? in_line : in_line + 1;
      out.push_back({e, b, horizontal ? cv::Point2d(mid, edge_pos) : cv::Point2d(edge_pos, mid)});
    }
  }
  return out;
}

// Ink: a pixel whose darkest channel is below `below`.
cv::Mat ink_mask(const RgbImage& rgb, int below) {
  std::vector<cv::Mat> ch;
  cv::split(rgb, ch);
  cv::Mat darkest = cv::min(cv::min(ch[0], ch[1]), ch[2]);
  cv::Mat mask;
  cv::threshold(darkest, mask, below - 1, 255, cv::THRESH_BINARY_INV);
  return mask;
}

double overlap_area(const PdfRect& a, const PdfRect& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0.0;
}

// The share of `r` the crop keeps; a line without area counts by its length.
double kept_share(const PdfRect& r, const PdfRect& crop) {
  const PdfRect grown(r.x0, r.y0, std::max(r.x1, r.x0 + 0.1), std::max(r.y1, r.y0 + 0.1));
  const double whole = (grown.x1 - grown.x0) * (grown.y1 - grown.y0);
  return whole > 0 ? overlap_area(grown, crop) / whole : 0.0;
}

bool holds(const PdfRect& r, double x, double y, double slack) {
  return x >= r.x0 - slack && x <= r.x1 + slack && y >= r.y0 - slack && y <= r.y1 + slack;
}

// How far `r` reaches past the crop's edge and into it.
std::pair<double, double> reach(const PdfRect& r, const PdfRect& crop, CropEdge e) {
  switch (e) {
    case CropEdge::kTop: return {crop.y0 - r.y0, std::min(r.y1, crop.y1) - crop.y0};
    case CropEdge::kBottom: return {r.y1 - crop.y1, crop.y1 - std::max(r.y0, crop.y0)};
    case CropEdge::kLeft: return {crop.x0 - r.x0, std::min(r.x1, crop.x1) - crop.x0};
    case CropEdge::kRight: return {r.x1 - crop.x1, crop.x1 - std::max(r.x0, crop.x0)};
  }
  return {0.0, 0.0};
}

std::string quoted_words(const std::vector<std::string>& words) { return quoted_page_words(words); }

// What the page holds where a piece crosses: words first (glyphs are ink of
// their words), then placed pictures, then the smallest drawing there.
struct PageThings {
  std::vector<Word> words;
  std::vector<ImagePlacement> images;
  std::vector<Drawing> drawings;
};

// One crossing per edge and thing: the glyphs of a line of words, or the
// strokes of one drawing, cross as many pieces.
struct Found {
  CropEdge edge;
  int kind;  // 0 words, 1 picture, 2 drawing, 3 unnamed ink
  int index; // the picture or drawing; -1 for words and ink
  PdfRect extent;
  std::vector<std::string> words;
  bool question_text = false;
};

// The sides of the crop where something other than paper reaches the
// border: only there can anything run through an edge.
std::array<bool, 4> inked_sides(const RgbImage& pixels, int band, int paper) {
  std::array<bool, 4> sides{};
  if (pixels.empty()) return {true, true, true, true};
  const cv::Mat ink = ink_mask(pixels, paper);
  const int b = std::max(1, std::min({band, ink.rows, ink.cols}));
  sides[int(CropEdge::kTop)] = cv::countNonZero(ink.rowRange(0, b)) > 0;
  sides[int(CropEdge::kBottom)] = cv::countNonZero(ink.rowRange(ink.rows - b, ink.rows)) > 0;
  sides[int(CropEdge::kLeft)] = cv::countNonZero(ink.colRange(0, b)) > 0;
  sides[int(CropEdge::kRight)] = cv::countNonZero(ink.colRange(ink.cols - b, ink.cols)) > 0;
  return sides;
}

// Whole words of question text that the crop holds beyond its rough box:
// the crop grew over them (labels of the figure are absorbed on purpose).
void add_words_taken_in(CropCheck& check, const std::vector<Word>& words, const PdfRect& placed, const PdfRect& rough) {
  std::vector<std::string> taken;
  double top = 0, bottom = 0, left = 0, right = 0;
  PdfRect extent;
  for (const Word& w : words) {
    const PdfRect r = w.rect();
    if (r.is_empty() || !placed.contains(r)) continue;
    const double area = r.width() * r.height();
    if (overlap_area(r, rough) >= 0.5 * area || is_protected_diagram_text(w.text)) continue;
    if (taken.empty()) extent = r;
    else extent = PdfRect(std::min(extent.x0, r.x0), std::min(extent.y0, r.y0), std::max(extent.x1, r.x1),
                          std::max(extent.y1, r.y1));
    taken.push_back(w.text);
  }
  if (taken.empty()) return;
  top = rough.y0 - extent.y0, bottom = extent.y1 - rough.y1, left = rough.x0 - extent.x0, right = extent.x1 - rough.x1;
  // Named by the side of the rough box it lies beyond the most.
  CropEdge e = CropEdge::kTop;
  double most = top;
  for (auto [side, d] : {std::pair{CropEdge::kBottom, bottom}, {CropEdge::kLeft, left}, {CropEdge::kRight, right}})
    if (d > most) e = side, most = d;
  EdgeCrossing c;
  c.edge = e;
  c.own = false;
  c.whole = true;
  c.what = "the question text " + quoted_words(taken);
  c.beyond = 0;
  c.within = std::max(0.0, most);
  check.crossings.push_back(c);
}

// The side of `frame` that the point (cx, cy) lies beyond the most, and by
// how far (negative when it lies inside).
std::pair<CropEdge, double> side_beyond(const PdfRect& frame, double cx, double cy) {
  const std::pair<CropEdge, double> beyond[] = {{CropEdge::kTop, frame.y0 - cy}, {CropEdge::kBottom, cy - frame.y1},
                                                {CropEdge::kLeft, frame.x0 - cx}, {CropEdge::kRight, cx - frame.x1}};
  return *std::max_element(std::begin(beyond), std::end(beyond),
                           [](const auto& a, const auto& b) { return a.second < b.second; });
}

// Placed pictures that lie mostly within the rough box but that the crop
// leaves out: the item's own picture, lost whole rather than cut at an edge.
void add_pictures_left_out(CropCheck& check, const std::vector<ImagePlacement>& images, const PdfRect& placed,
                           const PdfRect& rough) {
  for (const ImagePlacement& im : images) {
    const PdfRect& r = im.bbox;
    const double area = r.width() * r.height();
    if (area < 100.0) continue;  // a bullet or a rule drawn as an image
    if (overlap_area(r, rough) < 0.6 * area || overlap_area(r, placed) > 0.2 * area) continue;
    // Named by the side of the crop it lies beyond.
    const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    const std::pair<CropEdge, double> most = side_beyond(placed, cx, cy);
    EdgeCrossing c;
    c.edge = most.first;
    c.own = true;
    c.whole = true;
    c.what = "a placed picture within its rough box";
    c.beyond = std::max(r.width(), r.height());
    check.crossings.push_back(c);
  }
}

// Placed pictures the crop holds whole that lie mostly outside the rough box:
// a neighbour (the figure beside a table, say) taken in.
void add_pictures_taken_in(CropCheck& check, const std::vector<ImagePlacement>& images, const PdfRect& placed,
                           const PdfRect& rough) {
  for (const ImagePlacement& im : images) {
    const PdfRect& r = im.bbox;
    const double area = r.width() * r.height();
    if (area < 100.0) continue;
    if (overlap_area(r, placed) < 0.8 * area || overlap_area(r, rough) > 0.3 * area) continue;
    const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    const std::pair<CropEdge, double> most = side_beyond(rough, cx, cy);
    // A picture whose middle lies only a few points past the box is the one
    // the box was drawn round, a little off (a small option's picture).
    if (most.second < 6.0) continue;
    EdgeCrossing c;
    c.edge = most.first;
    c.own = false;
    c.whole = true;
    c.what = "a placed picture";
    c.within = std::max(0.0, most.second);
    check.crossings.push_back(c);
  }
}

// The item's own labels that lie within the rough box but that the crop
// leaves out whole (a unit line above a table, a panel's name below it). With
// `any_word` (a table) any word counts.
void add_labels_left_out(CropCheck& check, const std::vector<Word>& words, const PdfRect& placed,
                         const PdfRect& rough, bool any_word) {
  std::vector<std::string> left;
  PdfRect extent;
  for (const Word& w : words) {
    const PdfRect r = w.rect();
    const double area = r.width() * r.height();
    if (area <= 0 || overlap_area(r, placed) > 0.35 * area) continue;
    const double in_rough = overlap_area(r, rough) / area;
    if (in_rough < 0.6 || (!any_word && !is_protected_diagram_text(w.text))) continue;
    extent = left.empty() ? r
                          : PdfRect(std::min(extent.x0, r.x0), std::min(extent.y0, r.y0), std::max(extent.x1, r.x1),
                                    std::max(extent.y1, r.y1));
    left.push_back(w.text);
  }
  if (left.empty()) return;
  const double cx = (extent.x0 + extent.x1) / 2, cy = (extent.y0 + extent.y1) / 2;
  const std::pair<CropEdge, double> most = side_beyond(placed, cx, cy);
  EdgeCrossing c;
  c.edge = most.first;
  c.own = true;
  c.whole = true;
  c.what = (any_word ? "the words " : "the labels ") + quoted_words(left) + " within its rough box";
  c.beyond = std::max(extent.width(), extent.height());
  check.crossings.push_back(c);
}

// Pieces of ink smaller than `min_area` pixels (a scan's specks and dust)
// are paper.
void drop_small_pieces(cv::Mat& ink, int min_area) {
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  std::vector<uchar> small(std::size_t(std::max(n, 1)), 0);
  bool any = false;
  for (int l = 1; l < n; ++l) {
    small[std::size_t(l)] = stats.at<int>(l, cv::CC_STAT_AREA) < min_area;
    any = any || small[std::size_t(l)];
  }
  if (!any) return;
  for (int y = 0; y < ink.rows; ++y) {
    const int* lab = labels.ptr<int>(y);
    uchar* m = ink.ptr<uchar>(y);
    for (int x = 0; x < ink.cols; ++x)
      if (small[std::size_t(lab[x])]) m[x] = 0;
  }
}

// A thin rule of the page running along a side of the crop, over nearly all
// its length (a column divider, a frame drawn round the item, a scan's
// edge), only grazes the crop: the trim takes such rules off, and a sliver of
// one left at the border is no cut and no neighbour. Left out of the ink.
void drop_side_rules(cv::Mat& ink, const cv::Rect& crop) {
  constexpr int kBand = 3;
  auto covered = [&](bool column, int at) {
    const int lo = column ? crop.y : crop.x, hi = column ? crop.y + crop.height : crop.x + crop.width;
    if (hi <= lo) return false;
    const cv::Mat line = column ? ink(cv::Range(lo, hi), cv::Range(at, at + 1)) : ink(cv::Range(at, at + 1), cv::Range(lo, hi));
    return cv::countNonZero(line) >= 0.9 * (hi - lo);
  };
  std::vector<int> cols, rows;
  for (const int side : {crop.x, crop.x + crop.width - 1})
    for (int x = side - kBand; x <= side + kBand; ++x)
      if (x >= 0 && x < ink.cols && covered(true, x)) cols.push_back(x);
  for (const int side : {crop.y, crop.y + crop.height - 1})
    for (int y = side - kBand; y <= side + kBand; ++y)
      if (y >= 0 && y < ink.rows && covered(false, y)) rows.push_back(y);
  for (const int x : cols) ink.col(x).setTo(0);
  for (const int y : rows) ink.row(y).setTo(0);
}

double share_in(const cv::Rect& piece, const cv::Rect& area) {
  return piece.area() > 0 ? double((piece & area).area()) / piece.area() : 0.0;
}

// Whether ink running through `edge` of the crop is the item's own. Without
// a page model: what also runs on past the crop's sides is the page's (a line
// of text or a rule across the column); what lies where the rough box said the
// item is, is the item's; what lies well away from it is a neighbour's; in
// between, what the crop keeps the most of.
bool own_ink(const cv::Rect& piece, const cv::Rect& crop, const cv::Rect& rough, CropEdge edge) {
  constexpr int kPast = 3;
  const bool across = edge == CropEdge::kTop || edge == CropEdge::kBottom;
  const bool runs_on = across ? (piece.x < crop.x - kPast || piece.x + piece.width > crop.x + crop.width + kPast)
                              : (piece.y < crop.y - kPast || piece.y + piece.height > crop.y + crop.height + kPast);
  if (runs_on) return false;
  const double in_rough = share_in(piece, rough);
  if (in_rough >= 0.6) return true;
  if (in_rough <= 0.25) return false;
  return share_in(piece, crop) >= 0.5;
}

// Ink of the item left out whole just past an edge: the crop's own ink comes
// up to the edge, and past a gap narrower than any white gap a trace settles
// in, more ink lies within the rough box, over the crop's span and no further
// (a row of axis labels, a caption). What runs on past the crop's sides is
// the page's, beside the item.
void add_ink_left_out(CropCheck& check, const cv::Mat& ink, const cv::Rect& crop, const cv::Rect& rough) {
  constexpr int kGap = 3, kBeyond = 6;
  cv::Mat labels, stats, centroids;
  cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  for (const CropEdge e : kEdges) {
    const bool across = e == CropEdge::kTop || e == CropEdge::kBottom;
    // The band inside the edge, and the band past it.
    cv::Rect inside, beyond;
    switch (e) {
      case CropEdge::kTop:
        inside = {crop.x, crop.y, crop.width, kGap}, beyond = {crop.x, crop.y - kBeyond, crop.width, kBeyond};
        break;
      case CropEdge::kBottom:
        inside = {crop.x, crop.y + crop.height - kGap, crop.width, kGap};
        beyond = {crop.x, crop.y + crop.height, crop.width, kBeyond};
        break;
      case CropEdge::kLeft:
        inside = {crop.x, crop.y, kGap, crop.height}, beyond = {crop.x - kBeyond, crop.y, kBeyond, crop.height};
        break;
      case CropEdge::kRight:
        inside = {crop.x + crop.width - kGap, crop.y, kGap, crop.height};
        beyond = {crop.x + crop.width, crop.y, kBeyond, crop.height};
        break;
    }
    const cv::Rect all(0, 0, ink.cols, ink.rows);
    if ((beyond & all) != beyond || cv::countNonZero(ink(inside & all)) == 0) continue;
    std::map<int, int> near;  // label -> pixels in the band past the edge
    for (int y = beyond.y; y < beyond.y + beyond.height; ++y)
      for (int x = beyond.x; x < beyond.x + beyond.width; ++x)
        if (const int l = labels.at<int>(y, x); l > 0) ++near[l];
    cv::Rect left_out;
    for (const auto& [l, px] : near) {
      const cv::Rect b(stats.at<int>(l, cv::CC_STAT_LEFT), stats.at<int>(l, cv::CC_STAT_TOP),
                       stats.at<int>(l, cv::CC_STAT_WIDTH), stats.at<int>(l, cv::CC_STAT_HEIGHT));
      if (stats.at<int>(l, cv::CC_STAT_AREA) < 12) continue;
      // What reaches into the crop as deep as a crossing is said above.
      const int into = (b & crop).area() <= 0 ? 0 : across ? (b & crop).height : (b & crop).width;
      if (into >= 3) continue;
      const bool within_span = across ? b.x >= crop.x - kGap && b.x + b.width <= crop.x + crop.width + kGap
                                      : b.y >= crop.y - kGap && b.y + b.height <= crop.y + crop.height + kGap;
      if (!within_span || share_in(b, rough) < 0.6) continue;
      left_out = left_out.area() > 0 ? (left_out | b) : b;
    }
    if (left_out.area() <= 0) continue;
    EdgeCrossing c;
    c.edge = e;
    c.own = true;
    c.whole = true;
    c.what = "ink within its rough box";
    c.beyond = across ? left_out.height : left_out.width;
    check.crossings.push_back(c);
  }
}

}  // namespace

std::string quoted_page_words(const std::vector<std::string>& words) {
  // Code points of the private use areas are a font's own glyphs (the
  // symbols of maths fonts): they show as nothing a reader can read.
  auto private_use = [](char32_t c) { return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000; };
  std::string s;
  for (const auto& w : words) {
    std::vector<char32_t> cps = utf8_to_code_points(w);
    std::erase_if(cps, private_use);
    if (cps.empty()) continue;
    s += (s.empty() ? "" : " ") + code_points_to_utf8(cps);
  }
  if (s.empty()) return "(symbols of a maths font)";
  const std::vector<char32_t> cps = utf8_to_code_points(s);
  if (cps.size() > 40) s = code_points_to_utf8(std::vector<char32_t>(cps.begin(), cps.begin() + 39)) + "…";
  return "\"" + s + "\"";
}

CropCheck check_pdf_crop(const PdfPage& page, const PdfRect& placed, const PdfRect& rough, const RgbImage& pixels,
                         bool unified, bool option) {
  CropCheck check;
  check.unit = "pt";
  check.crop_w = placed.width();
  check.crop_h = placed.height();
  const PdfRect rough_on_page(std::max(0.0, rough.x0), std::max(0.0, rough.y0), std::min(page.width(), rough.x1),
                              std::min(page.height(), rough.y1));
  check.rough_w = rough_on_page.width();
  check.rough_h = rough_on_page.height();
  if (placed.is_empty()) return check;
  // A table (or a figure taken with its table) is snapped out to its own
  // cells, which a shifted box leaves outside: its words beyond the rough box
  // are its own, and every word it leaves out within the box may be one.
  if (!unified) add_words_taken_in(check, page.words(), placed, rough);
  add_labels_left_out(check, page.words(), placed, rough, unified || option);
  add_pictures_left_out(check, page.image_placements(), placed, rough);
  add_pictures_taken_in(check, page.image_placements(), placed, rough);

  // A clean crop has paper all round (the snapper's and the trim's margins);
  // the margin round it is rendered only where its ink meets the border.
  const std::array<bool, 4> sides = inked_sides(pixels, 2, kPaper);
  if (!std::any_of(sides.begin(), sides.end(), [](bool b) { return b; })) return check;

  // Two pixels a point: a hairline still shows, and a crossing must reach a
  // point and a half past the edge (less is within what a crop's edge may
  // miss by) and a point into the crop.
  constexpr double kScale = 2.0;
  constexpr double kMargin = 12.0;
  const PdfRect win(std::max(0.0, placed.x0 - kMargin), std::max(0.0, placed.y0 - kMargin),
                    std::min(page.width(), placed.x1 + kMargin), std::min(page.height(), placed.y1 + kMargin));
  if (win.is_empty()) return check;
  const PdfPixmap pix = page.render_region(win, kScale);
  const double ox = std::floor(win.x0 * kScale + 0.001), oy = std::floor(win.y0 * kScale + 0.001);
  const cv::Rect crop_px(int(std::lround(placed.x0 * kScale - ox)), int(std::lround(placed.y0 * kScale - oy)),
                         int(std::lround((placed.x1 - placed.x0) * kScale)),
                         int(std::lround((placed.y1 - placed.y0) * kScale)));
  std::vector<InkPiece> pieces = ink_through_edges(ink_mask(pix.image, 192), crop_px, 3, 3);
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [&](const InkPiece& p) { return !sides[int(p.edge)]; }),
               pieces.end());

  PageThings things{page.words(), page.image_placements(), page.drawings()};
  auto to_pt = [&](const cv::Rect& r) {
    return PdfRect((ox + r.x) / kScale, (oy + r.y) / kScale, (ox + r.x + r.width) / kScale,
                   (oy + r.y + r.height) / kScale);
  };
  std::vector<Found> found;
  auto add = [&](const Found& f) {
    for (Found& g : found) {
      if (g.edge != f.edge || g.kind != f.kind || g.index != f.index) continue;
      if (f.kind == 3 && overlap_area(g.extent, f.extent) <= 0) continue;
      g.extent = PdfRect(std::min(g.extent.x0, f.extent.x0), std::min(g.extent.y0, f.extent.y0),
                         std::max(g.extent.x1, f.extent.x1), std::max(g.extent.y1, f.extent.y1));
      for (const auto& w : f.words)
        if (std::find(g.words.begin(), g.words.end(), w) == g.words.end()) g.words.push_back(w);
      g.question_text |= f.question_text;
      return;
    }
    found.push_back(f);
  };
  for (const InkPiece& p : pieces) {
    const double x = (ox + p.at.x) / kScale, y = (oy + p.at.y) / kScale;
    const PdfRect piece = to_pt(p.box);
    bool named = false;
    for (const Word& w : things.words) {
      const PdfRect r = w.rect();
      if (!holds(r, x, y, 0.75) || overlap_area(r, piece) <= 0) continue;
      // The word itself must reach across the edge, not only stand near it.
      const auto [past, into] = reach(r, placed, p.edge);
      if (past < 0.25 || into < 0.25) continue;
      add({p.edge, 0, -1, r, {w.text}, !is_protected_diagram_text(w.text)});
      named = true;
    }
    if (named) continue;
    for (std::size_t i = 0; i < things.images.size() && !named; ++i) {
      if (!holds(things.images[i].bbox, x, y, 0.75)) continue;
      add({p.edge, 1, int(i), things.images[i].bbox, {}, false});
      named = true;
    }
    if (named) continue;
    int best = -1;
    double best_area = 0;
    for (std::size_t i = 0; i < things.drawings.size(); ++i) {
      const PdfRect& r = things.drawings[i].rect;
      if (!holds(r, x, y, 1.0)) continue;
      // A stroke reaching over the edge by its width alone does not make
      // its path cross.
      const auto [past, into] = reach(r, placed, p.edge);
      if (past < 0.5 || into < 0.5) continue;
      const double a = std::max(0.1, r.width()) * std::max(0.1, r.height());
      if (best < 0 || a < best_area) best = int(i), best_area = a;
    }
    if (best >= 0) {
      add({p.edge, 2, best, things.drawings[std::size_t(best)].rect, {}, false});
      continue;
    }
    // Ink of a drawing whose path ends short of the edge is only its stroke.
    const bool stroke_only = std::any_of(things.drawings.begin(), things.drawings.end(), [&](const Drawing& d) {
      return holds(d.rect, x, y, 1.5);
    });
    if (!stroke_only) add({p.edge, 3, -1, piece, {}, false});
  }

  const cv::Mat not_paper = ink_mask(pix.image, kPaper);
  // Pixels other than paper in the part of `beyond` that lies past the
  // crop's edge `e` (by more than an edge's tolerance), within the margin.
  auto ink_past_edge = [&](PdfRect beyond, CropEdge e) {
    switch (e) {
      case CropEdge::kTop: beyond.y1 = placed.y0 - 1.5; break;
      case CropEdge::kBottom: beyond.y0 = placed.y1 + 1.5; break;
      case CropEdge::kLeft: beyond.x1 = placed.x0 - 1.5; break;
      case CropEdge::kRight: beyond.x0 = placed.x1 + 1.5; break;
    }
    const cv::Rect px = cv::Rect(int(std::floor(beyond.x0 * kScale - ox)), int(std::floor(beyond.y0 * kScale - oy)),
                                 int(std::ceil(beyond.width() * kScale)), int(std::ceil(beyond.height() * kScale))) &
                        cv::Rect(0, 0, not_paper.cols, not_paper.rows);
    return px.area() <= 0 ? 0 : cv::countNonZero(not_paper(px));
  };
  // A placed picture the edge runs through, where the part beyond holds
  // anything but paper: a photograph's light parts are not ink, but cut off
  // they are lost all the same.
  for (std::size_t i = 0; i < things.images.size(); ++i) {
    const PdfRect& r = things.images[i].bbox;
    for (const CropEdge e : kEdges) {
      if (!sides[int(e)]) continue;
      const bool horizontal = e == CropEdge::kTop || e == CropEdge::kBottom;
      const auto [past, into] = reach(r, placed, e);
      if (past < 1.5 || into < 1.0) continue;
      if (horizontal ? (r.x1 <= placed.x0 || r.x0 >= placed.x1) : (r.y1 <= placed.y0 || r.y0 >= placed.y1)) continue;
      if (std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.edge == e && f.kind == 1 && f.index == int(i); }))
        continue;
      // The part of the picture beyond the edge, within the rendered margin.
      // Past the tolerance of a crop's edge: what lies there is lost.
      if (ink_past_edge(r, e) < 4) continue;
      found.push_back({e, 1, int(i), r, {}, false});
    }
  }
  // A thin rule the edge runs through (a table's rule, an axis): too faint
  // at the margin's resolution to be seen as ink crossing, it is found from
  // the page's drawings, where the part beyond the edge holds anything but
  // paper.
  for (std::size_t i = 0; i < things.drawings.size(); ++i) {
    const PdfRect& r = things.drawings[i].rect;
    for (const CropEdge e : kEdges) {
      if (!sides[int(e)]) continue;
      const bool horizontal = e == CropEdge::kTop || e == CropEdge::kBottom;
      // A rule across the edge: long across it, thin along it.
      if ((horizontal ? r.width() : r.height()) > 2.0) continue;
      const auto [past, into] = reach(r, placed, e);
      if (past < 1.5 || into < 1.5) continue;
      if (horizontal ? (r.x0 <= placed.x0 || r.x1 >= placed.x1) : (r.y0 <= placed.y0 || r.y1 >= placed.y1)) continue;
      if (std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.edge == e && f.kind == 2 && f.index == int(i); }))
        continue;
      if (ink_past_edge(PdfRect(r.x0 - 0.5, r.y0 - 0.5, r.x1 + 0.5, r.y1 + 0.5), e) < 2) continue;
      found.push_back({e, 2, int(i), r, {}, false});
    }
  }
  if (found.empty()) return check;

  for (const Found& f : found) {
    EdgeCrossing c;
    c.edge = f.edge;
    std::tie(c.beyond, c.within) = reach(f.extent, placed, f.edge);
    // The item's own: mostly kept, and mostly where the rough box said the
    // item is (a frame round the item is kept as much, but lies outside).
    const PdfRect near_rough(rough.x0 - 3, rough.y0 - 3, rough.x1 + 3, rough.y1 + 3);
    const bool mostly_kept = kept_share(f.extent, placed) >= 0.5 && kept_share(f.extent, near_rough) >= 0.5;
    switch (f.kind) {
      case 0: {
        // Words well inside the rough box are the item's (a table's cells,
        // a figure's captions); outside it, only a label the crop mostly
        // keeps is, and question text never.
        const bool in_box = kept_share(f.extent, rough) >= 0.6;
        c.own = in_box || (!f.question_text && mostly_kept);
        c.what = (c.own ? "the words " : f.question_text ? "the question text " : "the label ") + quoted_words(f.words);
        break;
      }
      case 1:
        c.what = "a placed picture";
        c.own = mostly_kept;
        break;
      case 2: {
        // A drawing that runs on past the crop's far side too passes
        // through the whole crop: a frame round the item or a rule of the
        // page, not a stroke of the item cut short.
        const bool across = f.edge == CropEdge::kTop || f.edge == CropEdge::kBottom;
        const bool through = across ? f.extent.y0 < placed.y0 - 1.5 && f.extent.y1 > placed.y1 + 1.5
                                    : f.extent.x0 < placed.x0 - 1.5 && f.extent.x1 > placed.x1 + 1.5;
        c.what = "a drawing";
        c.own = mostly_kept && !through;
        break;
      }
      default:
        c.what = "ink";
        c.own = c.within >= c.beyond;
        break;
    }
    check.crossings.push_back(c);
  }
  return check;
}

CropCheck check_raster_crop(const RgbImage& page, const cv::Rect& crop_in, const Box2d& box, const AutocropOptions& trim) {
  CropCheck check;
  check.unit = "px";
  cv::Rect crop = crop_in & cv::Rect(0, 0, page.cols, page.rows);
  // The part of the rough box on the page: a box reaching past the page is
  // cut at its edge, as the crop is.
  auto on_page = [](double v, int size) { return std::clamp(v / 1000.0 * size, 0.0, double(size)); };
  check.rough_w = std::max(0.0, on_page(box[3], page.cols) - on_page(box[1], page.cols));
  check.rough_h = std::max(0.0, on_page(box[2], page.rows) - on_page(box[0], page.rows));
  if (crop.width <= 0 || crop.height <= 0) return check;
  // What the image holds: the part the trim keeps.
  const cv::Rect kept = snug_diagram_autocrop_rect(page(crop), trim);
  crop = cv::Rect(crop.x + kept.x, crop.y + kept.y, kept.width, kept.height);
  check.crop_w = crop.width;
  check.crop_h = crop.height;

  // A margin of page round the crop, enough to see a line of text past it and
  // how far what crosses an edge goes on.
  const int margin = std::max({16, std::min(page.cols, page.rows) / 40, std::max(crop.width, crop.height) / 2});
  const cv::Rect win =
      cv::Rect(crop.x - margin, crop.y - margin, crop.width + 2 * margin, crop.height + 2 * margin) &
      cv::Rect(0, 0, page.cols, page.rows);
  const cv::Rect crop_w(crop.x - win.x, crop.y - win.y, crop.width, crop.height);
  // The rough box in the window's pixels, as given and a little widened: a
  // vision model's box is loose by a few per cent either way.
  auto rough_in_window = [&](double grow) {
    const double x0 = on_page(box[1], page.cols), x1 = on_page(box[3], page.cols);
    const double y0 = on_page(box[0], page.rows), y1 = on_page(box[2], page.rows);
    const double gx = grow > 0 ? grow * (x1 - x0) + 2 : 0, gy = grow > 0 ? grow * (y1 - y0) + 2 : 0;
    return cv::Rect(cv::Point(int(std::floor(x0 - gx)) - win.x, int(std::floor(y0 - gy)) - win.y),
                    cv::Point(int(std::ceil(x1 + gx)) - win.x, int(std::ceil(y1 + gy)) - win.y));
  };
  const cv::Rect rough_w = rough_in_window(0.04);

  // Ink as the trim sees it (on a scan, faint strokes of a figure are below
  // the paper's tone but far above black), without the scan's specks.
  cv::Mat ink = ink_mask(page(win), std::min(trim.bg_thresh, 224));
  drop_small_pieces(ink, 12);
  drop_side_rules(ink, crop_w);

  // Without a page model, the glyphs of a word or line are joined across
  // their gaps (narrower than the white gap a trace settles in): an edge
  // between two glyphs still runs through the line, and the joined ink says
  // how much of it the crop keeps.
  cv::Mat joined;
  cv::dilate(ink, joined, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 1)));
  const PdfRect crop_r(crop_w.x, crop_w.y, crop_w.x + crop_w.width, crop_w.y + crop_w.height);
  for (const InkPiece& p : ink_through_edges(joined, crop_w, 3, 12)) {
    const cv::Rect b = p.box;
    const PdfRect extent(b.x, b.y, b.x + b.width, b.y + b.height);
    EdgeCrossing c;
    c.edge = p.edge;
    std::tie(c.beyond, c.within) = reach(extent, crop_r, p.edge);
    c.own = own_ink(b, crop_w, rough_w, p.edge);
    c.what = "ink";
    check.crossings.push_back(c);
  }
  add_ink_left_out(check, joined, crop_w, rough_in_window(0.0));
  return check;
}

}  // namespace ee
