// The figure pass's own steps: merging figures that share their height,
// renumbering figure references, naming outputs by MD5, the print-size rule and
// file names built from question numbers.
#include "figure_generator/figure_pass.h"
#include "figure_generator/figure_steps.h"

#include "common/errors.h"
#include "common/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ee {
namespace {

Json figs(const char* text) { return Json::parse(text); }

std::vector<Json> boxes_of(const Json& merged) {
  std::vector<Json> out;
  for (const Json& f : merged) out.push_back(f.contains("box_2d") ? f["box_2d"] : Json());
  return out;
}

// ------------------------------------------------------------------- merge

TEST(MergeFigures, BoxesSharingHalfTheSmallerHeightBecomeOne) {
  struct Case {
    const char* name;
    const char* figures;
    std::vector<const char*> boxes;  // the merged boxes, as JSON text
  };
  const Case cases[] = {
      {"overlap 150 of 170", R"([{"box_2d": [100, 0, 300, 500]}, {"box_2d": [150, 500, 320, 1000]}])",
       {"[100, 0, 320, 1000]"}},
      // A and B merge into [0, 0, 140, 300]; C overlaps the grown box by 50 of
      // its 60, although against A alone only by 10.
      {"progressive union",
       R"([{"box_2d": [0, 0, 100, 100]}, {"box_2d": [40, 200, 140, 300]}, {"box_2d": [90, 400, 150, 500]}])",
       {"[0, 0, 150, 500]"}},
      {"exactly half merges", R"([{"box_2d": [0, 0, 100, 10]}, {"box_2d": [50, 20, 150, 30]}])",
       {"[0, 0, 150, 30]"}},
      {"just under half stays apart",
       R"([{"box_2d": [0, 0, 100, 10]}, {"box_2d": [50.5, 20, 150, 30]}])",
       {"[0, 0, 100, 10]", "[50.5, 20, 150, 30]"}},
      {"flat boxes on one line", R"([{"box_2d": [100, 0, 100, 50]}, {"box_2d": [100, 60, 100, 90]}])",
       {"[100, 0, 100, 50]", "[100, 60, 100, 90]"}},
      {"horizontal distance plays no part",
       R"([{"box_2d": [0, 0, 100, 10]}, {"box_2d": [0, 900, 100, 1000]}])", {"[0, 0, 100, 1000]"}},
      {"three-item box neither absorbs nor is absorbed",
       R"([{"box_2d": [0, 0, 100]}, {"box_2d": [0, 0, 100, 100]}, {"box_2d": [0, 10, 100, 90, 5]}, {"box_2d": [10, 200, 90, 300]}])",
       {"[0, 0, 100]", "[0, 0, 100, 300]", "[0, 10, 100, 90, 5]"}},
      {"figures without a box stay", R"([{"type": "a"}, {"box_2d": null}, {"box_2d": [0, 0, 9, 9]}])",
       {"null", "null", "[0, 0, 9, 9]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Json> got = boxes_of(merge_figures(figs(c.figures)));
    ASSERT_EQ(got.size(), c.boxes.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], Json::parse(c.boxes[k]));
  }
}

TEST(MergeFigures, UnionValuesKeepTheirKindAndTheFirstFigureKeepsItsKeys) {
  // 100 (integer) against 100.0 (fraction): the current box's value on a tie;
  // 99.5 is smaller and comes with its fraction kind; 320 stays an integer.
  const Json merged = merge_figures(figs(R"([
    {"type": "graph", "box_2d": [100, 100.0, 300, 500.0], "note": 1},
    {"type": "table", "box_2d": [100.0, 99.5, 320, 500], "extra": true}])"));
  ASSERT_EQ(merged.size(), 1u);
  const Json& box = merged[0]["box_2d"];
  EXPECT_TRUE(box[0].is_number_integer());
  EXPECT_TRUE(box[1].is_number_float());
  EXPECT_EQ(box[1].get<double>(), 99.5);
  EXPECT_TRUE(box[2].is_number_integer());
  EXPECT_EQ(box[2].get<long long>(), 320);
  EXPECT_TRUE(box[3].is_number_float());
  EXPECT_EQ(merged[0]["type"], "graph");
  EXPECT_EQ(merged[0]["note"], 1);
  EXPECT_FALSE(merged[0].contains("extra"));
  // Member order of the first figure stays.
  std::vector<std::string> keys;
  for (auto it = merged[0].begin(); it != merged[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "box_2d", "note"}));
}

TEST(MergeFigures, VectorCropBlockCopiedWithTheUnionBox) {
  // Only the absorbed figure has a block: the merged figure gets a copy with
  // the union box; the figures read are left as they were.
  const Json read = figs(R"([
    {"box_2d": [0, 0, 100, 100]},
    {"box_2d": [10, 200, 90, 300], "_vector_crop": {"pdf_path": "a.pdf", "page_idx": 2}}])");
  const Json merged = merge_figures(read);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0]["_vector_crop"],
            Json::parse(R"({"pdf_path": "a.pdf", "page_idx": 2, "box_2d": [0, 0, 100, 300]})"));
  EXPECT_FALSE(read[1]["_vector_crop"].contains("box_2d"));

  // The first figure's own block wins and its box_2d is replaced in place.
  const Json own = merge_figures(figs(R"([
    {"box_2d": [0, 0, 100, 100], "_vector_crop": {"box_2d": [1, 1, 1, 1], "pdf_path": "b.pdf"}},
    {"box_2d": [10, 200, 90, 300], "_vector_crop": {"pdf_path": "a.pdf"}}])"));
  EXPECT_EQ(own[0]["_vector_crop"],
            Json::parse(R"({"box_2d": [0, 0, 100, 300], "pdf_path": "b.pdf"})"));
}

TEST(MergeFigures, ComparedValuesThatAreNotNumbersStopTheRun) {
  EXPECT_THROW(merge_figures(figs(R"([{"box_2d": [0, 0, 100, "x"]}, {"box_2d": [0, 0, 1, 1]}])")),
               EngineError);
  // Not compared (no candidate): no failure.
  EXPECT_NO_THROW(merge_figures(figs(R"([{"box_2d": [0, 0, 100, "x"]}])")));
  // A chosen block that is set but not an object.
  EXPECT_THROW(merge_figures(figs(R"([{"box_2d": [0, 0, 100, 100], "_vector_crop": "a.pdf"},
                                       {"box_2d": [0, 0, 100, 100]}])")),
               EngineError);
}

// ---------------------------------------------------------- renumbering

TEST(RenumberFigureRefs, ByOrderOfAppearanceDroppingRefsPastTheEnd) {
  const Json parts = Json::parse(R"([
    {"type": "text", "value": "a"}, {"type": "figure_ref", "index": 0},
    {"type": "text", "value": "b"}, {"type": "figure_ref", "index": 1, "keep": "me"},
    {"type": "figure_ref", "index": 2}, "plain"])");
  EXPECT_EQ(renumber_figure_refs(parts, 2), Json::parse(R"([
    {"type": "text", "value": "a"}, {"type": "figure_ref", "index": 0},
    {"type": "text", "value": "b"}, {"type": "figure_ref", "index": 1, "keep": "me"}, "plain"])"));
  // Old indices do not matter: refs 5, 3 become 0, 1; a ref without an index
  // gains one.
  EXPECT_EQ(renumber_figure_refs(Json::parse(R"([{"type": "figure_ref", "index": 5},
                                                 {"type": "figure_ref"}])"),
                                 3),
            Json::parse(R"([{"type": "figure_ref", "index": 0}, {"type": "figure_ref", "index": 1}])"));
}

// ---------------------------------------------------------------- naming

TEST(FigureNaming, ComposedTextAndItsMd5NameTheFile) {
  const Json box = Json::parse("[100, 200, 300.5, 400]");
  const std::string text = figure_name_text(0, 1, "graph", "", &box,
                                            "find the slope of line l in the figure below.");
  EXPECT_EQ(text, "0_1_graph__[100, 200, 300.5, 400]_find the slope of line l in the figure b");
  EXPECT_EQ(md5_hex(text), "d39a324625076d19d0fba0284e86f93a");
  EXPECT_EQ(figure_file_name(0, 1, text), "fig_q0_1_d39a32.png");
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // No box: empty; the stem is cut at 40 code points, not bytes.
  std::string stem;
  for (int k = 0; k < 45; ++k) stem += "가";
  std::string forty;
  for (int k = 0; k < 40; ++k) forty += "가";
  EXPECT_EQ(figure_name_text(3, 0, "", "none", nullptr, stem), "3_0__none__" + forty);
}

TEST(FileNameComponent, ReplacesSeparatorsReservedAndControlCharacters) {
  EXPECT_EQ(file_name_component("12"), "12");
  EXPECT_EQ(file_name_component("3-1 (가)"), "3-1 (가)");
  EXPECT_EQ(file_name_component("a/b\\c:d*e?f\"g<h>i|j"), "a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(file_name_component(std::string("x\ny\tz") + '\x7f' + '\x01'), "x_y_z__");
  // '..' stays but cannot climb without a separator: the name stays in the folder.
  const std::string dir = "/tmp/figs";
  for (const std::string q : {"../../etc/passwd", "..", "/abs", "..\\..\\win"}) {
    SCOPED_TRACE(q);
    const std::string p = path_join(dir, "q" + file_name_component(q) + "_table_0.png");
    EXPECT_EQ(parent_dir_of(p), absolute_path(dir));
  }
}

// ------------------------------------------------------------ print size

TEST(PrintSize, ColumnWidthCappedByTheLargestHeight) {
  struct Case {
    int w, h;
    bool wide;
    double width_mm, height_mm;
  };
  const Case cases[] = {
      {1200, 800, true, 72.0, 48.0},   // a vector crop with aspect 1.5 counts as wide
      {600, 1200, false, 32.5, 65.0},  // too tall: held at 65 mm
      {900, 600, false, 58.0, 38.7},   // an adopted picture is never wide
      {100, 100, true, 65.0, 65.0},    // 72 mm would be too tall
      {300, 0, false, 58.0, 0.2},      // a zero height counts as one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const PrintSize s = print_size_mm(c.w, c.h, c.wide);
    EXPECT_EQ(s.width_mm, c.width_mm);
    EXPECT_EQ(s.height_mm, c.height_mm);
  }
  Json obj = Json::parse(R"({"width_mm": 1, "a": 2})");
  record_print_size(obj, {58.0, 38.7});
  EXPECT_EQ(obj.dump(), R"({"width_mm":58.0,"a":2,"height_mm":38.7})");
}

}  // namespace
}  // namespace ee
