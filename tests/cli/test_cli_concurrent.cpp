// Many split runs at once: into one folder (the runs replace each other's
// files, each in one step) and into separate folders. Every image must
// decode and every vector_meta.json must parse and hold every record of a run.
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"

namespace ee {
namespace {

constexpr int kRuns = 16;

std::string two_page_pdf(const std::string& dir) {
  test::PdfFixture fx;
  for (int p = 0; p < 2; ++p) {
    test::Content c;
    c.rect_fill(48, 100, 280, 742).rect_fill(315, 100, 547, 742);
    for (int i = 0; i < 8; ++i) c.rect_fill(60, 150 + 12 * i, 200, 158 + 12 * i);
    c.text(72, 80, "Question " + std::to_string(p + 1));
    fx.add_page(c);
  }
  return fx.save(path_join(dir, "exam.pdf"));
}

// The folder holds a complete set from some run: the four column images
// decode to the same size and the metadata names exactly them.
void expect_complete_folder(const std::string& out) {
  SCOPED_TRACE(out);
  const std::vector<std::string> names = {"page_1_left.png", "page_1_right.png", "page_2_left.png",
                                          "page_2_right.png"};
  Json meta;
  ASSERT_NO_THROW(meta = parse_json(read_file_text(path_join(out, "vector_meta.json"))));
  ASSERT_TRUE(meta.is_object());
  ASSERT_EQ(meta.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = path_join(out, names[i]);
    const auto it = meta.find(path);
    ASSERT_NE(it, meta.end()) << path;
    EXPECT_EQ((*it)["page_idx"], static_cast<int>(i / 2));
    // The bars and the column block beside them make one diagram box on the
    // left; the right column's block alone makes none.
    EXPECT_EQ((*it)["vector_bboxes_pt"].size(), i % 2 == 0 ? 1u : 0u);
    RgbImage img;
    ASSERT_NO_THROW(img = decode_image_file(path)) << path;
    EXPECT_EQ(img.rows, 1755);
  }
  // No whole-page file and no temporary file is left behind.
  for (const auto& e : std::filesystem::directory_iterator(fs_path(out))) {
    const std::string name = utf8_path(e.path().filename());
    EXPECT_TRUE(name == "vector_meta.json" || std::find(names.begin(), names.end(), name) != names.end())
        << "left behind: " << name;
  }
}

void run_splits_at_once(const std::string& pdf, const std::vector<std::string>& outs) {
  std::vector<test::RunResult> results(outs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < outs.size(); ++i)
    threads.emplace_back([&, i] { results[i] = test::run_engine({"split", pdf, outs[i], "--source-columns", "2"}, 120); });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < outs.size(); ++i) {
    EXPECT_FALSE(results[i].timed_out);
    EXPECT_EQ(results[i].status, 0) << results[i].out << results[i].err;
  }
}

TEST(CliConcurrent, SixteenSplitsIntoOneFolder) {
  const std::string dir = test::make_temp_dir("concurrent_one");
  const std::string pdf = two_page_pdf(dir);
  const std::string out = path_join(dir, "out");
  run_splits_at_once(pdf, std::vector<std::string>(kRuns, out));
  expect_complete_folder(out);
}

TEST(CliConcurrent, SixteenSplitsIntoSeparateFolders) {
  const std::string dir = test::make_temp_dir("concurrent_many");
  const std::string pdf = two_page_pdf(dir);
  std::vector<std::string> outs;
  for (int i = 0; i < kRuns; ++i) outs.push_back(path_join(dir, "out" + std::to_string(i)));
  run_splits_at_once(pdf, outs);
  for (const auto& out : outs) expect_complete_folder(out);
}

}  // namespace
}  // namespace ee
