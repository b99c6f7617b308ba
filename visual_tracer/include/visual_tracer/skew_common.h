#pragma once
// Pieces shared by the three skew detectors: the detector result record, the
// grey page they all start from (a scanner's dark border painted out) and the
// background-relative ink mask.
//
// Skew angles are in degrees, positive when the content is turned clockwise as
// seen on screen (x right, y down); straightening rotates by the same angle
// with cv::getRotationMatrix2D, which turns the image counter-clockwise.
#include "common/image.h"

#include <optional>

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
// the same values but without copying and sorting every pixel. With a mask,
// of the values where the mask is 0 only (none: 0.0).
double gray_percentile(const GrayImage& gray, double q);
double gray_percentile_outside(const GrayImage& gray, const GrayImage& mask, double q);

// The dark border a scanner leaves beside or around a page: ink that touches
// the image's edge and is solid (a square of border_core_px fits inside it
// there), holes included. `paint` is that ink widened by border_fringe_px for
// its ragged edge; `page` is the bounding box of everything else, the page
// itself. None when there is no such ink, and when it would cover over half
// the image (that is no page with a border but a dark picture). `thresh` is
// the ink threshold.
struct BorderOptions {
  int border_core_px = 15;
  int border_fringe_px = 4;
  // Anything else smaller than this share of the image and cut off from the
  // rest by the border is a hole in it (a light speck), not page.
  double max_hole_ratio = 0.005;
};
struct ScannerBorder {
  GrayImage paint;  // 255 on the border and its fringe
  cv::Rect page;
  double page_px = 0.0;  // pixels not of the border itself (the fringe is page)
};
std::optional<ScannerBorder> find_scanner_border(const GrayImage& gray, int thresh, const BorderOptions& opts = {});

// What every detector reads: the grey view of its input and that grey's 90th
// percentile (the paper level). Where a scanner left a border, the grey is the
// page's box alone, the border's remains in it painted in the paper level of
// the page, so that no tier takes the border's straight edges for the page's
// or measures the page against the border's area. Without a border `gray` is
// detector_gray's image (for a 1-channel input, the input itself) and nothing
// is copied.
struct DetectorPage {
  GrayImage gray;
  double level = 0.0;
  double area = 0.0;    // pixels of the page itself: of `gray`, less the border's
  bool border = false;  // a border was left out
};
DetectorPage detector_page(const cv::Mat& img);

// The threshold of the box and line detectors' ink mask for a paper level.
int stroke_ink_threshold(double level);

// 255 where grey <= thresh, 0 elsewhere (cv::THRESH_BINARY_INV).
GrayImage ink_mask(const GrayImage& gray, int thresh);

// The detectors' shared result rule: `a` itself when lo <= |a| <= hi, rounded
// half-to-even to 2 decimals, and 0.0 otherwise.
double band_angle(double a, double lo, double hi);

}  // namespace skew_detail
}  // namespace ee
