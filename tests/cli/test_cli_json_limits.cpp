// End-to-end runs on JSON files that nest deeper than the engine reads: the
// command reports its failure object instead of going down with the stack.
#include "common/files.h"

#include <gtest/gtest.h>

#include "pdf_fixture.h"

#include <string>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;
using test::run_engine;

std::string nested_lists(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonLimits, CropRefusesVectorMetaNestedTooDeep) {
  const std::string dir = test::make_temp_dir("jsonlimits");
  PdfFixture f;
  f.add_page(Content(842).rect_fill(100, 100, 300, 200));
  const std::string pdf = f.save(path_join(dir, "exam.pdf"));
  const std::string out = path_join(dir, "crop.png");
  const std::string meta = path_join(dir, "vector_meta.json");

  // 100,000 lists deep inside a member that crop never reads.
  const std::string deep = "{\"page_1_left.png\": {\"page_w_pt\": 595.0, \"note\": " + nested_lists(100000) + "}}";
  write_file_bytes(meta, deep.data(), deep.size());
  const auto r = run_engine({"crop", pdf, "0", out, "--vector-meta", meta, "--image-path", "page_1_left.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"success\": false, \"error\": \"Invalid JSON: nesting deeper than 512 levels\"}\n");
  EXPECT_FALSE(path_exists(out));

  // 512 levels (the object and 511 lists) are still read.
  const std::string limit = "{\"page_1_left.png\": {\"page_w_pt\": 595.0}, \"note\": " + nested_lists(511) + "}";
  write_file_bytes(meta, limit.data(), limit.size());
  const auto ok = run_engine({"crop", pdf, "0", out, "--vector-meta", meta, "--image-path", "page_1_left.png"});
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_TRUE(path_exists(out));
}

}  // namespace
}  // namespace ee
