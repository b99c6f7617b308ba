// Writes the seed files of the fuzz targets: <dir>/pdf/seed.pdf, <dir>/image/
// seed.png, seed.jpg, seed.bmp, <dir>/vector_meta/seed.json and
// <dir>/exam_document/seed.json, as starting corpora for the libFuzzer runs.
#include "common/files.h"
#include "fuzz/seeds.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_write_seeds <dir>\n");
    return 2;
  }
  using namespace ee;
  const std::string dir = argv[1];
  const struct {
    const char* sub;
    const char* name;
    fuzz::Bytes bytes;
  } seeds[] = {
      {"pdf", "seed.pdf", fuzz::seed_pdf()},
      {"image", "seed.png", fuzz::seed_png()},
      {"image", "seed.jpg", fuzz::seed_jpeg()},
      {"image", "seed.bmp", fuzz::seed_bmp()},
      {"vector_meta", "seed.json", fuzz::to_bytes(fuzz::seed_vector_meta())},
      {"exam_document", "seed.json", fuzz::to_bytes(fuzz::seed_exam_document())},
  };
  for (const auto& s : seeds) {
    const std::string sub = path_join(dir, s.sub);
    make_dirs(sub);
    write_file_bytes(path_join(sub, s.name), s.bytes);
  }
  return 0;
}
