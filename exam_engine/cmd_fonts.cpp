#include "handlers.h"

#include <iostream>

namespace ee::cli {

int run_scan_fonts(const Args&) {
  std::cerr << "The scan-fonts command is not available in this build yet\n";
  return 1;
}

}  // namespace ee::cli
