#include "cut/cuts.h"

#include "common/image_io.h"
#include "common/text.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace ee {

void cut_placeholder(const FigureRequest& r) {
  // Rows come first: 300 wide by 200 high, so the points below, given x first, stay inside.
  RgbImage canvas(200, 300, CV_8UC3, cv::Scalar(255, 255, 255));
  const cv::Scalar black(0, 0, 0);
  constexpr int kLine = 3;
  // Tested first, so a request matching both shapes gets the triangle.
  if (contains(r.fig_type, "triangle") || contains(r.desc, "삼각형")) {
    const std::vector<cv::Point> pts{{150, 30}, {50, 170}, {250, 170}};
    cv::polylines(canvas, pts, true, black, kLine);
  } else if (contains(r.fig_type, "circle") || contains(r.desc, "원")) {
    // The ellipse inscribed in the box (50, 20) .. (250, 180).
    cv::ellipse(canvas, cv::Point(150, 100), cv::Size(100, 80), 0, 0, 360, black, kLine);
  } else {
    cv::rectangle(canvas, cv::Point(40, 30), cv::Point(260, 170), black, kLine);
  }
  write_image_file(r.out_file, canvas, {.dpi = 300.0});
}

}  // namespace ee
