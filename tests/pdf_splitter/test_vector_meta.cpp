// The vector_meta.json record: its writer and its reader.
#include "pdf_splitter/vector_meta.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/json.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "pdf_fixture.h"

namespace ee {
namespace {

// A record with every member filled, shared by the writer and reader tests. Its values are picked
// to strain the text form: a path with backslashes and Korean letters, numbers with a fraction
// next to whole ones, and a style list holding two words beside an empty one. A change here must
// be repeated in the expected text and in the reader's checks.
VectorMetaRecord left_column_record() {
  return {.pdf_type = "digital_vector", .page_idx = 0, .page_w_pt = 595.0, .page_h_pt = 842.0,
          .vector_bboxes_pt = {{50.0, 162.0, 150.5, 277.0}}, .pdf_path = "C:\\시험\\exam.pdf",
          .column_x0_pt = 0.0, .column_x1_pt = 318.325, .split_ratio = 0.5, .is_column_split = true,
          .font_styles = FontStyles{{"f", "x"}, {}}};
}

// No diagram boxes and no style lists: written [] and {}.
VectorMetaRecord scanned_page_record() {
  return {.pdf_type = "scanned", .page_idx = 3, .page_w_pt = 612.0, .page_h_pt = 792.0, .pdf_path = "scan.pdf",
          .column_x0_pt = 0.0, .column_x1_pt = 612.0, .split_ratio = 1.0, .is_column_split = false};
}

// The file as split writes it, lines joined by the platform's line ending.
std::string lines(std::initializer_list<const char*> ls) {
  // Line endings go between lines and never after the last one, so {"{", "}"} gives a brace, one
  // line ending and a brace.
  std::string out;
  for (const char* l : ls) {
    // The test looks at the text so far, not at the position, so an empty first line would get no
    // line ending after it. The one list passed here starts with "{".
    if (!out.empty()) out += platform_newline();
    out += l;
  }
  return out;
}

TEST(VectorMetaWriter, WritesEveryMemberInOrderInThePrettyLayout) {
  VectorMeta meta;
  meta.set("out/page_1_left.png", left_column_record());
  // Keys count pages from 1 while page_idx counts from 0, so page_4 goes with index 3.
  meta.set("out/page_4.png", scanned_page_record());
  EXPECT_EQ(vector_meta_text(meta), lines({
                                        "{",
                                        "  \"out/page_1_left.png\": {",
                                        "    \"pdf_type\": \"digital_vector\",",
                                        "    \"page_idx\": 0,",
                                        "    \"page_w_pt\": 595.0,",
                                        "    \"page_h_pt\": 842.0,",
                                        "    \"vector_bboxes_pt\": [",
                                        "      [",
                                        "        50.0,",
                                        "        162.0,",
                                        "        150.5,",
                                        "        277.0",
                                        "      ]",
                                        "    ],",
                                        "    \"pdf_path\": \"C:\\\\시험\\\\exam.pdf\",",
                                        "    \"column_x0_pt\": 0.0,",
                                        "    \"column_x1_pt\": 318.325,",
                                        "    \"split_ratio\": 0.5,",
                                        "    \"is_column_split\": true,",
                                        "    \"font_styles\": {",
                                        "      \"italic_words\": [",
                                        "        \"f\",",
                                        "        \"x\"",
                                        "      ],",
                                        "      \"upright_words\": []",
                                        "    }",
                                        "  },",
                                        "  \"out/page_4.png\": {",
                                        "    \"pdf_type\": \"scanned\",",
                                        "    \"page_idx\": 3,",
                                        "    \"page_w_pt\": 612.0,",
                                        "    \"page_h_pt\": 792.0,",
                                        "    \"vector_bboxes_pt\": [],",
                                        "    \"pdf_path\": \"scan.pdf\",",
                                        "    \"column_x0_pt\": 0.0,",
                                        "    \"column_x1_pt\": 612.0,",
                                        "    \"split_ratio\": 1.0,",
                                        "    \"is_column_split\": false,",
                                        "    \"font_styles\": {}",
                                        "  }",
                                        "}",
                                    }));
  // With no images the text is the bare pair of braces, with no line ending between them.
  EXPECT_EQ(vector_meta_text(VectorMeta{}), "{}");
}

TEST(VectorMetaWriter, SettingAKeyAgainReplacesItsRecordInPlace) {
  VectorMeta meta;
  meta.set("a.png", left_column_record());
  meta.set("b.png", scanned_page_record());
  // The key exists already, so the new record takes over the first place: the count stays 2 and
  // a.png still comes before b.png. Adding a second entry would put the same key into the JSON
  // object twice.
  meta.set("a.png", scanned_page_record());
  // Fatal on failure, because the next lines index into the list.
  ASSERT_EQ(meta.images.size(), 2u);
  EXPECT_EQ(meta.images[0].first, "a.png");
  EXPECT_EQ(meta.images[0].second.pdf_type, "scanned");
  ASSERT_NE(meta.find("b.png"), nullptr);
  // An unknown key gives a null pointer, so callers can test for a record without catching an
  // error.
  EXPECT_EQ(meta.find("c.png"), nullptr);
}

TEST(VectorMetaWriter, FileIsReplacedWhole) {
  const std::string dir = test::make_temp_dir("vmeta");
  VectorMeta meta;
  meta.set("p.png", scanned_page_record());
  write_vector_meta_file(dir, meta);
  EXPECT_EQ(read_file_text(path_join(dir, "vector_meta.json")), vector_meta_text(meta));
  // The second write is much shorter than the first. Any merging with the old records, or old text
  // left behind the new, would show up as something other than "{}".
  write_vector_meta_file(dir, VectorMeta{});
  EXPECT_EQ(read_file_text(path_join(dir, "vector_meta.json")), "{}");
}

TEST(VectorMetaReader, ReadsBackWhatWasWritten) {
  VectorMeta meta;
  meta.set("out/page_1_left.png", left_column_record());
  meta.set("out/page_4.png", scanned_page_record());
  // The round trip goes through text only, with no file involved, and the order of the images must
  // survive it.
  const VectorMeta back = parse_vector_meta(vector_meta_text(meta));
  ASSERT_EQ(back.images.size(), 2u);
  EXPECT_EQ(back.images[0].first, "out/page_1_left.png");
  EXPECT_EQ(back.images[1].first, "out/page_4.png");
  const VectorMetaRecord& l = back.images[0].second;
  EXPECT_EQ(l.pdf_type, "digital_vector");
  EXPECT_EQ(l.page_idx, 0);
  EXPECT_EQ(l.page_w_pt, 595.0);
  EXPECT_EQ(l.page_h_pt, 842.0);
  ASSERT_EQ(l.vector_bboxes_pt.size(), 1u);
  // A box is stored as x0, y0, x1, y1, so x1 is the third number of 50, 162, 150.5, 277.
  EXPECT_EQ(l.vector_bboxes_pt[0].x1, 150.5);
  EXPECT_EQ(l.pdf_path, "C:\\시험\\exam.pdf");
  // Compared exactly, without a tolerance: the written decimal has to read back as the very same
  // double.
  EXPECT_EQ(l.column_x1_pt, 318.325);
  EXPECT_EQ(l.split_ratio, 0.5);
  EXPECT_EQ(l.is_column_split, true);
  ASSERT_TRUE(l.font_styles.has_value());
  EXPECT_EQ(l.font_styles->italic_words, (std::vector<std::string>{"f", "x"}));
  EXPECT_FALSE(back.images[1].second.font_styles.has_value()) << "{} reads as a scanned page's styles";
  // Writing the read record again covers the members not checked one by one above, such as
  // column_x0_pt and nearly all of the second record.
  EXPECT_EQ(vector_meta_text(back), vector_meta_text(meta));
}

TEST(VectorMetaReader, TakesOnlyTheMembersAskedForAndLeavesAbsentOnesEmpty) {
  // pdf_type and font_styles are of the wrong kind on purpose, and page_h_pt is left out. The mask
  // below asks for the page size and the boxes only.
  const Json rec = parse_json(R"({"pdf_type": 7, "page_w_pt": 600, "vector_bboxes_pt": [[1, 2, 3, 4]],
                                  "font_styles": "damaged"})");
  // crop's members: the damaged ones are not looked at.
  const VectorMetaRecord r = read_vector_meta_record(rec, kMetaPageSize | kMetaVectorBboxes);
  EXPECT_EQ(r.page_w_pt, 600.0) << "an integer is a number of points";
  // Asked for but absent: the member stays empty and no error is raised.
  EXPECT_FALSE(r.page_h_pt.has_value());
  ASSERT_EQ(r.vector_bboxes_pt.size(), 1u);
  EXPECT_EQ(r.vector_bboxes_pt[0].y1, 4.0);
  // Present in the JSON but not asked for, so it stays empty too, and its wrong kind goes
  // unnoticed.
  EXPECT_FALSE(r.pdf_type.has_value());
  EXPECT_FALSE(r.pdf_path.has_value());
  // Without a mask the same record is refused, because the damaged members are now read as well.
  EXPECT_THROW(read_vector_meta_record(rec), EngineError);
}

TEST(VectorMetaReader, RefusesMembersOfTheWrongKindNamingThem) {
  struct Case {
    const char* record;
    const char* message;
  };
  // Each record has one fault, so its message can come from one check only. A null counts as a
  // wrong kind, not as an absent member. page_idx is stricter than the sizes in points: 1.0 is
  // refused though it is whole, and 2147483648 is one more than an int can hold.
  const Case cases[] = {
      {R"({"page_w_pt": "595"})", "vector_meta.json: page_w_pt is not a number"},
      {R"({"page_h_pt": null})", "vector_meta.json: page_h_pt is not a number"},
      {R"({"column_x1_pt": [1]})", "vector_meta.json: column_x1_pt is not a number"},
      {R"({"split_ratio": true})", "vector_meta.json: split_ratio is not a number"},
      {R"({"vector_bboxes_pt": {}})", "vector_meta.json: vector_bboxes_pt is not an array"},
      {R"({"vector_bboxes_pt": [[1, 2, 3]]})", "vector_meta.json: a vector_bboxes_pt entry is not four numbers"},
      {R"({"vector_bboxes_pt": [[1, 2, 3, "4"]]})", "vector_meta.json: a vector_bboxes_pt entry is not four numbers"},
      {R"({"pdf_type": 1})", "vector_meta.json: pdf_type is not a text"},
      {R"({"pdf_path": null})", "vector_meta.json: pdf_path is not a text"},
      {R"({"is_column_split": 1})", "vector_meta.json: is_column_split is not true or false"},
      {R"({"page_idx": -1})", "vector_meta.json: page_idx is not a page index"},
      {R"({"page_idx": 1.0})", "vector_meta.json: page_idx is not a page index"},
      {R"({"page_idx": 2147483648})", "vector_meta.json: page_idx is not a page index"},
      {R"({"font_styles": []})", "vector_meta.json: font_styles is not an object"},
      {R"({"font_styles": {"italic_words": ["a", 1]}})",
       "vector_meta.json: font_styles.italic_words is not a list of texts"},
      {R"({"font_styles": {"upright_words": "a"}})",
       "vector_meta.json: font_styles.upright_words is not a list of texts"},
      {R"([])", "vector_meta.json: the record is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    try {
      read_vector_meta_record(parse_json(c.record));
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "read";
    } catch (const EngineError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The largest index accepted, one below the refused 2147483648 in the table.
  EXPECT_EQ(read_vector_meta_record(parse_json(R"({"page_idx": 2147483647})")).page_idx, INT_MAX);
}

TEST(VectorMetaReader, FindsOneRecordWithoutLookingAtTheOthers) {
  // Both neighbours of p.png are no records, one before it and one after, so a lookup that checked
  // them would throw.
  const std::string text = R"({"other.png": 5, "p.png": {"page_w_pt": 100.0}, "q.png": []})";
  const auto p = find_vector_meta_record(text, std::string("p.png"));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->page_w_pt, 100.0);
  EXPECT_FALSE(find_vector_meta_record(text, std::string("missing.png")).has_value());
  // No image name gives an empty result, just like a name that is not in the file.
  EXPECT_FALSE(find_vector_meta_record(text, std::nullopt).has_value());
  struct Case {
    const char* text;
    std::optional<std::string> image;
    const char* message;
  };
  // The top level is checked even when no image is named, and the record that is asked for must
  // itself be an object.
  const Case cases[] = {
      {"[1]", std::nullopt, "vector_meta.json: the top level is not an object"},
      {"[1]", "p.png", "vector_meta.json: the top level is not an object"},
      {R"({"q.png": []})", "q.png", "vector_meta.json: the record of q.png is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      find_vector_meta_record(c.text, c.image);
      ADD_FAILURE() << "found";
    } catch (const EngineError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The text is parsed before the missing name ends the lookup, so broken JSON throws here instead
  // of giving an empty result.
  EXPECT_THROW(find_vector_meta_record("{", std::nullopt), EngineError) << "no JSON";
  try {
    // Reading the whole file does check every record. The same text now fails, and the message
    // names other.png, the first bad record in file order, not q.png.
    parse_vector_meta(text);
    ADD_FAILURE() << "parsed";
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(), "vector_meta.json: the record of other.png is not an object");
  }
}

}  // namespace
}  // namespace ee
