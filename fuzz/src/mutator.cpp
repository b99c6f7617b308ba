#include "fuzz/mutator.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ee::fuzz {

std::uint64_t Rng::next() {
  std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

namespace {

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put_be16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Sizes that break readers: zero, one, the edges of the signed and unsigned
// ranges, and sizes a small file can claim but no machine should hold.
constexpr std::array<std::uint32_t, 10> kHugeSizes = {
    0u, 1u, 30000u, 65535u, 65536u, 1u << 20, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 100000u};

constexpr std::array<const char*, 12> kHugeTexts = {
    "0",          "-1",         "2147483647", "2147483648", "-2147483649", "4294967296",
    "99999999999999999999999", "1e308", "-1e308", "1e-320", "3.4e38", "999999"};

void huge_in_png(Bytes& b, Rng& rng) {
  // IHDR: length at 8, type at 12, width 16, height 20, CRC 29.
  if (b.size() < 33 || std::memcmp(&b[12], "IHDR", 4) != 0) return;
  const std::uint32_t v = kHugeSizes[rng.below(kHugeSizes.size())];
  const int which = static_cast<int>(rng.below(3));
  if (which != 1) put_be32(b, 16, v);
  if (which != 0) put_be32(b, 20, which == 2 ? kHugeSizes[rng.below(kHugeSizes.size())] : v);
  put_be32(b, 29, crc32(&b[12], 17));
}

void huge_in_jpeg(Bytes& b, Rng& rng) {
  for (std::size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC1 || b[i + 1] == 0xC2)) {
      const std::uint32_t v = kHugeSizes[rng.below(kHugeSizes.size())] & 0xFFFFu;
      const int which = static_cast<int>(rng.below(3));
      if (which != 1) put_be16(b, i + 5, v);  // height
      if (which != 0) put_be16(b, i + 7, v);  // width
      return;
    }
  }
}

void huge_in_bmp(Bytes& b, Rng& rng) {
  if (b.size() < 30 || b[0] != 'B' || b[1] != 'M') return;
  const std::uint32_t v = kHugeSizes[rng.below(kHugeSizes.size())];
  const std::size_t fields[] = {2, 10, 14, 18, 22, 28, 34};  // sizes, offsets, dimensions, bit depth
  const std::size_t at = fields[rng.below(std::size(fields))];
  if (at == 28)
    b[at] = static_cast<std::uint8_t>(v);
  else
    put_le32(b, at, rng.below(2) ? v : 0u - v);
}

void huge_in_text(Bytes& b, Rng& rng) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < b.size();) {
    if (b[i] >= '0' && b[i] <= '9') {
      std::size_t j = i;
      while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == '.')) ++j;
      runs.emplace_back(i, j);
      i = j;
    } else {
      ++i;
    }
  }
  if (runs.empty()) return;
  const auto [s, e] = runs[rng.below(runs.size())];
  const std::string v = kHugeTexts[rng.below(kHugeTexts.size())];
  b.erase(b.begin() + static_cast<long>(s), b.begin() + static_cast<long>(e));
  b.insert(b.begin() + static_cast<long>(s), v.begin(), v.end());
}

void mutate_once(Bytes& b, SeedKind kind, Rng& rng) {
  const std::size_t n = b.size();
  switch (rng.below(7)) {
    case 0: {  // bit flips
      if (n == 0) return;
      const std::size_t flips = 1 + rng.below(8);
      for (std::size_t k = 0; k < flips; ++k) b[rng.below(n)] ^= static_cast<std::uint8_t>(1u << rng.below(8));
      return;
    }
    case 1:  // truncation
      b.resize(rng.below(n + 1));
      return;
    case 2: {  // inserted random chunk
      const std::size_t len = 1 + rng.below(64);
      Bytes chunk(len);
      for (auto& c : chunk) c = static_cast<std::uint8_t>(rng.next());
      b.insert(b.begin() + static_cast<long>(rng.below(n + 1)), chunk.begin(), chunk.end());
      return;
    }
    case 3: {  // a chunk repeated in place
      if (n == 0) return;
      const std::size_t at = rng.below(n);
      const std::size_t len = 1 + rng.below(std::min<std::size_t>(256, n - at));
      const Bytes chunk(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
      const std::size_t reps = 2 + rng.below(rng.below(4) == 0 ? 2000 : 30);
      Bytes rep;
      rep.reserve(chunk.size() * reps);
      for (std::size_t k = 0; k < reps; ++k) rep.insert(rep.end(), chunk.begin(), chunk.end());
      b.insert(b.begin() + static_cast<long>(at), rep.begin(), rep.end());
      return;
    }
    case 4: {  // deleted chunk
      if (n == 0) return;
      const std::size_t at = rng.below(n);
      const std::size_t len = 1 + rng.below(std::min<std::size_t>(512, n - at));
      b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
      return;
    }
    case 5: {  // a chunk copied over another place
      if (n < 2) return;
      const std::size_t from = rng.below(n), to = rng.below(n);
      const std::size_t len = 1 + rng.below(std::min<std::size_t>({128, n - from, n - to}));
      std::memmove(&b[to], &b[from], len);
      return;
    }
    default:  // a huge number in a header
      switch (kind) {
        case SeedKind::kPng: huge_in_png(b, rng); return;
        case SeedKind::kJpeg: huge_in_jpeg(b, rng); return;
        case SeedKind::kBmp: huge_in_bmp(b, rng); return;
        case SeedKind::kPdf:
        case SeedKind::kJson: huge_in_text(b, rng); return;
      }
  }
}

}  // namespace

Bytes mutate(const Bytes& seed, SeedKind kind, std::uint64_t run_seed, std::uint64_t index) {
  Rng rng(run_seed * 0x100000001B3ULL + index * 0x9E3779B97F4A7C15ULL + 1);
  Bytes b = seed;
  const std::size_t steps = 1 + rng.below(3);
  for (std::size_t k = 0; k < steps; ++k) mutate_once(b, kind, rng);
  return b;
}

}  // namespace ee::fuzz
