// An option's own small picture: cut from the PDF when one is found, else
// from its page image; or the number line it describes, drawn.
#include "cut/cuts.h"
#include "cut/pdf_crop.h"

#include "common/files.h"
#include "figure_generator/number_line.h"
#include "visual_tracer/box_crop.h"

#include <algorithm>
#include <exception>
#include <string>

namespace ee {

bool cut_option(const OptionRequest& r, const QuestionRequest& q, PassLines& lines, OptionCut& out) {
  std::optional<CropCheck>& check = out.check;
  const OptionCropRequest& c = *r.crop;
  const std::string where = "Q" + q.q_num + " opt " + std::to_string(r.number);
  if (c.pdf) {
    try {
      // A page that is not in the document crops nothing, silently.
      PageFitted fitted;
      const std::optional<PdfCrop> crop =
          crop_pdf_region(*c.pdf, c.box, 2.0, r.out_file, {}, &fitted, /*is_option=*/true);
      if (fitted.moved()) out.page_fit = fitted;
      if (crop) {
        check = crop->check;
        return true;
      }
    } catch (const std::exception& e) {
      lines.line("Warning: Option PDF vector crop failed for " + where + ": " + e.what());
      out.pdf_failed = e.what();
    }
  }
  if (!c.raster) return false;
  try {
    const Box2d& b = c.box.get();
    crop_by_box2d(*c.raster, {b[0], b[1], b[2], b[3]}, r.out_file);
  } catch (const std::exception& e) {
    lines.line("Warning: Option raster crop failed for " + where + ": " + e.what());
    out.raster_failed = e.what();
    return false;
  }
  // Only a crop written by this call counts; a file left by an earlier run
  // is not this option's crop.
  if (!path_exists(r.out_file)) return false;
  out.from_raster = true;
  // The box is cut as it stands (edges at int(v * size / 1000)); what runs
  // through its edges is measured on the same page image. A page that no
  // longer decodes only leaves the crop unmeasured.
  try {
    const Box2d& b = c.box.get();
    const RgbImage page = decode_page_image(*c.raster);
    auto edge = [](double v, int size) { return int(std::clamp(v * size / 1000.0, 0.0, double(size))); };
    const int x0 = edge(b[1], page.cols), y0 = edge(b[0], page.rows);
    const BoxCropOptions cropped;  // the trim crop_by_box2d gives it
    check = check_raster_crop(page, cv::Rect(x0, y0, edge(b[3], page.cols) - x0, edge(b[2], page.rows) - y0), b,
                              {.bg_thresh = cropped.bg_thresh, .padding_px = cropped.padding_px});
  } catch (const std::exception&) {
  }
  return true;
}

void cut_number_line(const OptionRequest& r) {
  const NumberLineRequest& n = *r.number_line;
  render_number_line(r.out_file, n.tick, n.marker, n.direction);
}

}  // namespace ee
