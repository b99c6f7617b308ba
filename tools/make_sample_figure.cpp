// Writes a small sample figure for the demo: a framed triangle with an axis
// label, off-centre on a wide white canvas, plus a page rule at the top that the
// autocrop is expected to ignore.
#include "common/image_io.h"

#include <opencv2/imgproc.hpp>

#include <iostream>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_sample_figure <out.png>\n";
    return 2;
  }
  ee::RgbImage img(600, 900, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::line(img, {0, 12}, {899, 12}, cv::Scalar(0, 0, 0), 2);  // page rule
  std::vector<cv::Point> tri{{300, 420}, {520, 420}, {300, 200}};
  cv::polylines(img, tri, true, cv::Scalar(20, 20, 20), 3, cv::LINE_AA);
  cv::putText(img, "x", {530, 440}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0, 0, 0), 2, cv::LINE_AA);
  img.at<cv::Vec3b>(500, 700) = cv::Vec3b(0, 0, 0);  // a speck
  try {
    ee::write_image_file(argv[1], img, {}, true);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
