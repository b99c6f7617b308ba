#pragma once
// Raster diagram tracer: cuts a figure out of a page image by walking from the
// rough box to the nearest band of white in each direction, so labels that
// stick out of the box come along while neighbouring text stays out; then
// trims, tints the grey shading, writes at the target resolution and checks
// the written file.
#include "common/box2d.h"
#include "common/image.h"

#include <optional>
#include <string>

namespace ee {

// The gap-search settings of one trace, fixed by the page kind.
struct WhiteGapParams {
  int bg_thresh = 245;    // a pixel is ink when one of its channels is below this
  int gap_needed_x = 8;   // white columns that make a gap
  int gap_needed_y = 6;   // white rows that make a gap
  int max_ink_col = 3;    // ink pixels a white column may hold
  int max_ink_row = 3;    // ink pixels a white row may hold (scanned: set after the side walks)
  int trim_thresh = 248;  // threshold of the final trim
};

// Pixel rectangle of a crop; right and bottom are exclusive.
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct WhiteGapTrace {
  WhiteGapParams params;
  PixelBox seeds;  // the rough box in pixels (may lie partly outside the image)
  PixelBox walks;  // the edges the four walks found, before they settle and the side margin
  PixelBox crop;   // the rectangle to cut, inside the image and never empty
};

// Finds the crop rectangle for `box_2d` (0..1000 of the whole page) on `page`
// (RGB). Top and bottom are decided first, over the figure's columns, then
// the sides over the rows kept; each edge then settles in the white gap
// nearest to the figure (leaving out a foreign text line or rule that a walk
// crossed, going on past a gap that the figure's own strokes span, taking in
// a label standing close), and the side margin stops at the middle of the
// white gap it stands in when ink lies beyond. Reads only pixels inside the image. Throws EngineError when a box
// value is not finite, when the box starts at or past the image's last column
// or row, or when the box leaves no pixel of the image.
WhiteGapTrace trace_white_gap_box(const RgbImage& page, const Box2d& box_2d, bool is_scanned_noisy = false);

// The tilt the page image still has, by the deskew cascade's own decision
// (its tiers in order, the first that recognises its structure deciding),
// without turning it: 0.0 when the page is straight, or was straightened
// already, to within the cascade's deadband. Never throws.
double measure_page_tilt(const RgbImage& page);

struct CropStraightening {
  RgbImage image;      // the crop itself (same data) when it is not turned
  double angle = 0.0;  // the turn made, degrees; 0.0 when none
  std::string tier;    // the detector whose evidence it was, when turned
};

// Straightens a traced crop on evidence of its own only: a frame (box tier)
// or agreeing long rules (line tier) of the figure, never text alone. The
// turn goes the way the page itself is still tilted (`page_tilt`, as
// measure_page_tilt gives it) and never further; on a straight page the crop
// is not turned. The canvas grows so the turned corners stay, the new corners
// white. Logs a turn as the deskew cascade does. Never throws.
CropStraightening straighten_traced_crop(const RgbImage& crop, double page_tilt);

class VisualGeometryTracer {
 public:
  // Throws EngineError when the colour is not "#RRGGBB" hexadecimal (any
  // number of leading '#').
  explicit VisualGeometryTracer(int target_dpi = 600, std::string target_pastel_hex = "#D0D0C0");

  // Cuts, trims, shades and writes one figure to output_image_path (parent
  // folders are created), then checks the written file: a pass prints
  // "[DiagramIntegrityGuard] PASSED: ..." on standard output, a refusal prints
  // the failure on standard error and rethrows the ImageIntegrityError (the
  // file stays). A missing page image throws "Page image not found: {path}".
  std::string crop_precision_science_diagram(const std::string& page_image_path, const Box2d& box_2d,
                                             const std::string& output_image_path,
                                             bool is_scanned_noisy = false) const;
  // The same crop for mathematics and general figures.
  std::string crop_pure_diagram(const std::string& page_image_path, const Box2d& box_2d,
                                const std::string& output_image_path, bool is_scanned_noisy = false) const;

  // The same two crops on a page already decoded (RGB), for a caller that holds
  // its pixels; they return the image written to output_image_path, so that
  // the caller need not decode it again.
  RgbImage crop_precision_science_diagram(const RgbImage& page, const Box2d& box_2d,
                                          const std::string& output_image_path,
                                          bool is_scanned_noisy = false) const;
  RgbImage crop_pure_diagram(const RgbImage& page, const Box2d& box_2d, const std::string& output_image_path,
                             bool is_scanned_noisy = false) const;

  // The steps after the cut, for a region of the traced rectangle cut
  // elsewhere (from the PDF a page image was rendered from, at the scan's
  // own resolution): trims at `trim_thresh`, shades, writes at `dpi` and
  // checks the written file, as the crops above do. Returns the image written.
  RgbImage finish_traced_region(const RgbImage& region, int trim_thresh, const std::string& output_image_path,
                                int dpi) const;

  // The page image at `path` decoded to RGB; throws "Page image not found:
  // {path}" when nothing is there, the decoder's error when it is no image.
  static RgbImage read_page_image(const std::string& path);

  // Maps the dominant grey shade (60..234) to the pastel colour, black and
  // white staying put. An image with too little shading (1.5 % of its pixels
  // or less) is returned itself. An absent colour means the tracer's own.
  RgbImage apply_pastel_shading(const RgbImage& img_rgb,
                                const std::optional<std::string>& target_hex = std::nullopt) const;

  int target_dpi() const { return target_dpi_; }
  const std::string& target_pastel_hex() const { return target_pastel_hex_; }

 private:
  int target_dpi_;
  std::string target_pastel_hex_;
};

}  // namespace ee
