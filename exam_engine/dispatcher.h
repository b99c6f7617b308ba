#pragma once
#include "cli.h"

namespace ee::cli {

// Routes a command line (the arguments after the program name) to its handler
// and returns the process exit status.
int dispatch(const Args& argv);

}  // namespace ee::cli
