// Writes the seed files of the fuzz targets: <dir>/pdf/seed.pdf, every image
// seed of the in-process run in <dir>/image/ (one file per format and layout),
// <dir>/vector_meta/seed.json and <dir>/exam_document/seed.json, as starting
// corpora for the libFuzzer runs.
#include "common/files.h"
#include "fuzz/seeds.h"

#include <cstdio>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_write_seeds <dir>\n");
    return 2;
  }
  using namespace ee;
  const std::string dir = argv[1];
  struct Seed {
    const char* sub;
    const char* name;
    fuzz::Bytes bytes;
  };
  std::vector<Seed> seeds = {
      {"pdf", "seed.pdf", fuzz::seed_pdf()},
      {"vector_meta", "seed.json", fuzz::to_bytes(fuzz::seed_vector_meta())},
      {"exam_document", "seed.json", fuzz::to_bytes(fuzz::seed_exam_document())},
  };
  for (auto& s : fuzz::image_seeds()) seeds.push_back({"image", s.file_name, std::move(s.bytes)});
  for (const auto& s : seeds) {
    const std::string sub = path_join(dir, s.sub);
    make_dirs(sub);
    write_file_bytes(path_join(sub, s.name), s.bytes);
  }
  return 0;
}
