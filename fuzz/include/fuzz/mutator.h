#pragma once
// A small deterministic mutator for the fuzz run in the tests: the same seed
// file, run seed and case index always give the same bytes, on every machine.
#include <cstdint>
#include <string>
#include <vector>

namespace ee::fuzz {

using Bytes = std::vector<std::uint8_t>;

// What a seed file is, so that "huge numbers in headers" can hit the fields a
// reader sizes its buffers from (a PNG's IHDR with its checksum mended, a
// JPEG's frame header, a BMP's info header, a TIFF's first directory, the
// size fields of a WebP's VP8L, VP8 or VP8X chunk, a GIF's screen and image
// descriptors, the numbers of a Netpbm header, of a PDF or of JSON text).
enum class SeedKind { kPdf, kPng, kJpeg, kBmp, kTiff, kWebp, kGif, kPnm, kJson };

// splitmix64: portable, unlike the distributions of <random>.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next();
  // Uniform enough in [0, n); 0 when n is 0.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t s_;
};

// The `index`-th mutation of `seed`: one to three of bit flips, a truncation,
// an inserted random chunk, a repeated chunk, a deleted or copied chunk and a
// huge number written into a header field.
Bytes mutate(const Bytes& seed, SeedKind kind, std::uint64_t run_seed, std::uint64_t index);

Bytes to_bytes(const std::string& s);
std::string to_string(const Bytes& b);

}  // namespace ee::fuzz
