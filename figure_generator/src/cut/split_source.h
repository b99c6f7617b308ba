#pragma once
// A page image that split made from a PDF page, found again on that page: the
// rendering it was cut from, the column it is and the turn split's
// straightening gave it. With that, a rectangle of the image is the same part
// of the PDF page, which can be rendered at another resolution.
#include "common/image.h"
#include "pdf_splitter/pdf_page.h"

#include <opencv2/core.hpp>

#include <optional>

namespace ee {

struct SplitPlacement {
  double scale = 0.0;  // pixels per point of split's rendering
  int page_w = 0;      // the rendering's size in pixels
  int page_h = 0;
  int x_offset = 0;    // the rendering's column where the image's first column lies
  double angle = 0.0;  // the turn split gave the rendering (degrees, as the deskew cascade turns), 0.0 when none
};

// How `image` was cut from `page` by split: rendered at split's default
// resolution, any whole dpi or under its 2500-pixel cap, straightened as split
// straightens a page in scanned mode or not, and cut as its left column,
// right column or whole page; the one that gives the image's own pixels.
// Nothing when none does (an image from elsewhere, another page, or a split
// that did it differently). `column_x0_pt`, when known (the split's record),
// says which column to try first: the right one when above 0.
std::optional<SplitPlacement> find_split_placement(const PdfPage& page, const RgbImage& image,
                                                   std::optional<double> column_x0_pt);

// The part of the page under `crop` (pixels of the image), in points: its
// bounding box where split turned the page.
PdfRect page_region_of(const SplitPlacement& at, const cv::Rect& crop);

// `crop` cut from the PDF page rendered at `dpi`: the same part of the page,
// turned as split turned it, (crop size) x dpi / (split's dpi) pixels.
RgbImage cut_split_region(const PdfPage& page, const SplitPlacement& at, const cv::Rect& crop, int dpi);

}  // namespace ee
