#include "pdf_fixture.h"

#include <gtest/gtest.h>

namespace ee {
namespace {

// Without a Windows registry the list is the standard Korean publishing fonts:
// Hangul names in code-point order, then the Latin-only Pretendard faces.
TEST(CliScanFonts, PrintsTheStandardNamesAsOneUnescapedArray) {
  const std::string want =
      "[\"KoPubWorld돋움 Bold\", \"KoPubWorld돋움 Medium\", \"KoPubWorld바탕 Bold\", "
      "\"KoPubWorld바탕 Medium\", \"굴림\", \"궁서\", \"나눔고딕\", \"나눔명조\", \"나눔바른고딕\", "
      "\"나눔스퀘어\", \"나눔스퀘어 네오\", \"돋움\", \"맑은 고딕\", \"맑은 고딕 Semilight\", \"바탕\", "
      "\"한컴고딕\", \"한컴돋움\", \"한컴명조\", \"한컴바탕\", \"휴먼고딕\", \"휴먼둥근헤드라인\", "
      "\"휴먼명조\", \"휴먼옛체\", \"Pretendard\", \"Pretendard Medium\", \"Pretendard SemiBold\"]\n";
  auto r = test::run_engine({"scan-fonts"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
  // Arguments are ignored, each with a warning on standard error only.
  r = test::run_engine({"scan-fonts", "--ignored", "extra"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err,
            "Warning: exam_engine scan-fonts: extra argument \"--ignored\" is ignored; it takes no arguments\n"
            "Warning: exam_engine scan-fonts: extra argument \"extra\" is ignored; it takes no arguments\n");
}

}  // namespace
}  // namespace ee
