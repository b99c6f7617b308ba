#include "handlers.h"

namespace ee::cli {

int run_crop(const Args&) { return print_failure("The crop command is not available in this build yet"); }

}  // namespace ee::cli
