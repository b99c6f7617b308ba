#include "handlers.h"

namespace ee::cli {

int run_deskew_image(const Args&) { return print_failure("The deskew-image command is not available in this build yet"); }

}  // namespace ee::cli
