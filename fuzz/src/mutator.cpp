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
// ranges, and sizes a small file can claim but no machine should hold
// (10955 squared is just past the engine's pixel limit).
constexpr std::array<std::uint32_t, 11> kHugeSizes = {
    0u, 1u, 30000u, 65535u, 65536u, 1u << 20, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 100000u, 10955u};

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
  if (at == 28) {
    b[at] = static_cast<std::uint8_t>(v);
  } else if ((at == 18 || at == 22) && rng.below(3) == 0) {  // both sides at once
    put_le32(b, 18, v);
    put_le32(b, 22, v);
  } else {
    put_le32(b, at, rng.below(2) ? v : 0u - v);
  }
}

std::uint32_t get_le16(const Bytes& b, std::size_t at) { return b[at] | static_cast<std::uint32_t>(b[at + 1]) << 8; }
void put_le16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint32_t huge_size(Rng& rng) { return kHugeSizes[rng.below(kHugeSizes.size())]; }

// The entries of the first directory that size or place the pixels: width and
// length most often, else the strip and tile layout and the sample counts. A
// short width or length given a value past 16 bits becomes a long, as a
// writer would store it.
void huge_in_tiff(Bytes& b, Rng& rng) {
  if (b.size() < 8) return;
  const bool le = b[0] == 'I' && b[1] == 'I';
  if (!le && !(b[0] == 'M' && b[1] == 'M')) return;
  auto get16 = [&](std::size_t at) { return le ? get_le16(b, at) : (std::uint32_t{b[at]} << 8 | b[at + 1]); };
  auto get32 = [&](std::size_t at) {
    return le ? get16(at) | get16(at + 2) << 16 : get16(at) << 16 | get16(at + 2);
  };
  auto set16 = [&](std::size_t at, std::uint32_t v) { le ? put_le16(b, at, v) : put_be16(b, at, v); };
  auto set32 = [&](std::size_t at, std::uint32_t v) { le ? put_le32(b, at, v) : put_be32(b, at, v); };
  const std::uint32_t ifd = get32(4);
  if (ifd > b.size() || b.size() - ifd < 2) return;
  std::vector<std::size_t> dims, layout;
  const std::uint32_t n = get16(ifd);
  for (std::uint32_t e = 0; e < n; ++e) {
    const std::size_t at = ifd + 2 + std::size_t{12} * e;
    if (at + 12 > b.size()) break;
    const std::uint32_t tag = get16(at), type = get16(at + 2);
    if (type != 3 && type != 4) continue;
    if (tag == 256 || tag == 257) dims.push_back(at);
    // Strip offsets and byte counts, bits and samples, rows per strip, tile sizes.
    if (tag == 273 || tag == 279 || tag == 258 || tag == 277 || tag == 278 || tag == 322 || tag == 323)
      layout.push_back(at);
  }
  auto write = [&](std::size_t at, std::uint32_t v) {
    if (get16(at + 2) == 3 && get32(at + 4) == 1 && v > 0xFFFFu) set16(at + 2, 4);
    if (get16(at + 2) == 3)
      set16(at + 8, v & 0xFFFFu);
    else
      set32(at + 8, v);
  };
  if (!dims.empty() && (layout.empty() || rng.below(3) != 0)) {
    const std::uint32_t v = huge_size(rng);
    const int which = static_cast<int>(rng.below(3));  // one entry, or both to one value
    if (which == 2)
      for (std::size_t at : dims) write(at, v);
    else
      write(dims[rng.below(dims.size())], v);
  } else if (!layout.empty()) {
    write(layout[rng.below(layout.size())], huge_size(rng));
  }
}

// VP8L: 14 bits each of width - 1 and height - 1 after the signature byte;
// VP8 (lossy): 14-bit width and height after the frame tag and start code;
// VP8X: 24 bits each of canvas width - 1 and height - 1. Returns false when
// the chunk at `at` is none of these.
bool huge_in_webp_chunk(Bytes& b, std::size_t at, Rng& rng) {
  if (at + 8 > b.size()) return false;
  const int which = static_cast<int>(rng.below(3));  // width, height, both
  const std::uint32_t v = huge_size(rng), u = which == 2 ? v : huge_size(rng);
  if (std::memcmp(&b[at], "VP8L", 4) == 0 && at + 13 <= b.size() && b[at + 8] == 0x2F) {
    std::uint32_t bits = get_le16(b, at + 9) | get_le16(b, at + 11) << 16;
    if (which != 1) bits = (bits & ~0x3FFFu) | (v & 0x3FFFu);
    if (which != 0) bits = (bits & ~(0x3FFFu << 14)) | (u & 0x3FFFu) << 14;
    put_le32(b, at + 9, bits);
    return true;
  }
  if (std::memcmp(&b[at], "VP8 ", 4) == 0 && at + 18 <= b.size()) {
    if (which != 1) put_le16(b, at + 14, v & 0xFFFFu);
    if (which != 0) put_le16(b, at + 16, u & 0xFFFFu);
    return true;
  }
  if (std::memcmp(&b[at], "VP8X", 4) == 0 && at + 18 <= b.size()) {
    for (int k = 0; k < 3; ++k) {
      if (which != 1) b[at + 12 + k] = static_cast<std::uint8_t>(v >> (8 * k));
      if (which != 0) b[at + 15 + k] = static_cast<std::uint8_t>(u >> (8 * k));
    }
    return true;
  }
  return false;
}

void huge_in_webp(Bytes& b, Rng& rng) {
  if (b.size() < 20 || std::memcmp(&b[0], "RIFF", 4) != 0 || std::memcmp(&b[8], "WEBP", 4) != 0) return;
  if (rng.below(6) == 0) {  // the RIFF size
    put_le32(b, 4, huge_size(rng));
    return;
  }
  // An extended file's canvas, or the image chunk that follows it.
  std::size_t at = 12;
  if (std::memcmp(&b[12], "VP8X", 4) == 0 && rng.below(2) == 0) at = 12 + 8 + 10;
  huge_in_webp_chunk(b, at, rng);
}

// The logical screen (at 6 and 8) or the first image descriptor: its size,
// or its place on the screen.
void huge_in_gif(Bytes& b, Rng& rng) {
  if (b.size() < 13 || std::memcmp(&b[0], "GIF8", 4) != 0) return;
  std::size_t pos = 13 + ((b[10] & 0x80) ? 3 * (std::size_t{2} << (b[10] & 7)) : 0);
  while (pos + 1 < b.size() && b[pos] == 0x21) {  // extensions before the image
    pos += 2;
    while (pos < b.size() && b[pos] != 0) pos += 1 + std::size_t{b[pos]};
    ++pos;
  }
  const bool descriptor = pos + 10 <= b.size() && b[pos] == 0x2C;
  const std::uint32_t v = huge_size(rng) & 0xFFFFu;
  const int which = static_cast<int>(rng.below(3));
  std::size_t w_at = 6, h_at = 8;
  switch (descriptor ? rng.below(4) : 0) {
    case 0: break;  // the screen
    case 1: w_at = pos + 5, h_at = pos + 7; break;  // the image's size
    case 2: w_at = pos + 1, h_at = pos + 3; break;  // the image's place
    default:  // screen and image alike
      if (which != 1) put_le16(b, pos + 5, v);
      if (which != 0) put_le16(b, pos + 7, v);
      break;
  }
  if (which != 1) put_le16(b, w_at, v);
  if (which != 0) put_le16(b, h_at, v);
}

// The runs of decimal digits (and dots, with `with_dots`) in b[from, end), at
// most `most` of them, as [begin, end) offsets.
std::vector<std::pair<std::size_t, std::size_t>> number_runs(const Bytes& b, std::size_t from, std::size_t end,
                                                            std::size_t most, bool with_dots) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = from; i < end && runs.size() < most;) {
    if (b[i] >= '0' && b[i] <= '9') {
      std::size_t j = i;
      while (j < end && ((b[j] >= '0' && b[j] <= '9') || (with_dots && b[j] == '.'))) ++j;
      runs.emplace_back(i, j);
      i = j;
    } else {
      ++i;
    }
  }
  return runs;
}

void replace_run(Bytes& b, std::pair<std::size_t, std::size_t> run, const std::string& v) {
  b.erase(b.begin() + static_cast<long>(run.first), b.begin() + static_cast<long>(run.second));
  b.insert(b.begin() + static_cast<long>(run.first), v.begin(), v.end());
}

// One number of a Netpbm header (width, height, maxval, depth) replaced by a
// huge or malformed one; the pixel data that follows is left alone.
void huge_in_pnm(Bytes& b, Rng& rng) {
  if (b.size() < 3 || b[0] != 'P') return;
  const bool pam = b[1] == '7';
  std::size_t end = b.size();
  std::size_t wanted = pam ? 16 : (b[1] == '1' || b[1] == '4') ? 2 : 3;
  if (pam) {
    static constexpr char kEnd[] = "ENDHDR";
    const auto it = std::search(b.begin(), b.end(), kEnd, kEnd + 6);
    end = static_cast<std::size_t>(it - b.begin());
  }
  const auto runs = number_runs(b, 2, end, wanted, false);
  if (runs.empty()) return;
  const auto run = runs[rng.below(runs.size())];  // drawn before the value, in this order
  replace_run(b, run, rng.below(2) ? std::to_string(huge_size(rng)) : kHugeTexts[rng.below(kHugeTexts.size())]);
}

void huge_in_text(Bytes& b, Rng& rng) {
  const auto runs = number_runs(b, 0, b.size(), b.size(), true);
  if (runs.empty()) return;
  const auto run = runs[rng.below(runs.size())];
  replace_run(b, run, kHugeTexts[rng.below(kHugeTexts.size())]);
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
        case SeedKind::kTiff: huge_in_tiff(b, rng); return;
        case SeedKind::kWebp: huge_in_webp(b, rng); return;
        case SeedKind::kGif: huge_in_gif(b, rng); return;
        case SeedKind::kPnm: huge_in_pnm(b, rng); return;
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
