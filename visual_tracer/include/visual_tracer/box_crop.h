#pragma once
// Crop of a rough box from a page image, for answer options that have only a
// page image to come from.
#include <string>
#include <vector>

namespace ee {

struct BoxCropOptions {
  int bg_thresh = 240;  // trim: a pixel is background when every channel >= this
  int padding_px = 6;   // trim margins (see snug_diagram_autocrop)
  int dpi = 600;        // resolution recorded in the output
};

// Cuts box_2d ([ymin, xmin, ymax, xmax] on the 0..1000 scale of the image
// at src_img; edge = int(v * size / 1000)) out of the image, clamped to it,
// trims it to its ink with snug_diagram_autocrop and writes it to out_path
// (format by extension, dpi recorded, strongest compression; missing
// directories are created). Returns out_path. Throws EngineError when the box
// is not four finite numbers or leaves no pixel of the image, when the image
// cannot be read or decoded, and when the output cannot be written.
std::string crop_by_box2d(const std::string& src_img, const std::vector<double>& box_2d,
                          const std::string& out_path, const BoxCropOptions& opts = {});

}  // namespace ee
