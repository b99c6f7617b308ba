#include "handlers.h"

#include <iostream>

namespace ee::cli {

// Not built yet: answers "null" with the failure status.
int run_detect_table_box(const Args&) {
  std::cout << "null\n" << std::flush;
  return 1;
}

}  // namespace ee::cli
