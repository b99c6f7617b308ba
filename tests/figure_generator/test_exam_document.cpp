/*
 * Checks how exam documents are parsed, written back and converted to plain values. Text goes in
 * through parse_exam_document and comes out through format_exam_document, so member order, number
 * kind and escapes are compared as bytes. Refusals are expected as EngineError with a message that
 * names the cause. The remaining tests cover the helpers that look up members and turn loosely
 * typed values into text, integers, doubles and a set/unset answer. Tests that touch the disk make
 * their own temporary folder.
 */
#include "figure_generator/exam_document.h"

#include "common/errors.h"
#include "common/files.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ee {
namespace {

// A document as the host writes it, in the written layout already, so reading
// and writing it back must give the same bytes.
const std::string kDocument =
    "{\n"
    "  \"subject\": \"과학\",\n"
    "  \"_host_version\": \"2.3\",\n"
    "  \"questions\": [\n"
    "    {\n"
    "      \"number\": 3,\n"
    "      \"stem\": \"그림은 \\\"물체 A\\\"의 운동을 나타낸 것이다.\\n\\t(가)\\\\(나)\",\n"
    "      \"_review\": {\n"
    "        \"by\": \"교사\",\n"
    "        \"score\": 1.5,\n"
    "        \"flags\": []\n"
    "      },\n"
    "      \"figures\": [\n"
    "        {\n"
    "          \"box_2d\": [\n"
    "            100,\n"
    "            200.25,\n"
    "            -0,\n"
    "            123456789012345678901234567890\n"
    "          ],\n"
    "          \"type\": \"graph\",\n"
    "          \"_vector_crop\": {\n"
    "            \"pdf_path\": \"C:\\\\시험\\\\물리.pdf\",\n"
    "            \"page_idx\": 0,\n"
    "            \"column_x0_pt\": 0.0,\n"
    "            \"column_x1_pt\": 311.8,\n"
    "            \"_extra\": {}\n"
    "          },\n"
    "          \"_confidence\": 0.0001,\n"
    "          \"_tiny\": 1e-05,\n"
    "          \"_huge\": 2.5e+16,\n"
    "          \"_big_negative\": -98765432109876543210,\n"
    "          \"_max_unsigned\": 18446744073709551615,\n"
    "          \"_min_signed\": -9223372036854775808,\n"
    "          \"_controls\": \"\\u0001\\u001f\\b\\f\\r\\u007f \\u00e9\",\n"
    "          \"_nothing\": null,\n"
    "          \"_yes\": true,\n"
    "          \"_no\": false\n"
    "        }\n"
    "      ]\n"
    "    }\n"
    "  ]\n"
    "}";

// One round trip covers unknown keys with a leading underscore, empty containers, integers wider
// than 64 bits and floats on both sides of the switch to exponent form (0.0001 and 1e-05).
TEST(ExamDocumentTest, WrittenBackByteExact) {
  // \u007f and \u00e9 are not escapes the writer uses: they come back as the
  // characters themselves.
  std::string expected = kDocument;
  // The 13 characters replaced are two six-character escapes and the space between them. The other
  // control characters keep their escapes.
  expected.replace(expected.find("\\u007f \\u00e9"), 13, "\x7f \xc3\xa9");
  Json doc = parse_exam_document(kDocument);
  EXPECT_EQ(format_exam_document(doc, "\n"), expected);
  // And the written form is itself stable.
  EXPECT_EQ(format_exam_document(parse_exam_document(expected), "\n"), expected);
}

// A number keeps its kind but not its spelling: 1.50 becomes 1.5, and 1e2 becomes 100.0 because an
// exponent makes it a fraction. An integer too long for 64 bits must come back digit for digit
// instead of being rounded through a double.
TEST(ExamDocumentTest, FractionsAndIntegersKeepTheirKind) {
  Json doc = parse_exam_document(
      "{\"a\": 1.50, \"b\": 1e2, \"c\": 2, \"d\": 2.0, \"e\": 1E-7, \"f\": -0.0, \"g\": -0, "
      "\"h\": 123456789012345678901234567890, \"i\": -12345678901234567890123}");
  EXPECT_EQ(format_exam_document(doc, "\n"),
            "{\n  \"a\": 1.5,\n  \"b\": 100.0,\n  \"c\": 2,\n  \"d\": 2.0,\n  \"e\": 1e-07,\n"
            "  \"f\": -0.0,\n  \"g\": -0,\n  \"h\": 123456789012345678901234567890,\n"
            "  \"i\": -12345678901234567890123\n}");
  EXPECT_TRUE(doc["c"].is_number_integer());
  EXPECT_TRUE(doc["d"].is_number_float());
  // h and i fit no 64-bit integer, yet is_number has to accept them like the others.
  for (const char* k : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) EXPECT_TRUE(is_number(doc[k])) << k;
  EXPECT_DOUBLE_EQ(number_value(doc["h"], "h"), 1.2345678901234568e29);
  EXPECT_DOUBLE_EQ(number_value(doc["i"], "i"), -1.2345678901234568e22);
  EXPECT_EQ(number_value(doc["g"], "g"), 0.0);
  // Zero counts as not set, and -0 is a zero.
  EXPECT_FALSE(is_set(doc, "g"));
  EXPECT_TRUE(is_set(doc, "h"));
  EXPECT_EQ(text_form(doc["h"]), "123456789012345678901234567890");
  // The text form drops the sign, although the formatted document above still shows -0.
  EXPECT_EQ(text_form(doc["g"]), "0");
  // The value exceeds a 64-bit result, so the conversion must throw rather than wrap or clamp.
  EXPECT_THROW(to_integer(doc["h"], "page_idx"), EngineError);
  EXPECT_EQ(to_integer(doc["g"], "page_idx"), 0);
}

TEST(ExamDocumentTest, MemberOrderAndAddedMembers) {
  // The keys z, a, m are out of alphabetical order, so a container that sorts its keys would fail
  // here. Members added to the inner object must follow b in the order they were assigned.
  Json doc = parse_exam_document("{\"z\": 1, \"a\": {\"y\": 2, \"b\": 3}, \"m\": [1]}");
  doc["a"]["image_path"] = "/tmp/x.png";
  doc["a"]["width_mm"] = 58.0;
  doc["a"]["height_mm"] = 38.7;
  EXPECT_EQ(format_exam_document(doc, "\r\n"),
            "{\r\n  \"z\": 1,\r\n  \"a\": {\r\n    \"y\": 2,\r\n    \"b\": 3,\r\n"
            "    \"image_path\": \"/tmp/x.png\",\r\n    \"width_mm\": 58.0,\r\n    \"height_mm\": 38.7\r\n"
            "  },\r\n  \"m\": [\r\n    1\r\n  ]\r\n}");
}

// An exception of another type than EngineError would escape the catch below and fail the test.
TEST(ExamDocumentTest, RefusedDocuments) {
  // The brackets balance, so depth is the sole reason to refuse these texts. Code that recurses
  // once per level could run out of stack at 100,000 levels, so the limit has to act before that.
  std::string deep_lists(100000, '[');
  deep_lists += std::string(100000, ']');
  std::string deep_member = "{\"q\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += "{\"a\":";
  deep_objects += "1" + std::string(100000, '}');
  struct Case {
    std::string name, text, message_part;
  };
  // Well-formed JSON with a list or a string at the top gets its own message, while syntax errors,
  // the overflowing 1e400 and invalid UTF-8 share the general one.
  const std::vector<Case> cases = {
      {"byte-order mark", "\xEF\xBB\xBF{\"questions\": []}", "byte-order mark"},
      {"deep lists", deep_lists, "nesting deeper than 512"},
      {"deep lists in a member", deep_member, "nesting deeper than 512"},
      {"deep objects", deep_objects, "nesting deeper than 512"},
      {"list at top level", "[{\"questions\": []}]", "not an object"},
      {"text at top level", "\"questions\"", "not an object"},
      {"empty", "", "Invalid JSON"},
      {"truncated", "{\"questions\": [", "Invalid JSON"},
      {"trailing text", "{} x", "Invalid JSON"},
      {"number overflow", "{\"a\": 1e400}", "Invalid JSON"},
      {"bad UTF-8 in text", "{\"a\": \"\xff\"}", "Invalid JSON"},
  };
  for (const auto& c : cases) {
    try {
      parse_exam_document(c.text);
      // This records a failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const EngineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(ExamDocumentTest, NestingUpToTheLimitIsRead) {
  // One object plus 511 lists makes exactly 512 levels, the deepest nesting that is accepted.
  std::string text = "{\"a\": " + std::string(511, '[') + std::string(511, ']') + "}";
  Json doc = parse_exam_document(text);
  // The top-level object is the first level, the outer list the second.
  const Json* v = &doc["a"];
  int depth = 2;
  // The innermost list is empty and ends the walk: 510 steps down from depth 2 give 512.
  while (v->is_array() && !v->empty()) {
    v = &(*v)[0];
    ++depth;
  }
  EXPECT_EQ(depth, 512);
  EXPECT_THROW(parse_exam_document("{\"a\": " + std::string(512, '[') + std::string(512, ']') + "}"),
               EngineError);
}

// The later value 3 replaces 1 in place, so "a" is still written before "b".
TEST(ExamDocumentTest, DuplicateKeyKeepsFirstPlaceAndLastValue) {
  Json doc = parse_exam_document("{\"a\": 1, \"b\": 2, \"a\": 3}");
  EXPECT_EQ(format_exam_document(doc, "\n"), "{\n  \"a\": 3,\n  \"b\": 2\n}");
}

TEST(ExamDocumentTest, FileReadAndAtomicWrite) {
  std::string dir = test::make_temp_dir("examdoc");
  std::string path = path_join(dir, "exam.json");
  write_file_bytes(path, kDocument.data(), kDocument.size());
  Json doc = read_exam_document(path);
  doc["questions"][0]["figures"][0]["width_mm"] = 72.0;
  write_exam_document(path, doc);
  std::string written = read_file_text(path);
  // With no line break passed, the default applies, and it must be the same one the file writer
  // uses.
  EXPECT_EQ(written, format_exam_document(doc));
  EXPECT_NE(written.find("\"width_mm\": 72.0"), std::string::npos);
  EXPECT_NE(written.back(), '\n');
  EXPECT_THROW(read_exam_document(path_join(dir, "missing.json")), EngineError);
}

TEST(ExamDocumentTest, MemberLookup) {
  Json doc = parse_exam_document("{\"a\": null, \"b\": [1]}");
  // A member that is null and a member that is absent must stay distinguishable: the first gives a
  // pointer to a null value, the second gives nullptr.
  ASSERT_NE(member(doc, "a"), nullptr);
  EXPECT_TRUE(member(doc, "a")->is_null());
  EXPECT_EQ(member(doc, "c"), nullptr);
  // Looking up a key in a list reports absence instead of throwing.
  EXPECT_EQ(member(doc["b"], "a"), nullptr);
  // Through a non-const document the returned pointer refers to the stored value itself, so
  // assigning to it changes the document.
  Json& mutable_doc = doc;
  *member(mutable_doc, "a") = 5;
  EXPECT_EQ(doc["a"], 5);
}

// One row per value: its text form, whether it is set, and its integer
// conversion (or that the conversion fails).
TEST(ExamDocumentTest, TermsTable) {
  // The integer column is read just for rows where converts is true; elsewhere its 0 is a filler.
  struct Row {
    std::string json;
    std::string text;
    bool set;
    bool converts;
    long long integer;
  };
  // Text forms follow Python's printing: True, None, single quotes unless the text holds one, and
  // exponents from 1e+16 upwards and at 1e-05. Being set and converting are independent: 0
  // converts but is not set, true is set but does not convert. Text converts if it is a whole
  // number with optional sign and surrounding white space, so "3.0" fails while the number 2.9 is
  // cut to 2. Values beyond the signed 64-bit range fail.
  const std::vector<Row> rows = {
      {"\"abc\"", "abc", true, false, 0},
      {"\"\"", "", false, false, 0},
      {"\" 42 \"", " 42 ", true, true, 42},
      {"\"-7\"", "-7", true, true, -7},
      {"\"+8\"", "+8", true, true, 8},
      {"\"\\u3000 12\\n\"", "\u3000 12\n", true, true, 12},
      {"\"3.0\"", "3.0", true, false, 0},
      {"\"1e2\"", "1e2", true, false, 0},
      {"\"- 3\"", "- 3", true, false, 0},
      {"\"+\"", "+", true, false, 0},
      {"\"99999999999999999999\"", "99999999999999999999", true, false, 0},
      {"0", "0", false, true, 0},
      {"-0", "0", false, true, 0},
      {"7", "7", true, true, 7},
      {"-12", "-12", true, true, -12},
      {"18446744073709551615", "18446744073709551615", true, false, 0},
      {"0.0", "0.0", false, true, 0},
      {"-0.0", "-0.0", false, true, 0},
      {"2.9", "2.9", true, true, 2},
      {"-2.9", "-2.9", true, true, -2},
      {"250.0", "250.0", true, true, 250},
      {"38.70", "38.7", true, true, 38},
      {"1e2", "100.0", true, true, 100},
      {"0.0001", "0.0001", true, true, 0},
      {"0.00001", "1e-05", true, true, 0},
      {"1e16", "1e+16", true, true, 10000000000000000LL},
      {"9999999999999998.0", "9999999999999998.0", true, true, 9999999999999998LL},
      {"2.5e16", "2.5e+16", true, true, 25000000000000000LL},
      {"1e300", "1e+300", true, false, 0},
      {"true", "True", true, false, 0},
      {"false", "False", false, false, 0},
      {"null", "None", false, false, 0},
      {"[]", "[]", false, false, 0},
      {"{}", "{}", false, false, 0},
      {"[100, 200, 300.5, 400]", "[100, 200, 300.5, 400]", true, false, 0},
      {"[\"a\", 1, null, true, [2.0], \"it's\"]", "['a', 1, None, True, [2.0], \"it's\"]", true, false, 0},
      {"{\"k\": \"v\", \"n\": 1}", "{'k': 'v', 'n': 1}", true, false, 0},
  };
  for (const auto& r : rows) {
    // The value is wrapped in an object because a bare value at the top level is refused.
    Json doc = parse_exam_document("{\"v\": " + r.json + "}");
    const Json& v = doc["v"];
    EXPECT_EQ(text_form(v), r.text) << r.json;
    EXPECT_EQ(is_set(&v), r.set) << r.json;
    if (r.converts) {
      EXPECT_EQ(to_integer(v, "page_idx"), r.integer) << r.json;
    } else {
      try {
        to_integer(v, "page_idx");
        ADD_FAILURE() << r.json << " converted";
      } catch (const EngineError& e) {
        // The label given to to_integer must appear in the message, so a user can tell which
        // member was wrong.
        EXPECT_NE(std::string(e.what()).find("page_idx"), std::string::npos) << e.what();
      }
    }
  }
  EXPECT_FALSE(is_set(nullptr));
}

TEST(ExamDocumentTest, LowerCasedFormsAndPdfTest) {
  Json doc = parse_exam_document(
      "{\"a\": \"SCAN.PDF\", \"b\": \"ÀΣ Graph\", \"c\": \"x.pdf \", \"d\": null, \"e\": \"İ\"}");
  EXPECT_TRUE(ends_with_pdf(member(doc, "a")));
  EXPECT_FALSE(ends_with_pdf(member(doc, "c")));
  EXPECT_FALSE(ends_with_pdf(member(doc, "missing")));
  // Full lower-casing: a final capital sigma becomes the final form.
  EXPECT_EQ(lower_text_form(member(doc, "b")), "àς graph");
  // A null member goes through its text form "None", whereas a missing one gives empty text.
  EXPECT_EQ(lower_text_form(member(doc, "d")), "none");
  EXPECT_EQ(lower_text_form(member(doc, "missing")), "");
  // Lower-casing can lengthen the text: this one capital becomes a plain i followed by the
  // combining dot U+0307.
  EXPECT_EQ(lower_text_form(member(doc, "e")), "i\xcc\x87");
}

TEST(ExamDocumentTest, UsablePaths) {
  std::string dir = test::make_temp_dir("examdoc_paths");
  std::string file = path_join(dir, "p.png");
  write_file_bytes(file, "x", 1);
  Json doc = Json::object();
  doc["file"] = file;
  doc["dir"] = dir;
  doc["missing"] = path_join(dir, "none.png");
  doc["empty"] = "";
  doc["number"] = 3;
  EXPECT_TRUE(is_usable_path(member(doc, "file")));
  // Existence is what counts here, so a folder passes as well as a file.
  EXPECT_TRUE(is_usable_path(member(doc, "dir")));
  EXPECT_FALSE(is_usable_path(member(doc, "missing")));
  EXPECT_FALSE(is_usable_path(member(doc, "empty")));
  EXPECT_FALSE(is_usable_path(member(doc, "number")));
  EXPECT_FALSE(is_usable_path(member(doc, "absent")));
}

// Unlike to_integer, number_value does no conversion from text: "3" is refused, and so is true.
TEST(ExamDocumentTest, NumberValues) {
  Json doc = parse_exam_document("{\"i\": 3, \"f\": 2.5, \"t\": \"3\", \"b\": true, \"n\": null}");
  EXPECT_EQ(number_value(doc["i"], "x"), 3.0);
  EXPECT_EQ(number_value(doc["f"], "x"), 2.5);
  EXPECT_THROW(number_value(doc["t"], "x"), EngineError);
  EXPECT_THROW(number_value(doc["b"], "x"), EngineError);
  EXPECT_THROW(number_value(doc["n"], "x"), EngineError);
  EXPECT_FALSE(is_number(doc["t"]));
  EXPECT_FALSE(is_number(doc["b"]));
}

}  // namespace
}  // namespace ee
