#include "handlers.h"

namespace ee::cli {

int run_generate_figures(const Args&) { return print_failure("The generate-figures command is not available in this build yet"); }

}  // namespace ee::cli
