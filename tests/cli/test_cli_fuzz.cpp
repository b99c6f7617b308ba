// The fuzz run through the executable: mutated seed files (the same mutations
// as the in-process run) handed to every command that reads a file. Each run
// must end, within its time limit, in the command's result or its own failure
// output with status 0 or 1; a crash, a sanitizer report or a hang fails.
#include "common/files.h"
#include "common/json.h"
#include "fuzz/mutator.h"
#include "fuzz/seeds.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace ee::fuzz {
namespace {

// Generous: a sanitizer build on a small machine is several times slower than
// a release build, and no case here takes more than a few seconds there.
constexpr double kRunLimitS = 90.0;

std::string last_line(const std::string& out) {
  std::string s = out;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  const auto nl = s.find_last_of('\n');
  return nl == std::string::npos ? s : s.substr(nl + 1);
}

// The result line of a command that answers with an object: success true with
// status 0, or the failure object with status 1.
void expect_object_result(const test::RunResult& r) {
  ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
  Json j;
  ASSERT_NO_THROW(j = parse_json(last_line(r.out))) << r.out;
  ASSERT_TRUE(j.is_object() && j.contains("success")) << r.out;
  EXPECT_EQ(j["success"] == true, r.status == 0) << r.out;
  if (r.status == 1) EXPECT_TRUE(j.contains("error") && j["error"].is_string()) << r.out;
}

struct Command {
  const char* name;
  Bytes seed;
  SeedKind kind;
  const char* file_name;  // the mutated input's name in the case folder
  // Arguments for the input path and the case folder.
  std::function<std::vector<std::string>(const std::string& input, const std::string& dir)> args;
  std::function<void(const test::RunResult&)> check = expect_object_result;
};

void run_command_cases(const Command& c, std::uint64_t run_seed, int cases) {
  const std::string base = test::make_temp_dir(std::string("fuzz_cli_") + c.name);
  for (int i = -1; i < cases; ++i) {
    const std::string dir = path_join(base, std::to_string(i + 1));
    make_dirs(dir);
    const std::string input = path_join(dir, c.file_name);
    write_file_bytes(input, i < 0 ? c.seed : mutate(c.seed, c.kind, run_seed, static_cast<std::uint64_t>(i)));
    const auto args = c.args(input, dir);
    SCOPED_TRACE(std::string(c.name) + " case " + std::to_string(i));
    const auto r = test::run_engine(args, kRunLimitS);
    ASSERT_FALSE(r.timed_out) << "no answer within " << kRunLimitS << " s";
    ASSERT_FALSE(test::has_sanitizer_report(r.err));
    c.check(r);
    if (i < 0) EXPECT_EQ(r.status, 0) << "the unmutated seed must succeed: " << r.out;
  }
}

std::string seed_pdf_file(const std::string& dir) {
  const std::string p = path_join(dir, "exam.pdf");
  write_file_bytes(p, seed_pdf());
  return p;
}

TEST(FuzzCommands, Split) {
  run_command_cases({"split", seed_pdf(), SeedKind::kPdf, "in.pdf",
                     [](const std::string& in, const std::string& dir) {
                       return std::vector<std::string>{"split", in, path_join(dir, "out"), "--source-columns", "2",
                                                       "--dpi", "72"};
                     }},
                    0x5B1, 12);
}

TEST(FuzzCommands, Crop) {
  run_command_cases({"crop", seed_pdf(), SeedKind::kPdf, "in.pdf",
                     [](const std::string& in, const std::string& dir) {
                       return std::vector<std::string>{"crop", in, "0", path_join(dir, "crop.png"), "--box2d",
                                                       "200,50,400,500", "--dpi", "150"};
                     }},
                    0xC409, 12);
}

TEST(FuzzCommands, CropWithVectorMeta) {
  const std::string pdf = seed_pdf_file(test::make_temp_dir("fuzz_cli_meta_pdf"));
  run_command_cases({"crop-meta", to_bytes(seed_vector_meta()), SeedKind::kJson, "vector_meta.json",
                     [pdf](const std::string& in, const std::string& dir) {
                       return std::vector<std::string>{"crop", pdf, "0", path_join(dir, "crop.png"), "--box2d",
                                                       "200,50,400,500", "--dpi", "150", "--vector-meta", in,
                                                       "--image-path", kMetaImagePath};
                     }},
                    0x3E7A, 16);
}

TEST(FuzzCommands, DetectTableBox) {
  Command c{"detect-table-box", seed_pdf(), SeedKind::kPdf, "in.pdf",
            [](const std::string& in, const std::string&) {
              return std::vector<std::string>{"detect-table-box", in, "0", "0", "300", "150", "50", "400", "900"};
            }};
  c.check = [](const test::RunResult& r) {
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
    Json j;
    ASSERT_NO_THROW(j = parse_json(last_line(r.out))) << r.out;
    EXPECT_TRUE(j.is_null() || (j.is_array() && j.size() == 4)) << r.out;
    if (r.status == 1) EXPECT_TRUE(j.is_null()) << r.out;
  };
  run_command_cases(c, 0x7AB, 12);
}

// generate-figures over mutated exam documents that point at the seed PDF:
// progress lines then its success line, or its error line on standard error.
TEST(FuzzCommands, GenerateFigures) {
  const std::string pdf = seed_pdf_file(test::make_temp_dir("fuzz_cli_figures_pdf"));
  std::string doc = seed_exam_document();
  const std::string quoted = json_quote(pdf, false);
  for (std::size_t at = 0; (at = doc.find("\"exam.pdf\"", at)) != std::string::npos; at += quoted.size())
    doc.replace(at, 10, quoted);
  Command c{"generate-figures", to_bytes(doc), SeedKind::kJson, "exam.json",
            [](const std::string& in, const std::string& dir) {
              return std::vector<std::string>{"generate-figures", in, path_join(dir, "figs")};
            }};
  c.check = [](const test::RunResult& r) {
    ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
    if (r.status == 0)
      EXPECT_EQ(last_line(r.out), "Successfully processed exam figures.") << r.out;
    else
      EXPECT_NE(r.err.find("Error in generate-figures: "), std::string::npos) << r.err;
  };
  run_command_cases(c, 0x6F16, 10);
}

}  // namespace
}  // namespace ee::fuzz
