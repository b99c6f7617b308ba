#pragma once
// The stages of the text-boundary snapper, in the order it runs them:
//   frame   -> the column and the rough box in points
//   option  -> for an answer option, its cell of the options' grid (the
//              other stages do not run then)
//   words   -> the column's words sorted into question text and figure labels
//   walls   -> neighbour tables, frames, and the four walls from question text
//   collect -> the figure's drawings and pictures inside the walls
//   absorb  -> the labels next to what was collected, and the final box
// Each stage works on plain values made by the ones before it; the page is
// read once, by the driver.
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/text_snap.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ee::snap {

// The column and the rough box of one call, in points.
struct Frame {
  double pw = 0, ph = 0;
  double col_x0 = 0, col_x1 = 0, col_w = 0;
  double gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;
};

Frame frame_of(const PdfPage& page, const Box2d& box, double column_x0_pt, double column_x1_pt,
               bool one_column_page);
// The same for a rough box already in points.
Frame frame_of(const PdfPage& page, const PdfRect& rough_pt, double column_x0_pt, double column_x1_pt,
               bool one_column_page);

// Every stage, in order, for one rough box.
PdfRect snap_in_frame(const PdfPage& page, const Frame& f, const SnapItem& item, const TextSnapOptions& o);

// What the driver reads off the page, once.
struct PageFacts {
  std::vector<PdfRect> drawings;  // rects, painting order
  std::vector<Word> words;        // extraction order
  std::vector<PdfRect> pictures;  // placed images, drawing order
};

struct NoGoWord {
  PdfRect r;
  std::string t;
  bool stem = false;
};

struct LabelWord {
  PdfRect r;
  std::string t;
  // The word stands in a line of question text: words set close together
  // along its line lead to a no-go word ("응집원 B", "... 오비탈 수 비").
  bool in_text = false;
};

struct SortedWords {
  std::vector<Word> column;  // every word of the column, as reported
  std::vector<NoGoWord> nogo;
  std::vector<LabelWord> labels;
};

SortedWords sort_column_words(const Frame& f, const std::vector<Word>& words, const TextSnapOptions& o);

// Whether a picture has question text set over it: eight no-go words or
// more inside it (a notice's ground, a passage's paper), where a figure's
// picture carries its labels.
bool holds_text(const PdfRect& picture, const std::vector<NoGoWord>& nogo);

// Rules drawn right under words of question text are those words'
// underlines: they are taken out of `drawings` (and returned), and the words
// reach down over them.
std::vector<PdfRect> take_underlines(const Frame& f, std::vector<NoGoWord>& nogo, std::vector<PdfRect>& drawings);

struct Walls {
  double left = 0, top = 0, right = 0, bot = 0;
  bool holds(const PdfRect& r, double tol) const {
    return r.x0 >= left - tol && r.x1 <= right + tol && r.y0 >= top - tol && r.y1 <= bot + tol;
  }
  PdfRect region() const { return PdfRect(left, top, right, bot); }
};

// The band of the page the rough box stands in: between the rules that run
// across both columns (under the page header, above the footer), inside the
// column dividers beside it and within a few points of the column's running
// text. No item crosses them.
struct PageBand {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
PageBand page_band(const Frame& f, const std::vector<PdfRect>& drawings, const std::vector<Word>& words);

// Right edge of a table standing left of the rough box, if there is one.
std::optional<double> left_table_edge(const Frame& f, const PageBand& band, const std::vector<PdfRect>& drawings);
// Left edge of a table standing right of the rough box, if there is one.
std::optional<double> right_table_edge(const Frame& f, const PageBand& band, const std::vector<PdfRect>& drawings);

// How far the figure may reach sideways: past a neighbour table's edge, 4 pt
// clear of it, it may not.
struct HardLimits {
  double x0 = 0, x1 = 0;
};

// Boxes drawn as separate lines: two vertical sides of the same height whose
// ends are joined by horizontal lines (a line may be broken, as the top edge
// of a box whose title sits in it). Each comes with the painting index of its
// first line; duplicates are dropped.
struct LineBox {
  PdfRect r;
  std::size_t first_index = 0;
};
std::vector<LineBox> closed_line_boxes(const std::vector<PdfRect>& drawings);

// The first large box of the column around the rough box, in painting order:
// a drawn rectangle or a box closed by four lines.
std::optional<PdfRect> enclosing_frame(const Frame& f, const std::vector<PdfRect>& drawings);

struct WallInputs {
  const Frame& f;
  const std::vector<PdfRect>& drawings;
  const std::vector<NoGoWord>& nogo;
  PageBand band;
  HardLimits limits;
  std::optional<PdfRect> container;
  bool unified;
  // What is known to be the figure before the walls stand: pictures kept
  // whole, the table found whole.
  std::vector<PdfRect> body;
};

Walls place_walls(const WallInputs& in, const TextSnapOptions& o);

struct Collected {
  // Every part of the figure: drawings and pictures inside the walls near the
  // rough box, and the pictures kept whole.
  std::vector<PdfRect> parts;
  // Pictures at least half inside the rough box: the figure itself, kept
  // whole even where a wall runs through them.
  std::vector<PdfRect> whole_pictures;
};

// The figure's drawings and pictures: inside the walls, near the rough box
// (sideways and above or below it), within the hard limits; pictures only
// when a real part of them lies inside the rough box.
// Drawings of `foreign` grids (a neighbouring table's) are never collected.
Collected collect_parts(const Frame& f, const std::vector<PdfRect>& drawings, const std::vector<PdfRect>& pictures,
                        const Walls& walls, const HardLimits& limits, const std::optional<PdfRect>& table,
                        const std::vector<PdfRect>& foreign, const TextSnapOptions& o);

// The table the rough box meets: the ruled grid a real part of which lies
// inside it (or the pictures kept whole, for a table set as a picture), grown
// down through unruled rows standing in its columns and by the unit, legend
// and source lines in brackets right above or below it. Absent when nothing
// there is a table.
// The grids it does not take (a neighbouring table's, one another item of
// the question holds) go to other_grids.
std::optional<PdfRect> find_table(const Frame& f, const std::vector<PdfRect>& drawings, const std::vector<Word>& words,
                                  const std::vector<PdfRect>& whole_pictures,
                                  std::vector<PdfRect>* other_grids = nullptr,
                                  const std::function<bool(const PdfRect&)>& owned_elsewhere = {});

// The unit, legend, source and title lines of a table or picture: a line in
// parentheses or angle brackets ("(단위 : %)", "<자료 2>"; none naming the
// examples box) within 12 pt above it, or one in parentheses within 12 pt
// below it, over its width (10 pt of slack).
std::vector<PdfRect> bracketed_lines_next_to(const PdfRect& body, const std::vector<Word>& words);

// The walls moved out just enough to hold the pictures kept whole, with their
// margins, and the labels that stand against them (a caption or unit line in
// brackets among them), which join the figure.
struct PictureHold {
  Walls walls;
  std::vector<PdfRect> labels;
};
PictureHold hold_pictures(const Walls& walls, const std::vector<PdfRect>& whole_pictures,
                          const std::vector<LabelWord>& labels, const std::vector<Word>& words,
                          const TextSnapOptions& o);

// "(가)", "(B)": a panel's tag.
bool is_panel_tag(const std::string& t);

// The final box with its margins drawn back where they would reach into a
// drawing or picture that is not the figure's (a neighbour's rule 1 pt away).
PdfRect keep_margins_clear(const PdfRect& box, const PdfRect& ext, const std::vector<PdfRect>& drawings,
                           const std::vector<PdfRect>& pictures, const std::vector<PdfRect>& parts);

// The final box drawn back on the left, right and bottom so that the margin
// its crop adds there (`margin`) reaches into none of `things` (drawings,
// pictures, words) that are not the item's: a table's footnote line 3 pt
// under its last rule.
PdfRect keep_crop_margin_clear(const PdfRect& box, const PdfRect& ext, const std::vector<PdfRect>& things,
                              double margin);

// The collected parts grown by the labels next to them, pass by pass. A label
// standing in a line of question text ("응집원 B", "... 있는 대로") is a word of
// that text, not a label.
// With `only_within`, only labels at least half inside it are candidates.
PdfRect absorb_labels(const std::vector<PdfRect>& parts, const std::vector<LabelWord>& labels, const Walls& walls,
                      const std::optional<PdfRect>& only_within, const TextSnapOptions& o);


// An answer option's box: the things of its cell of the options' grid (right
// of its own choice mark, up to the next mark on its line, within its row),
// with margins kept clear of everything else. Nothing when no mark stands on
// the rough box's line left of its middle, the cell is empty, or (unless the
// item is known to be an option) the rough box is not that option's.
std::optional<PdfRect> snap_option(const Frame& f, const PageFacts& facts, const SnapItem& item,
                                   const TextSnapOptions& o);

// The share of r's area that lies inside `in` (0 for an empty r).
double share_inside(const PdfRect& r, const PdfRect& in);

// Plain bounding box of every rect, empty ones included; rs must not be empty.
PdfRect union_of(const std::vector<PdfRect>& rs);

}  // namespace ee::snap
