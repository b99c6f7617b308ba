#include "handlers.h"

namespace ee::cli {

int run_split(const Args&) { return print_failure("The split command is not available in this build yet"); }

int run_split_image(const Args&) { return print_failure("The split-image command is not available in this build yet"); }

}  // namespace ee::cli
