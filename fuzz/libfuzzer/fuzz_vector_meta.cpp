// libFuzzer entry point over the fuzz target of the tests (see fuzz/targets.h).
#include "fuzz/targets.h"

#include <cstddef>
#include <cstdint>


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ee::fuzz::fuzz_vector_meta(ee::fuzz::Bytes(data, data + size));
  return 0;
}
