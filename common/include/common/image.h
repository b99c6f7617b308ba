#pragma once
// Image value types shared by every module.
//
// RgbImage: cv::Mat of type CV_8UC3 with channels in R, G, B order (not
// OpenCV's usual BGR), rows top to bottom. GrayImage: cv::Mat of type CV_8UC1.
// They are aliases so the OpenCV calls apply directly; the channel order is a
// convention that every function in this code base keeps.
//
// An operation that finds nothing to change returns its input Mat itself (the
// same data pointer); callers detect "unchanged" with same_image() or
// pixel_equal().
#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace ee {

using RgbImage = cv::Mat;
using GrayImage = cv::Mat;

// Converts an image decoded by OpenCV (BGR / BGRA / gray, 8 or 16 bit) to an
// 8-bit RgbImage. An alpha channel is dropped, not composited.
RgbImage to_rgb_from_decoded(const cv::Mat& decoded);

// Grey by the luma weights 0.299 R + 0.587 G + 0.114 B (cv::COLOR_RGB2GRAY).
GrayImage rgb_to_gray(const RgbImage& rgb);

// True when both headers point at the same pixel data with the same geometry.
bool same_image(const cv::Mat& a, const cv::Mat& b);

// True when both images have the same size, type and every pixel equal.
bool pixel_equal(const cv::Mat& a, const cv::Mat& b);

}  // namespace ee
