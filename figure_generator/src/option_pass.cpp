#include "figure_generator/figure_pass.h"

namespace ee {

// Options are not cut in this build yet.
void run_option_pass(QuestionContext&) {}

}  // namespace ee
