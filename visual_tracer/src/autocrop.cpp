#include "visual_tracer/autocrop.h"

#include "common/image_io.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

namespace ee {
namespace {

// The rectangle of `work` that the trim keeps; none when the image is left
// as it is (too small, no ink, nothing but specks and rules).
std::optional<cv::Rect> kept_rect(const RgbImage& work, const AutocropOptions& opts) {
  const int ih = work.rows, iw = work.cols;
  if (ih < 15 || iw < 15) return std::nullopt;

  const int top = std::max(10, opts.padding_px + 2);
  const int bottom = std::max(16, opts.padding_px + 8);
  const int side = std::max(10, opts.padding_px + 2);

  // Ink: any channel below the threshold. Rows are independent, so bands of
  // them are built on the machine's cores; the mask is the same either way.
  cv::Mat ink(ih, iw, CV_8UC1);
  const int t = opts.bg_thresh;
  std::atomic<bool> any_ink{false};
  cv::parallel_for_(cv::Range(0, ih), [&](const cv::Range& rows) {
    unsigned seen = 0;
    for (int y = rows.start; y < rows.end; ++y) {
      const std::uint8_t* p = work.ptr<std::uint8_t>(y);
      std::uint8_t* m = ink.ptr<std::uint8_t>(y);
      for (int x = 0; x < iw; ++x) {
        const bool background = p[3 * x] >= t && p[3 * x + 1] >= t && p[3 * x + 2] >= t;
        m[x] = background ? 0 : 255;
        seen |= m[x];
      }
    }
    if (seen) any_ink.store(true, std::memory_order_relaxed);
  }, std::max(1.0, ih / 64.0));
  if (!any_ink.load()) return std::nullopt;

  cv::Mat labels, stats, centroids;
  int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);

  const int bv = std::max(25, static_cast<int>(0.1 * ih));
  const int bh = std::max(25, static_cast<int>(0.1 * iw));
  bool any = false;
  int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
  for (int i = 1; i < n; ++i) {
    const int x = stats.at<int>(i, cv::CC_STAT_LEFT);
    const int y = stats.at<int>(i, cv::CC_STAT_TOP);
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
    const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    const int area = stats.at<int>(i, cv::CC_STAT_AREA);
    // Specks.
    if (area < 4) continue;
    // Tall hairline slivers: scan edges, column rules.
    if (h >= 0.7 * ih && w <= 4) continue;
    const bool touches_top = y <= bv;
    const bool touches_bottom = y + h >= ih - bv;
    const bool touches_left = x <= bh;
    const bool touches_right = x + w >= iw - bh;
    // Thin rules of the surrounding page in the outer band.
    if ((touches_top || touches_bottom) && h <= 5 && w >= 0.25 * iw) continue;
    if ((touches_left || touches_right) && w <= 5 && h >= 0.25 * ih) continue;
    if (!any) {
      X0 = x, Y0 = y, X1 = x + w, Y1 = y + h;
      any = true;
    } else {
      X0 = std::min(X0, x);
      Y0 = std::min(Y0, y);
      X1 = std::max(X1, x + w);
      Y1 = std::max(Y1, y + h);
    }
  }
  if (!any) return std::nullopt;

  const int y0 = std::max(0, Y0 - top);
  const int y1 = std::min(ih, Y1 + bottom);
  const int x0 = std::max(0, X0 - side);
  const int x1 = std::min(iw, X1 + side);
  return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

// Trims the working image (owned by this call) and returns a copy of the kept
// rectangle, or the working image itself when nothing is trimmed.
RgbImage trim_working_image(const RgbImage& work, const AutocropOptions& opts) {
  const std::optional<cv::Rect> r = kept_rect(work, opts);
  if (!r) return work;
  return work(*r).clone();
}

}  // namespace

RgbImage snug_diagram_autocrop(const RgbImage& img, const AutocropOptions& opts) {
  // The trim only reads its working image, so the caller's image serves as
  // it; what is returned is always a copy.
  const std::optional<cv::Rect> r = kept_rect(img, opts);
  return r ? img(*r).clone() : img.clone();
}

cv::Rect snug_diagram_autocrop_rect(const RgbImage& img, const AutocropOptions& opts) {
  return kept_rect(img, opts).value_or(cv::Rect(0, 0, img.cols, img.rows));
}

RgbImage snug_diagram_autocrop_decoded(const cv::Mat& decoded, const AutocropOptions& opts) {
  return trim_working_image(to_rgb_from_decoded(decoded), opts);
}

RgbImage snug_diagram_autocrop(const std::string& path, const AutocropOptions& opts) {
  return trim_working_image(decode_image_file(path), opts);
}

}  // namespace ee
