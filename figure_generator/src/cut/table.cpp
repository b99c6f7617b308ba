// A table rendered from the source PDF at print resolution, snapped as a
// table, straightened and trimmed.
#include "cut/cuts.h"
#include "cut/pdf_crop.h"

#include "common/image_io.h"
#include "pdf_splitter/region_crop.h"
#include "visual_tracer/autocrop.h"
#include "visual_tracer/deskew.h"

#include <exception>

namespace ee {
namespace {

// Straightens and trims the crop in place; returns the pixels now in the file.
RgbImage straighten_and_trim(const std::string& out_file, const RgbImage& written) {
  const RgbImage img = written.empty() ? decode_image_file(out_file) : written;
  const DeskewResult straight = safe_orthogonal_diagram_deskew(img);
  const RgbImage trimmed = snug_diagram_autocrop(straight.image, {.bg_thresh = 240, .padding_px = 6});
  write_image_file(out_file, trimmed, {.dpi = double(kPrintDpi), .smallest = true});
  return trimmed;
}

}  // namespace

CutImage cut_table(const TableRequest& r, const QuestionRequest& q, PassLines& lines) {
  r.box.get();  // a box holding text fails before the PDF is opened
  PageFitted fitted;
  const PdfCrop crop = *crop_pdf_region(r.pdf, r.box, 2.0, r.out_file,
                                        figure_and_table_neighbours(q, ItemKind::kTable, r.index), &fitted);  // never skipped
  CutImage out{.pixels = RgbImage(), .png_bytes = crop.png.size(), .check = crop.check};
  if (fitted.moved()) out.page_fit = fitted;
  try {
    out.pixels = straighten_and_trim(r.out_file, crop.pixels);
  } catch (const std::exception& e) {
    lines.line("Warning: table snug autocrop notice for Q" + q.q_num + ": " + e.what());
    out.trim_failed = e.what();
  }
  return out;
}

}  // namespace ee
