#include "common/deflate.h"

#include "common/errors.h"
#include "common/threads.h"

#include <libdeflate.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ee {

namespace {

struct Compressor {
  libdeflate_compressor* c;
  explicit Compressor(int level) : c(libdeflate_alloc_compressor(level)) {
    if (!c) throw EngineError("Cannot start PNG encoder");
  }
  ~Compressor() { libdeflate_free_compressor(c); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

// This thread's compressor for `level`, made on first use and kept: a
// compressor holds half a megabyte of match-finder tables, which a fresh one
// takes from the system (and faults in) for every piece of every image. It
// keeps no state from one stream to the next, so reusing it changes no byte.
libdeflate_compressor* compressor_for(int level) {
  constexpr int kLevels = 13;  // libdeflate's levels are 0-12
  thread_local std::unique_ptr<Compressor> kept[kLevels];
  if (level < 0 || level >= kLevels) throw EngineError("Cannot start PNG encoder");
  if (!kept[level]) kept[level] = std::make_unique<Compressor>(level);
  return kept[level]->c;
}

// A buffer of `n` bytes left uninitialised: the compressor writes what it
// produces, and only those pages of a compress bound (as large as the input)
// are ever touched.
struct Scratch {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  explicit Scratch(std::size_t n) : bytes(new std::uint8_t[n]), size(n) {}
};

// One piece deflated as a raw stream of its own.
struct Piece {
  std::vector<std::uint8_t> z;
  std::size_t last_block_bit = 0;  // where the header of its final block starts
  unsigned pad_bits = 0;           // unused bits at the end of its last byte
};

// A raw deflate stream read bit by bit from its first byte, bits beyond its
// end reading as zeros (which the caller then refuses).
class BitReader {
 public:
  BitReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  // The next `k` bits (k <= 32) without consuming them.
  std::uint32_t peek(unsigned k) const {
    const std::size_t byte = pos_ >> 3;
    std::uint64_t v = 0;
    if (byte + 8 <= n_) {
      std::memcpy(&v, p_ + byte, 8);
    } else {
      for (std::size_t i = 0; byte + i < n_ && i < 8; ++i) v |= std::uint64_t{p_[byte + i]} << (8 * i);
    }
    return static_cast<std::uint32_t>((v >> (pos_ & 7)) & ((std::uint64_t{1} << k) - 1));
  }
  void skip(std::size_t k) { pos_ += k; }
  std::uint32_t take(unsigned k) {
    const std::uint32_t v = peek(k);
    pos_ += k;
    return v;
  }
  std::size_t bit() const { return pos_; }
  void align() { pos_ = (pos_ + 7) & ~std::size_t{7}; }
  bool overrun() const { return pos_ > n_ * 8; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// A canonical Huffman code: a table indexed by the next kFast bits of the
// stream gives the symbol and length of every code that short; longer codes
// (rare symbols) are decoded bit by bit. Tables are rebuilt for every block,
// so the short table is kept small.
class Huffman {
 public:
  static constexpr unsigned kMaxBits = 15;
  static constexpr unsigned kFast = 10;
  // False for a code zlib's inflate refuses: over-subscribed, or incomplete
  // unless it has no codes at all or, for distances, one code of one bit.
  // Codes it leaves unused decode as errors.
  bool build(const std::uint8_t* lens, unsigned count, bool distances = false) {
    std::fill(std::begin(num_), std::end(num_), 0u);
    unsigned longest = 0;
    for (unsigned s = 0; s < count; ++s) {
      ++num_[lens[s]];
      longest = std::max<unsigned>(longest, lens[s]);
    }
    num_[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      left = 2 * left - static_cast<int>(num_[len]);
      if (left < 0) return false;
    }
    if (left > 0 && longest > 0 && !(distances && longest == 1)) return false;
    // Symbols in code order: by length, then by value.
    unsigned offs[kMaxBits + 2] = {};
    for (unsigned len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + num_[len];
    sorted_.resize(count);
    for (unsigned s = 0; s < count; ++s) {
      if (lens[s]) sorted_[offs[lens[s]]++] = static_cast<std::uint16_t>(s);
    }
    std::fill(std::begin(fast_), std::end(fast_), 0u);
    unsigned code = 0, k = 0;
    for (unsigned len = 1; len <= kFast; ++len) {
      for (unsigned i = 0; i < num_[len]; ++i, ++code, ++k) {
        // Codes are stored from their first bit on, the stream's lowest bit.
        unsigned rev = 0;
        for (unsigned b = 0, c = code; b < len; ++b, c >>= 1) rev = (rev << 1) | (c & 1u);
        const std::uint32_t entry = (std::uint32_t{sorted_[k]} << 4) | len;
        for (unsigned at = rev; at < (1u << kFast); at += 1u << len) fast_[at] = entry;
      }
      code <<= 1;
    }
    return true;
  }
  // The next symbol, or -1 where the bits spell no code.
  int decode(BitReader& in) const {
    const std::uint32_t e = fast_[in.peek(kFast)];
    if (e & 15u) {
      in.skip(e & 15u);
      return static_cast<int>(e >> 4);
    }
    // Longer than kFast bits, or no code: canonical decoding, bit by bit.
    const std::uint32_t bits = in.peek(kMaxBits);
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>((bits >> (len - 1)) & 1u);
      const int n = static_cast<int>(num_[len]);
      if (code - n < first) {
        in.skip(len);
        return sorted_[static_cast<std::size_t>(index + (code - first))];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  unsigned num_[kMaxBits + 1] = {};
  std::vector<std::uint16_t> sorted_;
  std::uint32_t fast_[1u << kFast] = {};
};

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                         193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Reads a dynamic block's header into its two codes; false on damage.
bool read_dynamic_codes(BitReader& in, Huffman& litlen, Huffman& dist) {
  const unsigned nlen = in.take(5) + 257, ndist = in.take(5) + 1, ncode = in.take(4) + 4;
  if (nlen > 286 || ndist > 30) return false;
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::uint8_t code_lens[19] = {};
  for (unsigned i = 0; i < ncode; ++i) code_lens[kOrder[i]] = static_cast<std::uint8_t>(in.take(3));
  Huffman lencode;
  if (!lencode.build(code_lens, 19)) return false;
  std::uint8_t lens[286 + 30] = {};
  for (unsigned i = 0; i < nlen + ndist;) {
    const int sym = lencode.decode(in);
    if (sym < 0) return false;
    if (sym < 16) {
      lens[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat;
    if (sym == 16) {
      if (i == 0) return false;
      value = lens[i - 1];
      repeat = 3 + in.take(2);
    } else if (sym == 17) {
      repeat = 3 + in.take(3);
    } else {
      repeat = 11 + in.take(7);
    }
    if (i + repeat > nlen + ndist) return false;
    while (repeat--) lens[i++] = value;
  }
  if (lens[256] == 0) return false;  // no end of block
  return litlen.build(lens, nlen) && dist.build(lens + nlen, ndist, true) && !in.overrun();
}

const std::pair<Huffman, Huffman>& fixed_codes() {
  static const std::pair<Huffman, Huffman> codes = [] {
    std::pair<Huffman, Huffman> c;
    std::uint8_t lens[288];
    for (int i = 0; i < 288; ++i) lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    c.first.build(lens, 288);
    // All 32 five-bit codes, as the format defines them (30 and 31 are
    // refused when they occur).
    std::uint8_t d[32];
    std::fill(d, d + 32, std::uint8_t{5});
    c.second.build(d, 32, true);
    return c;
  }();
  return codes;
}

// Walks a raw deflate stream block by block, decoding its codes without
// producing the bytes they stand for, to find where the final block starts
// and where the stream ends. False unless the stream is whole and stands for
// exactly `raw_len` bytes using all of `z` (every code valid, no distance
// reaching back before the start), so a surprise here falls back to one
// stream rather than joining something unchecked.
bool locate_final_block(Piece& piece, std::size_t raw_len) {
  const std::optional<deflate_detail::FinalBlock> f =
      deflate_detail::find_final_block(piece.z.data(), piece.z.size(), raw_len);
  if (!f) return false;
  piece.last_block_bit = f->header_bit;
  piece.pad_bits = f->pad_bits;
  return true;
}

}  // namespace

std::optional<deflate_detail::FinalBlock> deflate_detail::find_final_block(const std::uint8_t* z, std::size_t n,
                                                                          std::size_t raw_len) {
  BitReader in(z, n);
  std::size_t out = 0;
  Huffman litlen_dyn, dist_dyn;
  for (;;) {
    const std::size_t header = in.bit();
    const bool final = in.take(1) != 0;
    const unsigned type = in.take(2);
    if (type == 0) {
      in.align();
      const std::uint32_t len = in.take(16), nlen = in.take(16);
      if ((len ^ 0xFFFFu) != nlen) return std::nullopt;
      in.skip(std::size_t{len} * 8);
      out += len;
    } else if (type == 1 || type == 2) {
      const Huffman* litlen = &fixed_codes().first;
      const Huffman* dist = &fixed_codes().second;
      if (type == 2) {
        if (!read_dynamic_codes(in, litlen_dyn, dist_dyn)) return std::nullopt;
        litlen = &litlen_dyn;
        dist = &dist_dyn;
      }
      for (;;) {
        const int sym = litlen->decode(in);
        if (sym < 0 || sym > 285 || in.overrun()) return std::nullopt;
        if (sym < 256) {
          ++out;
          continue;
        }
        if (sym == 256) break;
        const unsigned l = static_cast<unsigned>(sym - 257);
        const std::size_t length = kLengthBase[l] + in.take(kLengthExtra[l]);
        const int d = dist->decode(in);
        if (d < 0 || d > 29) return std::nullopt;
        const std::size_t distance = kDistBase[d] + in.take(kDistExtra[d]);
        if (distance > out) return std::nullopt;
        out += length;
      }
    } else {
      return std::nullopt;
    }
    if (in.overrun() || out > raw_len) return std::nullopt;
    if (final) {
      const std::size_t end = in.bit();
      if ((end + 7) / 8 != n || out != raw_len) return std::nullopt;
      return FinalBlock{header, static_cast<unsigned>((8 - end % 8) % 8)};
    }
  }
}

namespace {

std::vector<std::uint8_t> one_stream(const std::uint8_t* data, std::size_t n, int level) {
  libdeflate_compressor* c = compressor_for(level);
  Scratch out(libdeflate_zlib_compress_bound(c, n));
  const std::size_t len = libdeflate_zlib_compress(c, data, n, out.bytes.get(), out.size);
  if (len == 0) throw EngineError("PNG encoding failed: the compressed data did not fit");
  return std::vector<std::uint8_t>(out.bytes.get(), out.bytes.get() + len);
}

}  // namespace

std::vector<std::uint8_t> zlib_deflate(const std::uint8_t* data, std::size_t n, int level, std::size_t piece_min) {
  // With pieces of at least kDeflateMaxPieces bytes, count * count <= n, so
  // every one of the count pieces of ceil(n / count) bytes starts inside the
  // input.
  piece_min = std::max<std::size_t>(piece_min, kDeflateMaxPieces);
  const std::size_t count = std::min<std::size_t>(kDeflateMaxPieces, n / piece_min);
  if (count < 2) return one_stream(data, n, level);
  const std::size_t size = (n + count - 1) / count;

  std::vector<Piece> pieces(count);
  std::exception_ptr failure;
  std::mutex failure_lock;
  bool joinable = true;
  auto deflate_piece = [&](std::size_t i) {
    try {
      const std::size_t at = i * size, len = std::min(size, n - at);
      libdeflate_compressor* c = compressor_for(level);
      Piece& p = pieces[i];
      Scratch out(libdeflate_deflate_compress_bound(c, len));
      const std::size_t z_len = libdeflate_deflate_compress(c, data + at, len, out.bytes.get(), out.size);
      if (z_len == 0) throw EngineError("PNG encoding failed: the compressed data did not fit");
      p.z.assign(out.bytes.get(), out.bytes.get() + z_len);
      if (i + 1 < count && !locate_final_block(p, len)) {
        std::lock_guard<std::mutex> g(failure_lock);
        joinable = false;
      }
    } catch (...) {
      std::lock_guard<std::mutex> g(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  if (worker_thread_count() > 1) {
    cv::parallel_for_(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& r) {
      for (int i = r.start; i < r.end; ++i) deflate_piece(static_cast<std::size_t>(i));
    });
  } else {
    for (std::size_t i = 0; i < count; ++i) deflate_piece(i);
  }
  if (failure) std::rethrow_exception(failure);
  if (!joinable) return one_stream(data, n, level);

  // The zlib header libdeflate writes for this level, then the pieces.
  static const std::uint8_t kNothing = 0;
  std::vector<std::uint8_t> z = one_stream(&kNothing, 0, level);
  z.resize(2);
  std::size_t total = 2 + 4;
  for (const Piece& p : pieces) total += p.z.size() + 5;
  z.reserve(total);
  static constexpr std::uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
  for (std::size_t i = 0; i < count; ++i) {
    Piece& p = pieces[i];
    if (i + 1 < count) {
      p.z[p.last_block_bit / 8] &= static_cast<std::uint8_t>(~(1u << (p.last_block_bit % 8)));
    }
    z.insert(z.end(), p.z.begin(), p.z.end());
    if (i + 1 < count) {
      // An empty stored block: a three-bit header of zeros (in the unused
      // bits when there are three of them, else in one more byte), then up to
      // the byte boundary, LEN 0 and its complement. The unused bits are
      // cleared here rather than trusted to be zero.
      z.back() &= static_cast<std::uint8_t>(0xFFu >> p.pad_bits);
      if (p.pad_bits < 3) z.push_back(0);
      z.insert(z.end(), kEmptyStored, kEmptyStored + 4);
    }
    p.z = {};
  }
  const std::uint32_t adler = libdeflate_adler32(1, data, n);
  for (int shift = 24; shift >= 0; shift -= 8) z.push_back(static_cast<std::uint8_t>(adler >> shift));
  return z;
}

}  // namespace ee
