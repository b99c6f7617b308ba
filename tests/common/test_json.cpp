/*
 * Pins down the exact text that the JSON helpers emit and accept, comparing whole strings so that
 * a change in spacing, key order, escaping or number form fails a test. Number formatting is
 * checked alone first, then inside the one-line writer, the indented writer and finally the
 * parser, whose result is fed back through the one-line writer. The tests share no state and can
 * run in any order.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ee {
namespace {

TEST(FormatDouble, ShortestRoundTripWithPointOrExponent) {
  struct Case {
    double v;
    const char* text;
  };
  // The rows on either side of each switch in notation matter most: 0.0001 stays positional while
  // 1e-05 takes an exponent, and 1e15 is written out while 1e16 is not. Comparing text also
  // separates -0.0 from 0.0, which compare equal as doubles, and lets NaN be checked although it
  // never equals itself.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {0.035, "0.035"},
      {842.0, "842.0"},
      {595.2760009765625, "595.2760009765625"},
      {1e-05, "1e-05"},
      {2.5e-07, "2.5e-07"},
      {0.0001, "0.0001"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e15, "1000000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {-3.25, "-3.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_double(c.v), c.text) << c.text;
}

TEST(ResultLine, SeparatorsEscapesAndNumberKinds) {
  Json j = Json::object();
  j["success"] = true;
  j["path"] = "C:\\out\\\xed\x95\x9c.png";  // 한
  j["n"] = 3;
  j["ratio"] = 0.5;
  j["whole"] = 1.0;
  j["box"] = Json::array({1, 2.5, -3, 4});
  j["none"] = nullptr;
  j["empty"] = Json::array();
  j["ctl"] = std::string("a\"b\n\t\x01");
  EXPECT_EQ(to_result_line(j),
            "{\"success\": true, \"path\": \"C:\\\\out\\\\\\ud55c.png\", \"n\": 3, \"ratio\": 0.5, "
            "\"whole\": 1.0, \"box\": [1, 2.5, -3, 4], \"none\": null, \"empty\": [], "
            "\"ctl\": \"a\\\"b\\n\\t\\u0001\"}");
}

TEST(ResultLine, AstralCharactersBecomeSurrogatePairs) {
  Json j = "\xf0\x9f\x98\x80";  // U+1F600
  EXPECT_EQ(to_result_line(j), "\"\\ud83d\\ude00\"");
  EXPECT_EQ(to_result_line(j, false), "\"\xf0\x9f\x98\x80\"");
}

TEST(ResultLine, MalformedUtf8BecomesReplacementCharacter) {
  // C1 can never start a valid UTF-8 sequence, which leaves B6 as a stray continuation byte, so
  // two replacement characters are expected, not one.
  Json j = std::string("a\xc1\xb6");
  EXPECT_EQ(to_result_line(j), "\"a\\ufffd\\ufffd\"");
  EXPECT_EQ(to_result_line(j, false), "\"a\xef\xbf\xbd\xef\xbf\xbd\"");
}

TEST(ResultLine, NonAsciiKeptWhenAsked) {
  Json j = Json::array({"\xeb\xa7\x91\xec\x9d\x80 \xea\xb3\xa0\xeb\x94\x95", "Arial"});
  EXPECT_EQ(to_result_line(j, false), "[\"\xeb\xa7\x91\xec\x9d\x80 \xea\xb3\xa0\xeb\x94\x95\", \"Arial\"]");
}

TEST(PrettyJson, OneElementPerLineEmptyContainersInPlace) {
  Json j = Json::object();
  Json rec = Json::object();
  rec["page_w_pt"] = 595.0;
  rec["vector_bboxes_pt"] = Json::array({Json::array({1.0, 2.0, 3.0, 4.5})});
  rec["words"] = Json::array();
  rec["styles"] = Json::object();
  rec["name"] = "\xea\xb0\x80";  // 가
  j["out/page_1.png"] = rec;
  const std::string expected =
      "{\n"
      "  \"out/page_1.png\": {\n"
      "    \"page_w_pt\": 595.0,\n"
      "    \"vector_bboxes_pt\": [\n"
      "      [\n"
      "        1.0,\n"
      "        2.0,\n"
      "        3.0,\n"
      "        4.5\n"
      "      ]\n"
      "    ],\n"
      "    \"words\": [],\n"
      "    \"styles\": {},\n"
      "    \"name\": \"\xea\xb0\x80\"\n"
      "  }\n"
      "}";
  EXPECT_EQ(to_pretty_json(j, "\n"), expected);
  EXPECT_EQ(to_pretty_json(Json::object(), "\n"), "{}");
  // CR LF line ends where asked.
  EXPECT_EQ(to_pretty_json(Json::array({1}), "\r\n"), "[\r\n  1\r\n]");
}

TEST(PrettyJson, LongIntegersAsReadAndComputedNaNAsNull) {
  // The one pretty writer serves documents too: integers beyond 64 bits come
  // back digit for digit, and a NaN or infinity keeps the file JSON.
  const Json j = Json::array({make_long_integer("123456789012345678901234567890"), make_long_integer("-0"),
                              std::nan(""), -INFINITY, 2.5});
  // An ordinary integer would lose the sign of -0, so its survival shows that the digits are kept
  // as text.
  EXPECT_EQ(to_pretty_json(j, "\n"), "[\n  123456789012345678901234567890,\n  -0,\n  null,\n  null,\n  2.5\n]");
  EXPECT_TRUE(is_long_integer(j[0]));
  EXPECT_EQ(long_integer_digits(j[1]), "-0");
  // Holding binary data is not enough to count as a long integer.
  EXPECT_FALSE(is_long_integer(Json::binary({1, 2})));
  // The one-line result form is unchanged by this.
  EXPECT_EQ(to_result_line(Json::array({1.0})), "[1.0]");
}

TEST(ParseJson, KeepsOrderAndNumberKinds) {
  // "b" comes before "a" so that a parser sorting its keys would fail here.
  Json j = parse_json(R"({"b": 1, "a": 1.0, "c": [2]})");
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j.begin().key(), "b");
  EXPECT_TRUE(j["b"].is_number_integer());
  EXPECT_TRUE(j["a"].is_number_float());
  EXPECT_EQ(to_result_line(j), R"({"b": 1, "a": 1.0, "c": [2]})");
  EXPECT_THROW(parse_json("{not json"), std::exception);
}

}  // namespace
}  // namespace ee
