#include "figure_generator/figure_pass.h"

namespace ee {

// Until the page-image path is built, a figure that reaches branch 4 gets the
// placeholder drawing.
void run_page_image_branch(FigureContext& ctx) { draw_placeholder_figure(ctx); }

}  // namespace ee
