// The fuzz run over the readers of outside input, in process: each seed file
// and a fixed number of its mutations (fixed run seeds, so every run reads the
// same bytes). A crash, a sanitizer report or a case that runs past its time
// limit fails the run; each case has to end in a result or a reported failure.
#include "fuzz/mutator.h"
#include "fuzz/seeds.h"
#include "fuzz/targets.h"

#include "common/files.h"
#include "common/image_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "pdf_fixture.h"

namespace ee::fuzz {
namespace {

// Aborts the process (failing the test) when one case runs longer than the
// limit: a reader that loops is as much a fault as one that crashes.
class HangWatch {
 public:
  explicit HangWatch(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~HangWatch() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void begin(std::string label) {
    std::lock_guard<std::mutex> lock(m_);
    label_ = std::move(label);
    started_ = std::chrono::steady_clock::now();
    running_ = true;
  }
  void end() {
    std::lock_guard<std::mutex> lock(m_);
    running_ = false;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(m_);
    while (!done_) {
      cv_.wait_for(lock, std::chrono::milliseconds(100));
      if (running_ && std::chrono::steady_clock::now() - started_ > limit_) {
        std::fprintf(stderr, "fuzz case %s ran past %lld s\n", label_.c_str(),
                     static_cast<long long>(limit_.count()));
        std::abort();
      }
    }
  }
  std::chrono::seconds limit_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false, running_ = false;
  std::string label_;
  std::chrono::steady_clock::time_point started_;
  std::thread thread_;
};

struct Tally {
  int read = 0, refused = 0;
};

// The seed itself, then `cases` mutations of it.
Tally run_cases(const char* name, const Bytes& seed, SeedKind kind, std::uint64_t run_seed, int cases,
                const std::function<bool(const Bytes&)>& target) {
  HangWatch watch(std::chrono::seconds(30));
  Tally t;
  for (int i = -1; i < cases; ++i) {
    const Bytes input = i < 0 ? seed : mutate(seed, kind, run_seed, static_cast<std::uint64_t>(i));
    watch.begin(std::string(name) + " #" + std::to_string(i) + " (" + std::to_string(input.size()) + " bytes)");
    const bool ok = target(input);
    watch.end();
    if (i < 0) {
      EXPECT_TRUE(ok) << name << ": the unmutated seed must read";
    }
    (ok ? t.read : t.refused) += 1;
  }
  return t;
}

// Both outcomes must occur: a run in which nothing is refused mutates nothing
// that matters, and one in which nothing reads tests only the error paths.
void expect_both_outcomes(const Tally& t) {
  EXPECT_GT(t.read, 1);
  EXPECT_GT(t.refused, 0);
}

TEST(FuzzReaders, Pdf) {
  const std::string scratch = path_join(test::make_temp_dir("fuzz_pdf"), "case.pdf");
  expect_both_outcomes(run_cases("pdf", seed_pdf(), SeedKind::kPdf, 0xC0FFEE, 400,
                                 [&](const Bytes& b) { return fuzz_pdf(b, scratch); }));
}

TEST(FuzzReaders, VectorMeta) {
  expect_both_outcomes(run_cases("vector_meta.json", to_bytes(seed_vector_meta()), SeedKind::kJson, 0xFEED, 1500,
                                 fuzz_vector_meta));
}

TEST(FuzzReaders, ExamDocument) {
  expect_both_outcomes(run_cases("exam document", to_bytes(seed_exam_document()), SeedKind::kJson, 0xD0C, 1500,
                                 fuzz_exam_document));
}

// Every image seed (each format, and the layouts its decoder reads on paths
// of their own) and its mutations through decode_image_bytes: each ends in an
// 8-bit RGB image or an EngineError (fuzz_image aborts on anything else). The
// header fields a decoder sizes its buffers from must be reached: every
// format sees files refused for declaring more than the engine's pixel limit,
// and those end from the header, however many pixels they declare.
TEST(FuzzReaders, Images) {
  const std::string over_limit = "more than the limit of " + std::to_string(kMaxImagePixels) + " pixels";
  std::map<SeedKind, int> refused_from_header;
  std::uint64_t run_seed = 0x1A6E;
  for (const ImageSeed& seed : image_seeds()) {
    SCOPED_TRACE(seed.file_name);
    refused_from_header[seed.kind] += 0;
    const Tally t = run_cases(seed.file_name, seed.bytes, seed.kind, run_seed++, 300, [&](const Bytes& b) {
      std::string refusal;
      const bool ok = fuzz_image(b, &refusal);
      if (!ok && refusal.find(over_limit) != std::string::npos) ++refused_from_header[seed.kind];
      return ok;
    });
    expect_both_outcomes(t);
  }
  for (const auto& [kind, count] : refused_from_header)
    EXPECT_GT(count, 0) << "no mutation of seed kind " << static_cast<int>(kind) << " declared too many pixels";
}

TEST(FuzzMutator, SameCaseSameBytes) {
  const Bytes seed = seed_pdf();
  EXPECT_EQ(mutate(seed, SeedKind::kPdf, 7, 3), mutate(seed, SeedKind::kPdf, 7, 3));
  int differ = 0;
  for (std::uint64_t i = 0; i < 20; ++i) differ += mutate(seed, SeedKind::kPdf, 7, i) != seed;
  EXPECT_GE(differ, 15);
}

}  // namespace
}  // namespace ee::fuzz
