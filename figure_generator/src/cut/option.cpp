// An option's own small picture: cut from the PDF when one is found, else
// from its page image; or the number line it describes, drawn.
#include "cut/cuts.h"
#include "cut/pdf_crop.h"

#include "common/files.h"
#include "figure_generator/number_line.h"
#include "visual_tracer/box_crop.h"

#include <exception>
#include <string>

namespace ee {

bool cut_option(const OptionRequest& r, const QuestionRequest& q, PassLines& lines) {
  const OptionCropRequest& c = *r.crop;
  const std::string where = "Q" + q.q_num + " opt " + std::to_string(r.number);
  if (c.pdf) {
    try {
      // A page that is not in the document crops nothing, silently.
      if (crop_pdf_region(*c.pdf, c.box, 2.0, r.out_file)) return true;
    } catch (const std::exception& e) {
      lines.line("Warning: Option PDF vector crop failed for " + where + ": " + e.what());
    }
  }
  if (!c.raster) return false;
  try {
    const Box2d& b = c.box.get();
    crop_by_box2d(*c.raster, {b[0], b[1], b[2], b[3]}, r.out_file);
  } catch (const std::exception& e) {
    lines.line("Warning: Option raster crop failed for " + where + ": " + e.what());
    return false;
  }
  // Only a crop written by this call counts; a file left by an earlier run
  // is not this option's crop.
  return path_exists(r.out_file);
}

void cut_number_line(const OptionRequest& r) {
  const NumberLineRequest& n = *r.number_line;
  render_number_line(r.out_file, n.tick, n.marker, n.direction);
}

}  // namespace ee
