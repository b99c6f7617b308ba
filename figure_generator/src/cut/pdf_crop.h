#pragma once
// The one crop of a PDF region: snap the rough box to the page's drawing and
// text boundaries, render the snapped rectangle at print resolution, trim it
// to its ink and write the PNG.
#include "common/image.h"
#include "cut/crop_check.h"
#include "figure_generator/item_requests.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ee {

// How the page asked for was fitted to the PDF's pages.
struct PageFitted {
  std::string pdf;
  long long asked = 0;      // as read from the document
  std::optional<int> used;  // the page cut; none: outside the document, nothing cut
  int page_count = 0;
  bool moved() const { return !used || *used != asked; }
};

struct PdfCrop {
  std::vector<std::uint8_t> png;  // the bytes written
  RgbImage pixels;                // what they hold; empty when unknown
  CropCheck check;                // the crop's place on its page, and the ink through its edges
};

// Opens the PDF (or takes the copy the thread keeps open for the pass), fits
// the page, reads the column range (absent edges: 0.0 and the page width) and
// the box, snaps, crops with `padding_pt` and writes the PNG to out_file. Values that failed to read are
// raised in that order, after the document was opened; a caller that must
// report one before a PDF that does not open reads it first. Nothing when the
// page lies outside the document under PageFit::kSkipWhenOutside (nothing is
// written then). `fitted`, when given, is told how the page was fitted.
//
// `neighbours` are the boxes of the question's other items: those whose place
// names the same PDF and, fitted the same way, the same page are handed to
// the snapper (each in points by its own column range), which keeps what they
// hold out of this crop. An answer option (`is_option`) is snapped to its
// cell of the options' grid, with the margin kept clear of its neighbours.
std::optional<PdfCrop> crop_pdf_region(const PdfSource& src, const Checked<Box2d>& box, double padding_pt,
                                       const std::string& out_file, const std::vector<ItemBox>& neighbours = {},
                                       PageFitted* fitted = nullptr, bool is_option = false);

}  // namespace ee
