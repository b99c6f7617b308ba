#pragma once
// The ink of a page as 8-connected pieces, for the white-gap trace. Only a
// window of the page is labelled, grown on demand to what is asked for; a
// piece reaching out of the window is followed across the rest of the page,
// so every piece has the box and size it has on the whole page, and every
// answer is the one a labelling of the whole page gives.
#include "common/image.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace ee {

// Half-open interval of indices.
struct Span {
  int lo = 0;
  int hi = 0;
  bool empty() const { return hi <= lo; }
};

inline Span unite(Span a, Span b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {a.lo < b.lo ? a.lo : b.lo, a.hi > b.hi ? a.hi : b.hi};
}

// One piece of ink: its upright box (right and bottom exclusive) and pixels.
struct InkPiece {
  int x = 0, y = 0, w = 0, h = 0;
  long long area = 0;
};

class InkPieces {
 public:
  // Ink is a pixel with a channel below `t`; pieces smaller than
  // `speck_area` pixels (dust, sensor noise) are no ink of the mask.
  InkPieces(const RgbImage& page, int t, int speck_area);

  int width() const { return W_; }
  int height() const { return H_; }

  // Makes the rectangle x0..x1-1, y0..y1-1 (clamped to the page) readable.
  // Labels of earlier reads are not valid after a call that grows the window.
  void cover(int x0, int y0, int x1, int y1);
  // cover() of lines [lines) across [cross): rows when `rows`, else columns.
  void cover_lines(bool rows, Span lines, Span cross) {
    if (rows) cover(cross.lo, lines.lo, cross.hi, lines.hi);
    else cover(lines.lo, cross.lo, lines.hi, cross.hi);
  }

  // 1 on ink that is no speck, 0 elsewhere; the pixel must be covered.
  std::uint8_t mask(int x, int y) const { return mask_.at<std::uint8_t>(y - win_.y, x - win_.x); }
  // The piece of a covered pixel (0: paper or no piece).
  int label(int x, int y) const { return labels_.at<int>(y - win_.y, x - win_.x); }
  // The labels of the window's part of row y (from column window().x).
  const int* labels_row(int y) const { return labels_.ptr<int>(y - win_.y); }
  const InkPiece& piece(int label) const { return pieces_[static_cast<std::size_t>(label)]; }
  // Pieces 1..count()-1 are those with a pixel in the window.
  int count() const { return static_cast<int>(pieces_.size()); }
  // The covered window.
  const cv::Rect& window() const { return win_; }
  // The mask within the window, rows top to bottom (for sums over areas).
  const cv::Mat& window_mask() const { return mask_; }

 private:
  cv::Rect on_blank_lines(cv::Rect r) const;
  bool crossed_much(const cv::Rect& r) const;
  void label_window(const cv::Rect& win);

  const RgbImage& page_;
  int t_, speck_, W_, H_;
  cv::Rect win_;
  cv::Mat mask_;    // CV_8U over the window
  cv::Mat labels_;  // CV_32S over the window
  std::vector<InkPiece> pieces_;
};

}  // namespace ee
