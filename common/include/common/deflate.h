#pragma once
// zlib streams (RFC 1950) for the PNG writer, deflated by libdeflate.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ee {

// Inputs up to twice this size are deflated in one piece.
inline constexpr std::size_t kDeflatePieceMin = std::size_t{1} << 20;
// Most pieces one input is cut into.
inline constexpr int kDeflateMaxPieces = 8;

// The zlib stream of `n` bytes at libdeflate compression `level` (1-12).
//
// A large input is cut into pieces of equal size, at least `piece_min` bytes
// and at most kDeflateMaxPieces of them, which are deflated on worker threads
// (worker_thread_count()) and joined into one stream: every piece but the last
// has its final-block flag cleared and ends in an empty stored block, which
// brings the next piece to a byte boundary. How an input is cut depends only
// on its size, so the bytes are the same whatever the thread count. A piece
// cannot refer back into the one before it, which costs a little size at each
// joint (measured in bench_png_deflate).
std::vector<std::uint8_t> zlib_deflate(const std::uint8_t* data, std::size_t n, int level,
                                       std::size_t piece_min = kDeflatePieceMin);

namespace deflate_detail {
// Where the final block of a raw deflate stream starts and how many bits of
// its last byte are unused, found by decoding its codes (not the bytes they
// stand for). None unless the stream is whole and valid as zlib's inflate
// reads it, uses every byte of `z` and stands for exactly `raw_len` bytes.
struct FinalBlock {
  std::size_t header_bit = 0;
  unsigned pad_bits = 0;
};
std::optional<FinalBlock> find_final_block(const std::uint8_t* z, std::size_t n, std::size_t raw_len);
}  // namespace deflate_detail

}  // namespace ee
