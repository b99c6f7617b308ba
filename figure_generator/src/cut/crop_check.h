#pragma once
// What a cut measures about its crop for the record step to judge: where the
// crop lies on its page beside the rough box it came from, and every piece of
// ink of the page that runs through one of its edges, with what that ink is
// (a text line, a placed picture, a drawing) when the page says.
#include "common/box2d.h"
#include "common/image.h"
#include "pdf_splitter/pdf_page.h"
#include "visual_tracer/autocrop.h"

#include <string>
#include <vector>

namespace ee {

enum class CropEdge { kTop, kBottom, kLeft, kRight };
const char* edge_name(CropEdge e);

// Page words as the notes quote them: joined by spaces, without the private
// use code points of fonts' own glyphs, at most 40 code points, in quotation
// marks ("(symbols of a maths font)" when nothing readable is left).
std::string quoted_page_words(const std::vector<std::string>& words);

// Ink that runs through an edge of a crop.
struct EdgeCrossing {
  CropEdge edge = CropEdge::kTop;
  // The crop keeps most of it, so its own ink is cut; otherwise it is foreign
  // ink reaching into the crop.
  bool own = false;
  // Held whole by the crop beyond its rough box (foreign), or left out whole
  // though it lies within the rough box (own), rather than cut by the edge;
  // `edge` is then the side it lies beyond.
  bool whole = false;
  std::string what;     // "a placed picture", "the words \"...\"", "a drawing", "ink"
  std::string detail;   // said instead of the reach, when set
  double beyond = 0.0;  // how far it reaches past the edge
  double within = 0.0;  // how far it reaches into the crop
};

struct CropCheck {
  std::string unit;  // "pt" (a PDF crop) or "px" (of the page image)
  // The crop's place on the page, and the rough box it was cut for, in unit.
  double crop_w = 0, crop_h = 0;
  double rough_w = 0, rough_h = 0;
  std::vector<EdgeCrossing> crossings;
};

// A crop of `page` over `placed` (points), cut for the rough rectangle
// `rough` (points), holding `pixels` (the crop as rendered, any resolution):
// where ink reaches the crop's border, a margin round it is rendered to find
// the ink that runs through the edge, named by what the page holds there.
// Question text that the crop holds whole outside its rough box counts as
// taken in too, unless the crop is a figure and table taken as one
// (`unified`), whose table text lies outside the figure's box by design.
// Words within the rough box that the crop leaves out whole are the item's
// own when it is a table or an answer option (`option`), whose words are
// what it shows; otherwise only a figure's labels are.
CropCheck check_pdf_crop(const PdfPage& page, const PdfRect& placed, const PdfRect& rough, const RgbImage& pixels,
                         bool unified, bool option = false);

// A crop of the page image over `crop` (pixels, right and bottom exclusive)
// cut for `box` (0..1000 of the page image) and then trimmed with `trim`
// before it is written: what the trim takes off (paper, and the thin rules of
// the page along its sides) is not in the image.
CropCheck check_raster_crop(const RgbImage& page, const cv::Rect& crop, const Box2d& box, const AutocropOptions& trim);

}  // namespace ee
