#include "common/deflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace ee {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Content like the rows the PNG writer deflates: flat paper, repeated glyph
// shapes, noise that only stored blocks hold, and mixtures of them, so that
// the pieces end in every kind of block and at every bit of a byte.
Bytes content(const std::string& kind, std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (kind == "white") {
      b[i] = 255;
    } else if (kind == "noise") {
      b[i] = static_cast<std::uint8_t>(rng());
    } else if (kind == "text") {
      // Rows of 917 bytes: white with dark runs at a few recurring places.
      const std::size_t x = i % 917, row = i / 917;
      b[i] = ((x + 13 * (row % 7)) % 41 < 5 && row % 23 < 15) ? static_cast<std::uint8_t>(rng() % 64) : 255;
    } else {  // "mixed": stretches of noise among white
      b[i] = (i / 7000) % 3 == 1 ? static_cast<std::uint8_t>(rng()) : 255;
    }
  }
  return b;
}

Bytes inflate_all(const Bytes& z, std::size_t n) {
  Bytes out(n + 1);
  uLongf len = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &len, z.data(), static_cast<uLong>(z.size())), Z_OK);
  out.resize(len);
  return out;
}

// Runs `f` with EXAM_ENGINE_THREADS set to `value`, then restores it.
template <typename F>
auto with_threads(const char* value, F f) {
  const char* old = std::getenv("EXAM_ENGINE_THREADS");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  test::set_env("EXAM_ENGINE_THREADS", value);
  auto result = f();
  test::set_env("EXAM_ENGINE_THREADS", saved ? saved->c_str() : nullptr);
  return result;
}

struct DeflateCase {
  std::string kind;
  std::size_t n;
  std::size_t piece_min;
  int level;
};

// Every case must come back whole through zlib (which checks the Adler-32
// and refuses a stream that ends early or runs on), and through libdeflate's
// stricter decoder, and must be the same bytes on one thread and on eight.
TEST(Deflate, StreamsJoinedFromPiecesInflateWholeAndDoNotDependOnThreads) {
  std::vector<DeflateCase> cases;
  for (const char* kind : {"white", "noise", "text", "mixed"}) {
    for (const std::size_t n : {std::size_t{1}, std::size_t{4095}, std::size_t{40000}, std::size_t{262147}}) {
      for (const int level : {1, 5, 6, 12}) cases.push_back({kind, n, 4096, level});
    }
  }
  // Pieces asked for smaller than there can be pieces of an input.
  for (const std::size_t n : {std::size_t{2}, std::size_t{9}, std::size_t{63}, std::size_t{64}, std::size_t{127},
                              std::size_t{1000}})
    cases.push_back({"noise", n, 1, 6});
  // Sizes just around a whole number of pieces, and odd sizes, give many
  // different piece ends at two levels.
  for (std::size_t n = 90000; n < 90000 + 40 * 1237; n += 1237) {
    cases.push_back({"text", n, 10000, 6});
    cases.push_back({"mixed", n, 10000, 5});
  }
  libdeflate_decompressor* strict = libdeflate_alloc_decompressor();
  ASSERT_NE(strict, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " n=" + std::to_string(c.n) + " piece=" + std::to_string(c.piece_min) +
                 " level=" + std::to_string(c.level));
    const Bytes raw = content(c.kind, c.n, static_cast<unsigned>(c.n));
    const Bytes one = with_threads("1", [&] { return zlib_deflate(raw.data(), raw.size(), c.level, c.piece_min); });
    const Bytes many = with_threads("8", [&] { return zlib_deflate(raw.data(), raw.size(), c.level, c.piece_min); });
    EXPECT_EQ(one, many);
    EXPECT_EQ(inflate_all(one, c.n), raw);
    Bytes back(c.n);
    std::size_t got = 0;
    EXPECT_EQ(libdeflate_zlib_decompress(strict, one.data(), one.size(), back.data(), back.size(), &got),
              LIBDEFLATE_SUCCESS);
    EXPECT_EQ(got, c.n);
    EXPECT_EQ(back, raw);
  }
  libdeflate_free_decompressor(strict);
}

// Below two pieces the stream is libdeflate's own, byte for byte; joining
// pieces costs little size on content that repeats across the joints.
TEST(Deflate, SmallInputsAreOneStreamAndPiecesCostLittle) {
  const Bytes raw = content("text", 300000, 3);
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  ASSERT_NE(c, nullptr);
  Bytes whole(libdeflate_zlib_compress_bound(c, raw.size()));
  whole.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), whole.data(), whole.size()));
  libdeflate_free_compressor(c);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(zlib_deflate(raw.data(), raw.size(), 6, 150001), whole);
  const Bytes pieces = zlib_deflate(raw.data(), raw.size(), 6, 150000);
  EXPECT_NE(pieces, whole);
  EXPECT_LT(pieces.size(), whole.size() + whole.size() / 20);
}

// zlib's own account of a raw stream: inflate stops at every block boundary
// (Z_BLOCK) and says how many bits of the last byte it has not used. The
// final block's header, the unused bits, or none where zlib refuses the
// stream, does not end exactly at its last byte or stands for other than
// `raw_len` bytes.
std::optional<deflate_detail::FinalBlock> zlib_final_block(const Bytes& z, std::size_t raw_len) {
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return std::nullopt;
  Bytes sink(std::size_t{1} << 16);
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = static_cast<uInt>(z.size());
  std::size_t out = 0, block_start = 0;
  std::optional<deflate_detail::FinalBlock> found;
  bool ok = false;
  for (;;) {
    s.next_out = sink.data();
    s.avail_out = static_cast<uInt>(sink.size());
    const int ret = inflate(&s, Z_BLOCK);
    out += sink.size() - s.avail_out;
    if (ret == Z_STREAM_END) {
      ok = found.has_value();
      break;
    }
    if (ret != Z_OK) break;
    if (s.data_type & 128) {
      const unsigned unused = static_cast<unsigned>(s.data_type) & 63u;
      if (unused > 7) break;
      const std::size_t bit = static_cast<std::size_t>(s.total_in) * 8 - unused;
      if (s.data_type & 64) {
        found = deflate_detail::FinalBlock{block_start, unused};
        if (s.total_in != z.size()) break;
      } else {
        block_start = bit;
      }
    }
  }
  inflateEnd(&s);
  if (!ok || out != raw_len || s.total_in != z.size()) return std::nullopt;
  return found;
}

// The joints of the pieces are found by decoding a piece's codes without its
// bytes; on every kind of stream libdeflate writes, and on damaged ones, the
// answer must be zlib's, or the joined files would change.
TEST(Deflate, FinalBlocksAreFoundWhereZlibFindsThem) {
  libdeflate_compressor* compressors[13] = {};
  int checked = 0, refused = 0;
  for (int level = 0; level <= 12; ++level) compressors[level] = libdeflate_alloc_compressor(level);
  for (const char* kind : {"white", "noise", "text", "mixed"}) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{70001},
                                std::size_t{400000}, std::size_t{1300017}}) {
      const Bytes raw = content(kind, n, static_cast<unsigned>(n) + 5);
      for (int level : {0, 1, 3, 5, 6, 9, 10, 12}) {
        if (n > 400000 && level >= 10) continue;  // slow, and no other kind of block
        SCOPED_TRACE(std::string(kind) + " n=" + std::to_string(n) + " level=" + std::to_string(level));
        libdeflate_compressor* c = compressors[level];
        ASSERT_NE(c, nullptr);
        Bytes z(libdeflate_deflate_compress_bound(c, n));
        z.resize(libdeflate_deflate_compress(c, raw.data(), n, z.data(), z.size()));
        ASSERT_FALSE(z.empty());
        const auto ours = deflate_detail::find_final_block(z.data(), z.size(), n);
        const auto theirs = zlib_final_block(z, n);
        ASSERT_TRUE(theirs.has_value());
        ASSERT_TRUE(ours.has_value());
        EXPECT_EQ(ours->header_bit, theirs->header_bit);
        EXPECT_EQ(ours->pad_bits, theirs->pad_bits);
        ++checked;
        // Damage: a wrong length, a byte too many or too few, flipped bits.
        std::vector<std::pair<Bytes, std::size_t>> bad = {{z, n + 1}, {z, n == 0 ? 1 : n - 1}};
        Bytes longer = z;
        longer.push_back(0);
        bad.emplace_back(longer, n);
        Bytes shorter(z.begin(), z.end() - 1);
        bad.emplace_back(shorter, n);
        std::mt19937 rng(static_cast<unsigned>(n * 13 + static_cast<std::size_t>(level)));
        for (int k = 0; k < 6; ++k) {
          Bytes flipped = z;
          flipped[rng() % flipped.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
          bad.emplace_back(flipped, n);
        }
        for (const auto& [stream, len] : bad) {
          const auto a = deflate_detail::find_final_block(stream.data(), stream.size(), len);
          const auto b = zlib_final_block(stream, len);
          ASSERT_EQ(a.has_value(), b.has_value());
          if (a) {
            EXPECT_EQ(a->header_bit, b->header_bit);
            EXPECT_EQ(a->pad_bits, b->pad_bits);
          } else {
            ++refused;
          }
        }
      }
    }
  }
  for (libdeflate_compressor* c : compressors) libdeflate_free_compressor(c);
  EXPECT_GT(checked, 150);
  EXPECT_GT(refused, 500);
}

}  // namespace
}  // namespace ee
