#pragma once
#include <string>

namespace ee::cli {

// "exam_engine 1.0.0" and, when built from a git checkout, " (commit abc1234def0)".
std::string version_line();

}  // namespace ee::cli
