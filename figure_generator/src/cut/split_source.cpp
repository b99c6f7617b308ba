#include "cut/split_source.h"

#include "cut/pass_workspace.h"

#include "common/errors.h"
#include "common/line_sink.h"
#include "visual_tracer/deskew.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ee {
namespace {

// The pixels of a page side at a scale, rounded as the page model rounds a
// rendering's box (forgiving float noise of a thousandth of a pixel).
int rendered_extent(double points, double scale) {
  return static_cast<int>(std::ceil(static_cast<float>(points * scale) - 0.001f));
}

// Split's scales that give a rendering `h` pixels high: its default 150 dpi,
// any whole dpi, and the 2500-pixel cap on the longer side.
std::vector<double> split_scales(double pw, double ph, int h) {
  const double cap = 2500.0 / std::max(1.0, std::max(pw, ph));
  std::vector<double> out;
  auto add = [&](double s) {
    s = std::min(s, cap);
    if (rendered_extent(ph, s) != h) return;
    for (double t : out)
      if (std::fabs(t - s) < 1e-12) return;
    out.push_back(s);
  };
  add(150.0 / 72.0);
  const int lo = static_cast<int>(std::floor((h - 1) * 72.0 / ph)), hi = static_cast<int>(std::ceil(h * 72.0 / ph));
  for (int d = std::max(1, lo); d <= hi; ++d) add(d / 72.0);
  add(cap);
  return out;
}

// Whether two images of one size hold the same picture: split's own pixels
// again (the same renderer gives them exactly; another build may differ by
// a level here and there, never along whole edges as a shift of one pixel
// or another page does).
bool same_picture(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  cv::Mat d;
  cv::absdiff(a, b, d);
  d = d.reshape(1);
  const double n = static_cast<double>(d.total());
  if (cv::mean(d)[0] > 1.0) return false;
  cv::Mat far;
  cv::compare(d, 24, far, cv::CMP_GT);
  return cv::countNonZero(far) <= 0.001 * n;
}

// split's straightening turn about the rendering's middle (the deskew
// cascade's own matrix): rendering pixels to straightened ones.
cv::Matx23d turn_of(const SplitPlacement& at) {
  const cv::Point2f centre(static_cast<float>(at.page_w / 2.0), static_cast<float>(at.page_h / 2.0));
  const cv::Mat m = cv::getRotationMatrix2D(centre, at.angle, 1.0);
  return cv::Matx23d(m.ptr<double>(0)[0], m.ptr<double>(0)[1], m.ptr<double>(0)[2], m.ptr<double>(1)[0],
                     m.ptr<double>(1)[1], m.ptr<double>(1)[2]);
}

cv::Matx23d inverse_of(const cv::Matx23d& m) {
  cv::Matx23d inv;
  cv::invertAffineTransform(m, inv);
  return inv;
}

// The corners of `crop` (pixels of the image) on split's unturned rendering,
// in continuous pixel coordinates (a pixel's middle at +0.5).
std::array<cv::Point2d, 4> corners_on_rendering(const SplitPlacement& at, const cv::Rect& crop) {
  const cv::Matx23d inv = inverse_of(turn_of(at));
  const double x0 = crop.x + at.x_offset, x1 = x0 + crop.width, y0 = crop.y, y1 = y0 + crop.height;
  std::array<cv::Point2d, 4> out;
  const cv::Point2d c[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
  for (int i = 0; i < 4; ++i) {
    // Continuous to OpenCV's pixel-middle coordinates and back.
    const cv::Point2d q(c[i].x - 0.5, c[i].y - 0.5);
    out[i] = {inv(0, 0) * q.x + inv(0, 1) * q.y + inv(0, 2) + 0.5, inv(1, 0) * q.x + inv(1, 1) * q.y + inv(1, 2) + 0.5};
  }
  return out;
}

}  // namespace

std::optional<SplitPlacement> find_split_placement(const PdfPage& page, const RgbImage& image,
                                                   std::optional<double> column_x0_pt) {
  if (image.empty()) return std::nullopt;
  const double pw = page.width(), ph = page.height();
  for (const double s : split_scales(pw, ph, image.rows)) {
    const int w = rendered_extent(pw, s);
    if (w < image.cols) continue;
    // The column the record names is tried first; the pixels decide.
    std::vector<int> offsets{0};
    if (w - image.cols != 0) offsets.push_back(w - image.cols);
    if (column_x0_pt && *column_x0_pt > 0.0) std::reverse(offsets.begin(), offsets.end());
    PdfPixmap pix = [&] {
      const PassRender gate(w + 1.0, image.rows + 1.0);
      return page.render_page(s);
    }();
    if (pix.image.rows != image.rows || pix.image.cols != w) continue;
    SplitPlacement at{s, w, image.rows, 0, 0.0};
    auto matches = [&](const cv::Mat& rendering) {
      for (const int x : offsets)
        if (same_picture(rendering(cv::Rect(x, 0, image.cols, image.rows)), image)) {
          at.x_offset = x;
          return true;
        }
      return false;
    };
    if (matches(pix.image)) return at;
    // Split in scanned mode straightens the page before it cuts the columns;
    // its diagnostic line was printed when split ran.
    DeskewResult straight;
    {
      LineCapture quiet;
      straight = safe_orthogonal_diagram_deskew(pix.image);
    }
    if (straight.angle == 0.0 || same_image(straight.image, pix.image)) continue;
    at.angle = straight.angle;
    if (matches(straight.image)) return at;
  }
  return std::nullopt;
}

PdfRect page_region_of(const SplitPlacement& at, const cv::Rect& crop) {
  const std::array<cv::Point2d, 4> c = corners_on_rendering(at, crop);
  double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (const cv::Point2d& p : c) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return PdfRect(x0 / at.scale, y0 / at.scale, x1 / at.scale, y1 / at.scale);
}

RgbImage cut_split_region(const PdfPage& page, const SplitPlacement& at, const cv::Rect& crop, int dpi) {
  const double S = dpi / 72.0;  // pixels per point of the cut
  const double k = S / at.scale;
  if (at.angle == 0.0) {
    // The same rectangle of the page, rendered at the cut's resolution.
    const PdfRect r((crop.x + at.x_offset) / at.scale, crop.y / at.scale, (crop.x + at.x_offset + crop.width) / at.scale,
                    (crop.y + crop.height) / at.scale);
    const PassRender gate(crop.width * k + 2, crop.height * k + 2);
    return page.render_region(r, S).image;
  }
  // Turned: the page under the crop is rendered on whole pixels of the cut's
  // resolution (two more around it for the interpolation), then turned as
  // split turned the page and cut.
  const PdfRect under = page_region_of(at, crop);
  const int page_px_w = rendered_extent(page.width(), S), page_px_h = rendered_extent(page.height(), S);
  const int n_x = std::max(0, static_cast<int>(std::floor(under.x0 * S)) - 2);
  const int n_y = std::max(0, static_cast<int>(std::floor(under.y0 * S)) - 2);
  const int m_x = std::min(page_px_w, static_cast<int>(std::ceil(under.x1 * S)) + 2);
  const int m_y = std::min(page_px_h, static_cast<int>(std::ceil(under.y1 * S)) + 2);
  if (m_x <= n_x || m_y <= n_y) throw EngineError("the traced region lies outside the PDF page");
  const PdfPixmap pix = [&] {
    const PassRender gate(m_x - n_x + 1.0, m_y - n_y + 1.0);
    return page.render_region(PdfRect(n_x / S, n_y / S, m_x / S, m_y / S), S);
  }();
  if (pix.width != m_x - n_x || pix.height != m_y - n_y)
    throw EngineError("the PDF region did not render on the pixels asked for");
  // Output pixel (i, j) -> split's straightened pixel q -> its unturned
  // rendering p -> the region's pixel, all in OpenCV's pixel-middle terms.
  const cv::Matx23d inv = inverse_of(turn_of(at));
  const double ax = crop.x + at.x_offset - 0.5 + 0.5 / k, ay = crop.y - 0.5 + 0.5 / k;
  const double px = inv(0, 0) * ax + inv(0, 1) * ay + inv(0, 2), py = inv(1, 0) * ax + inv(1, 1) * ay + inv(1, 2);
  const cv::Matx23d a(inv(0, 0), inv(0, 1), k * (px + 0.5) - n_x - 0.5, inv(1, 0), inv(1, 1), k * (py + 0.5) - n_y - 0.5);
  const cv::Size size(std::max(1, static_cast<int>(std::lround(crop.width * k))),
                      std::max(1, static_cast<int>(std::lround(crop.height * k))));
  RgbImage out;
  cv::warpAffine(pix.image, out, cv::Mat(a), size, cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                 cv::Scalar::all(255));
  return out;
}

}  // namespace ee
