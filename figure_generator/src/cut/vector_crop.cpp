// A figure cut from the source PDF itself at print resolution, its rough box
// snapped to the drawing and walled off from the question text.
#include "cut/cuts.h"
#include "cut/pdf_crop.h"

#include "common/image_io.h"
#include "pdf_splitter/region_crop.h"
#include "visual_tracer/autocrop.h"

#include <exception>

namespace ee {

std::vector<ItemBox> figure_and_table_neighbours(const QuestionRequest& q, ItemKind kind, std::size_t index) {
  std::vector<ItemBox> out = q.neighbours_of(kind, index);
  std::erase_if(out, [](const ItemBox& b) { return b.kind == ItemKind::kOption; });
  return out;
}

CutImage cut_vector_crop(const FigureRequest& r, const QuestionRequest& q) {
  PageFitted fitted;
  const PdfCrop crop = *crop_pdf_region(*r.pdf, r.box, 0.0, r.out_file,
                                        figure_and_table_neighbours(q, ItemKind::kFigure, r.index),
                                        &fitted);  // clamped: never skipped
  CutImage out{.pixels = crop.pixels, .png_bytes = crop.png.size(), .check = crop.check};
  if (fitted.moved()) out.page_fit = fitted;
  // The file's bytes are the encoding of these pixels at print resolution.
  const bool encoded_here = !crop.pixels.empty();

  // Trim again; a failure leaves the file as written, without a word.
  try {
    RgbImage pixels = encoded_here ? crop.pixels : decode_image_bytes(crop.png);
    const RgbImage again = snug_diagram_autocrop(pixels, kCropTrim);
    // An unchanged image would be encoded to the very bytes already on disk.
    if (!(encoded_here && again.size() == pixels.size()))
      write_image_file(r.out_file, again, {.dpi = double(kPrintDpi), .smallest = true});
    out.pixels = again;
  } catch (const std::exception&) {
    out.pixels = RgbImage();
  }
  return out;
}

}  // namespace ee
