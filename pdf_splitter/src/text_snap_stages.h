#pragma once
// The stages of the text-boundary snapper, in the order it runs them:
//   frame   -> the column and the rough box in points
//   words   -> the column's words sorted into question text and figure labels
//   walls   -> neighbour tables, frames, and the four walls from question text
//   collect -> the figure's drawings and pictures inside the walls
//   absorb  -> the labels next to what was collected, and the final box
// Each stage works on plain values made by the ones before it; the page is
// read once, by the driver.
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/text_snap.h"

#include <cstddef>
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

// What the driver reads off the page, once.
struct PageFacts {
  std::vector<PdfRect> drawings;  // rects, painting order
  std::vector<Word> words;        // extraction order
};

struct NoGoWord {
  PdfRect r;
  std::string t;
  bool stem = false;
};

struct LabelWord {
  PdfRect r;
  std::string t;
};

struct SortedWords {
  std::vector<Word> column;  // every word of the column, as reported
  std::vector<NoGoWord> nogo;
  std::vector<LabelWord> labels;
};

SortedWords sort_column_words(const Frame& f, const std::vector<Word>& words, const TextSnapOptions& o);

struct Walls {
  double left = 0, top = 0, right = 0, bot = 0;
  bool holds(const PdfRect& r, double tol) const {
    return r.x0 >= left - tol && r.x1 <= right + tol && r.y0 >= top - tol && r.y1 <= bot + tol;
  }
  PdfRect region() const { return PdfRect(left, top, right, bot); }
};

// Right edge of a table standing left of the rough box, if there is one.
std::optional<double> left_table_edge(const Frame& f, const std::vector<PdfRect>& drawings);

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
  double min_hard_x0;
  std::optional<PdfRect> container;
  bool unified;
};

Walls place_walls(const WallInputs& in, const TextSnapOptions& o);

// The figure's drawings and pictures: inside the walls, near the rough box and
// right of the hard left limit.
std::vector<PdfRect> collect_parts(const PdfPage& page, const Frame& f, const std::vector<PdfRect>& drawings,
                                   const Walls& walls, double min_hard_x0);

// The collected parts grown by the labels next to them, pass by pass.
PdfRect absorb_labels(const std::vector<PdfRect>& parts, const std::vector<LabelWord>& labels, const Walls& walls,
                      const TextSnapOptions& o);

// Plain bounding box of every rect, empty ones included; rs must not be empty.
PdfRect union_of(const std::vector<PdfRect>& rs);

}  // namespace ee::snap
