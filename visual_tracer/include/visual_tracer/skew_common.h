#pragma once
// Pieces shared by the three skew detectors: the detector result record, the
// grey conversion they all start from and the background-relative ink mask.
//
// Skew angles are in degrees, positive when the content is turned clockwise as
// seen on screen (x right, y down); straightening rotates by the same angle
// with cv::getRotationMatrix2D, which turns the image counter-clockwise.
#include "common/image.h"

namespace ee {

// What a detector reports when the caller also wants to know whether the
// detector recognised its kind of structure at all.
struct SkewDetection {
  double angle = 0.0;  // 0.0, or a tilt inside the correction band, 2 decimals
  bool found = false;  // the structure was recognised (even when angle is 0.0)
};

namespace skew_detail {

// Grey view of a detector input: a 1-channel image is used as it is, a 3- or
// 4-channel image is converted from R,G,B(,A) with the luma weights. Throws
// cv::Exception for anything else.
GrayImage detector_gray(const cv::Mat& img);

// Linear-interpolation percentile (q in 0..100) of all values of an 8-bit
// single-channel image, taken from its histogram; equal to ee::percentile over
// the same values but without copying and sorting every pixel.
double gray_percentile(const GrayImage& gray, double q);

// 255 where grey <= thresh, 0 elsewhere (cv::THRESH_BINARY_INV).
GrayImage ink_mask(const GrayImage& gray, int thresh);

// The detectors' shared result rule: `a` itself when lo <= |a| <= hi, rounded
// half-to-even to 2 decimals, and 0.0 otherwise.
double band_angle(double a, double lo, double hi);

}  // namespace skew_detail
}  // namespace ee
