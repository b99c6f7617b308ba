#pragma once
// Where the benchmarks find the shared corpus of real exam PDFs: the folder
// named by EXAM_ENGINE_CORPUS, else ../shared/corpus beside the repository.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ee::bench {

inline std::string corpus_pdf(const std::string& name) {
  const char* env = std::getenv("EXAM_ENGINE_CORPUS");
  const std::filesystem::path dir =
      env && *env ? std::filesystem::path(env)
                  : std::filesystem::path(EXAM_ENGINE_SOURCE_DIR) / ".." / "shared" / "corpus";
  return (dir / name).string();
}

}  // namespace ee::bench
