#include "common/deflate.h"

#include "common/errors.h"
#include "common/threads.h"

#include <libdeflate.h>
#include <opencv2/core.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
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

// One piece deflated as a raw stream of its own.
struct Piece {
  std::vector<std::uint8_t> z;
  std::size_t last_block_bit = 0;  // where the header of its final block starts
  unsigned pad_bits = 0;           // unused bits at the end of its last byte
};

// Walks a raw deflate stream block by block (zlib's inflate stops at every
// block boundary with Z_BLOCK and says how many bits of the last byte it has
// not used) to find where the final block starts and where the stream ends.
// False unless the stream inflates to exactly `raw_len` bytes using all of
// `z`, so a surprise here falls back to one stream rather than joining
// something unchecked.
bool locate_final_block(Piece& piece, std::size_t raw_len) {
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return false;
  std::vector<std::uint8_t> sink(std::size_t{1} << 16);
  s.next_in = piece.z.data();
  s.avail_in = static_cast<uInt>(piece.z.size());
  std::size_t out = 0, block_start = 0;
  bool ended = false, ok = false;
  for (;;) {
    s.next_out = sink.data();
    s.avail_out = static_cast<uInt>(sink.size());
    const int ret = inflate(&s, Z_BLOCK);
    out += sink.size() - s.avail_out;
    if (ret == Z_STREAM_END) {
      ok = ended;
      break;
    }
    if (ret != Z_OK) break;
    if (s.data_type & 128) {
      // Before a block header; with the last-block flag set, after the final
      // block's end of block code, which is where the stream's bits end.
      const unsigned unused = static_cast<unsigned>(s.data_type) & 63u;
      if (unused > 7) break;
      const std::size_t bit = static_cast<std::size_t>(s.total_in) * 8 - unused;
      if (s.data_type & 64) {
        ended = true;
        piece.pad_bits = unused;
        if (s.total_in != piece.z.size()) break;
      } else {
        block_start = bit;
      }
    }
  }
  inflateEnd(&s);
  if (!ok || out != raw_len || s.total_in != piece.z.size()) return false;
  piece.last_block_bit = block_start;
  return (piece.z[block_start / 8] >> (block_start % 8)) & 1u;
}

std::vector<std::uint8_t> one_stream(const std::uint8_t* data, std::size_t n, int level) {
  Compressor c(level);
  std::vector<std::uint8_t> z(libdeflate_zlib_compress_bound(c.c, n));
  const std::size_t len = libdeflate_zlib_compress(c.c, data, n, z.data(), z.size());
  if (len == 0) throw EngineError("PNG encoding failed: the compressed data did not fit");
  z.resize(len);
  return z;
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
      Compressor c(level);
      Piece& p = pieces[i];
      p.z.resize(libdeflate_deflate_compress_bound(c.c, len));
      const std::size_t z_len = libdeflate_deflate_compress(c.c, data + at, len, p.z.data(), p.z.size());
      if (z_len == 0) throw EngineError("PNG encoding failed: the compressed data did not fit");
      p.z.resize(z_len);
      p.z.shrink_to_fit();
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
