#include "version.h"

// Written at build time by cmake/WriteVersion.cmake.
#include "engine_version.h"

namespace ee::cli {

std::string version_line() {
  std::string line = std::string("exam_engine ") + EXAM_ENGINE_VERSION;
  if (*EXAM_ENGINE_COMMIT) line += std::string(" (commit ") + EXAM_ENGINE_COMMIT + ")";
  return line;
}

}  // namespace ee::cli
