// The placeholder drawing for a figure with nothing to cut it from: one plain
// outline whose shape follows the figure's kind, so the page still shows a
// figure of the right sort where the teacher expects one.
#include "figure_generator/figure_pass.h"

#include "common/files.h"
#include "common/image_io.h"
#include "common/text.h"

#include <opencv2/imgproc.hpp>

#include <exception>
#include <vector>

namespace ee {

void draw_placeholder_figure(FigureContext& ctx) {
  try {
    RgbImage canvas(200, 300, CV_8UC3, cv::Scalar(255, 255, 255));
    const cv::Scalar black(0, 0, 0);
    constexpr int kLine = 3;
    if (contains(ctx.fig_type, "triangle") || contains(ctx.desc, "삼각형")) {
      const std::vector<cv::Point> pts{{150, 30}, {50, 170}, {250, 170}};
      cv::polylines(canvas, pts, true, black, kLine);
    } else if (contains(ctx.fig_type, "circle") || contains(ctx.desc, "원")) {
      // The ellipse inscribed in the box (50, 20) .. (250, 180).
      cv::ellipse(canvas, cv::Point(150, 100), cv::Size(100, 80), 0, 0, 360, black, kLine);
    } else {
      cv::rectangle(canvas, cv::Point(40, 30), cv::Point(260, 170), black, kLine);
    }
    write_image_file(ctx.out_file, canvas, {.dpi = 300.0});
    ctx.figure["image_path"] = absolute_path(ctx.out_file);
    record_print_size(ctx.figure, {52.0, 36.0});
    print_pass_line("  Q" + ctx.q_num + ": Minimal Ravix geometric diagram generated (" +
                    ctx.out_file + ")");
  } catch (const std::exception& e) {
    print_pass_line("Warning: Minimal Ravix render failed for Q" + ctx.q_num + ": " + e.what());
  }
}

}  // namespace ee
