// libFuzzer entry point over the fuzz target of the tests (see fuzz/targets.h).
#include "fuzz/targets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string scratch = "/tmp/exam_engine_fuzz_" + std::to_string(getpid()) + ".pdf";
  ee::fuzz::fuzz_pdf(ee::fuzz::Bytes(data, data + size), scratch);
  return 0;
}
