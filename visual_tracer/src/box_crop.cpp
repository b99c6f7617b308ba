/*
 * Cuts a box, given in thousandths of the image size, out of an image file and writes it to
 * another file with the surplus paper trimmed off. The box values are checked before decoding,
 * then scaled to pixel edges, and the region passes through snug_diagram_autocrop on its way to
 * the encoder.
 */
#include "visual_tracer/box_crop.h"

#include "common/box2d.h"
#include "common/errors.h"
#include "common/image_io.h"
#include "visual_tracer/autocrop.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ee {
namespace {

// int(v * size / 1000), clamped to 0..size first so that boxes reaching past
// the image (or far past it) stay in range.
int scaled_edge(double v, int size) {
  const double p = v * size / 1000.0;
  return static_cast<int>(std::clamp(p, 0.0, static_cast<double>(size)));
}

// The box as it reads in a message: [100, 200.5, 300, 400].
std::string box_text(const Box2d& b) {
  std::string s = "[";
  for (std::size_t i = 0; i < b.size(); ++i) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, b[i]);
    if (i) s += ", ";
    s.append(buf, r.ptr);
  }
  return s + "]";
}

}  // namespace

std::string crop_by_box2d(const std::string& src_img, const std::vector<double>& box_2d,
                          const std::string& out_path, const BoxCropOptions& opts) {
  const Box2d box = box2d_from_values(box_2d);
  // Must come before scaled_edge: std::clamp lets NaN through, and casting NaN to int is
  // undefined.
  for (double v : box) {
    if (!std::isfinite(v)) throw EngineError("Box " + box_text(box) + " holds a value that is not a finite number");
  }
  const RgbImage page = decode_image_file(src_img);
  const int W = page.cols, H = page.rows;
  // Values run y, x, y, x. On an image 2000 wide and 1000 high, [100, 200, 300, 400] gives rows
  // 100 to 300 and columns 400 to 800, ends exclusive.
  const int y0 = scaled_edge(box[0], H), x0 = scaled_edge(box[1], W);
  const int y1 = scaled_edge(box[2], H), x1 = scaled_edge(box[3], W);
  if (x1 <= x0 || y1 <= y0) {
    throw EngineError("Box " + box_text(box) + " leaves no pixel of the " + std::to_string(W) + "x" +
                      std::to_string(H) + " image " + src_img);
  }
  const RgbImage region = page(cv::Rect(x0, y0, x1 - x0, y1 - y0));
  const RgbImage trimmed =
      snug_diagram_autocrop(region, {.bg_thresh = opts.bg_thresh, .padding_px = opts.padding_px});
  write_image_file(out_path, trimmed, EncodeOptions{.dpi = static_cast<double>(opts.dpi), .smallest = true}, true);
  return out_path;
}

}  // namespace ee
