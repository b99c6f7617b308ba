/*
 * Brings OpenCV matrices of several depths and channel counts to 8-bit RGB, derives grey from
 * that, and compares images, first by shared memory and then by content.
 */
#include "common/image.h"

#include "common/errors.h"

#include <opencv2/imgproc.hpp>

namespace ee {

RgbImage to_rgb_from_decoded(const cv::Mat& decoded) {
  if (decoded.empty()) throw EngineError("Empty image");
  cv::Mat m8;
  if (decoded.depth() == CV_8U) {
    m8 = decoded;
  } else if (decoded.depth() == CV_16U) {
    // Dividing by 257 maps the full range exactly, 65535 to 255. Floating-point samples below are
    // taken as 0 to 1, and convertTo saturates what falls outside.
    decoded.convertTo(m8, CV_8U, 1.0 / 257.0);
  } else if (decoded.depth() == CV_32F || decoded.depth() == CV_64F) {
    decoded.convertTo(m8, CV_8U, 255.0);
  } else {
    decoded.convertTo(m8, CV_8U);
  }
  RgbImage out;
  switch (m8.channels()) {
    case 1: cv::cvtColor(m8, out, cv::COLOR_GRAY2RGB); break;
    case 3: cv::cvtColor(m8, out, cv::COLOR_BGR2RGB); break;
    case 4: cv::cvtColor(m8, out, cv::COLOR_BGRA2RGB); break;  // alpha dropped, not composited
    default: throw EngineError("Unsupported channel count: " + std::to_string(m8.channels()));
  }
  return out;
}

GrayImage rgb_to_gray(const RgbImage& rgb) {
  GrayImage g;
  cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
  return g;
}

// True only for two views of the same buffer; equal pixels in separate buffers need pixel_equal.
bool same_image(const cv::Mat& a, const cv::Mat& b) {
  return a.data == b.data && a.rows == b.rows && a.cols == b.cols && a.type() == b.type() &&
         a.step == b.step;
}

bool pixel_equal(const cv::Mat& a, const cv::Mat& b) {
  if (a.rows != b.rows || a.cols != b.cols || a.type() != b.type()) return false;
  if (same_image(a, b)) return true;
  if (a.empty()) return true;
  cv::Mat diff;
  // Channels become extra columns because countNonZero accepts single-channel input only.
  cv::compare(a.reshape(1), b.reshape(1), diff, cv::CMP_NE);
  return cv::countNonZero(diff) == 0;
}

}  // namespace ee
