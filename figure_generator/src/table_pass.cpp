#include "figure_generator/figure_pass.h"

namespace ee {

// Tables are not cut in this build yet.
void run_table_pass(QuestionContext&) {}

}  // namespace ee
