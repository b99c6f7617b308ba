// The fixed draw behind the truth sets' rough boxes: how far each side of a
// true box misses, from a hash of the item's id, its variant and the side.
// Header-only, so bench/bench_truth_document draws the same boxes as the
// real-paper tests without linking them.
#pragma once

#include <cstdint>
#include <string>

namespace ee::truth {

// FNV-1a: a fixed hash, so rough boxes do not change with the library.
inline std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// 3 % to 12 % in steps of 0.01 %.
inline double miss_fraction(const std::string& key) { return 0.03 + double(fnv1a(key) % 901) / 10000.0; }

}  // namespace ee::truth
