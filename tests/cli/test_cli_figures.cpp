// End-to-end runs of generate-figures: the usage line, documents that must be
// left alone, and a whole pass over a two-column exam page with a vector
// figure per question.
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/figure_steps.h"
#include "handlers.h"

#include <gtest/gtest.h>

#include "pdf_fixture.h"

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;
using test::run_engine;

// This is the whole standard output of a call with too few arguments, line break included, so the
// tests compare it for equality rather than searching for it.
const char kUsage[] =
    "{\"error\": \"Usage: generate-figures <json_path> <fig_dir> [--engine-mode <mode>]\"}\n";

// Walks the PNG chunk by chunk and returns the horizontal density from the pHYs chunk, or -1 when
// there is none. The vertical density and the unit byte are not looked at.
long png_pixels_per_metre(const std::vector<std::uint8_t>& png) {
  // The walk starts after the 8-byte signature. A chunk takes at least 12 bytes (length, type and
  // CRC, 4 each), so the bound also covers the reads up to i + 11 below.
  for (std::size_t i = 8; i + 12 <= png.size();) {
    // PNG integers are big-endian. Each byte is widened before the shift, because a byte of 0x80
    // or more moved up by 24 would not fit a signed int.
    const std::uint32_t len = (std::uint32_t(png[i]) << 24) | (std::uint32_t(png[i + 1]) << 16) |
                              (std::uint32_t(png[i + 2]) << 8) | std::uint32_t(png[i + 3]);
    if (std::string(png.begin() + long(i) + 4, png.begin() + long(i) + 8) == "pHYs")
      return long((std::uint32_t(png[i + 8]) << 24) | (std::uint32_t(png[i + 9]) << 16) |
                  (std::uint32_t(png[i + 10]) << 8) | std::uint32_t(png[i + 11]));
    // The length counts the data only. An IHDR with 13 data bytes therefore moves i from 8 to 33,
    // the start of the next chunk.
    i += 12 + len;
  }
  return -1;
}

// Replaces every occurrence in place. The search resumes behind the inserted text, so a
// replacement that contains the searched string is not expanded again. The searched string must
// not be empty, as it would be found at every position and the loop would not end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
}

TEST(GenerateFiguresCommand, UsageLineWithFewerThanTwoArguments) {
  const std::string dir = test::make_temp_dir("figcli");
  const std::string figs = path_join(dir, "figs");
  // One argument is still too few: here the path stands where the JSON path belongs, and the check
  // after the loop shows that nothing was created there.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"generate-figures"}, {"generate-figures", figs}}) {
    const auto r = run_engine(args);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_FALSE(path_exists(figs));
}

// The first option with a value decides, unlike scan_args, where a repeated option takes its last
// value. The mode is read in-process; the run at the end covers the option without a value.
TEST(GenerateFiguresCommand, EngineModeFollowsTheFirstOptionAnywhere) {
  using cli::Args;
  EXPECT_EQ(cli::generate_figures_engine_mode(Args{"a.json", "figs"}), "publisher");
  EXPECT_EQ(cli::generate_figures_engine_mode(Args{"a.json", "figs", "--engine-mode"}), "publisher");
  EXPECT_EQ(cli::generate_figures_engine_mode(Args{"a.json", "figs", "--engine-mode", "scanned"}),
            "scanned");
  // The stray "x" is passed over and "other" comes back unchanged, so an unfamiliar mode name is
  // not rejected at this stage.
  EXPECT_EQ(cli::generate_figures_engine_mode(
                Args{"a.json", "figs", "x", "--engine-mode", "other", "--engine-mode", "scanned"}),
            "other");
  // No positionals are needed here: the option is found even as the very first token.
  EXPECT_EQ(cli::generate_figures_engine_mode(Args{"--engine-mode", "scanned"}), "scanned");

  // "--engine-mode" as the last token runs the pass as usual.
  const std::string dir = test::make_temp_dir("figcli");
  const std::string doc = path_join(dir, "exam.json");
  atomic_write_file(doc, std::string(R"({"questions": []})"));
  const auto r = run_engine({"generate-figures", doc, path_join(dir, "figs"), "--engine-mode"});
  EXPECT_EQ(r.out,
            "Updated exam JSON with rendered figures successfully.\nSuccessfully processed exam figures.\n");
  EXPECT_EQ(r.status, 0);
  // Even a document without questions is rewritten in the output layout: two-space indent, an
  // empty array kept on one line and no line break at the end.
  EXPECT_EQ(test::read_engine_text(doc), "{\n  \"questions\": []\n}");
}

TEST(GenerateFiguresCommand, DocumentsThatCannotBeReadAreLeftAsTheyWere) {
  const std::string dir = test::make_temp_dir("figcli");
  // The brackets balance, so this is well-formed JSON whose only trouble is its depth of 100000.
  // It must end in an ordinary error with status 1, not in a crash from exhausted stack.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // The cases cover broken syntax, a byte order mark, excessive depth below a key and at the top,
  // a top level that is not an object, an empty file, and valid JSON whose "figures" is not an
  // array.
  const std::string cases[] = {
      "{\"questions\": [}",
      "\xEF\xBB\xBF{\"questions\": []}",
      "{\"a\": " + deep + "}",
      deep,
      "[]",
      "",
      "{\"questions\": [{\"figures\": 5}]}",
  };
  for (const std::string& text : cases) {
    // Cut to 40 characters because the deep cases are about 200000 long.
    SCOPED_TRACE(text.substr(0, 40));
    const std::string doc = path_join(dir, "exam.json");
    atomic_write_file(doc, text);
    const auto r = run_engine({"generate-figures", doc, path_join(dir, "figs")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Successfully"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind("Error in generate-figures: ", 0), 0u) << r.err;
    // The first line break must be the last character, so the error is a single line. With empty
    // text both sides would equal npos and match, so the prefix check above is what rules out a
    // silent failure.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(read_file_text(doc), text);
  }
  // A document that does not exist.
  const auto r = run_engine({"generate-figures", path_join(dir, "none.json"), path_join(dir, "figs")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error in generate-figures: ", 0), 0u) << r.err;
}

// A two-column exam page: question 1 (a graph) and question 2 (a triangle) on
// the left, question 3 (two panels (가) and (나) side by side) on the right,
// each with its question text above and its choices below.
std::string exam_page_pdf(const std::string& dir) {
  Content c(842);
  // The column rule at 297.5 lies inside both crop ranges used below, 0 to 318 and 277 to 595, so
  // the pass has to keep it out of the figures.
  c.line(297.5, 40, 297.5, 800, 0.5);
  c.text(40, 90, "1.", 11).text(55, 90, "The line l passes through O.").text(55, 104, "Find the slope of line l below.");
  c.line(80, 125, 80, 255, 0.8).line(65, 240, 250, 240, 0.8).line(90, 250, 230, 135, 1.2);
  c.text(235, 140, "l", 10, "F2").text(68, 252, "O").text(84, 132, "y", 10, "F2").text(252, 244, "x", 10, "F2");
  c.korean(55, 285, "① 1   ② 2   ③ 3");
  c.text(40, 330, "2.", 11).text(55, 330, "Find the area of triangle ABC.");
  // Raw operators use PDF's own coordinates, counted from the bottom, while the other calls count
  // from the top. The apex is at 842 - 472 = 370 and the base at 842 - 362 = 480, between the
  // labels A, B and C.
  c.raw("1 w 100 472 m 60 362 l 220 362 l h S\n");
  c.text(96, 366, "A").text(48, 492, "B").text(222, 492, "C");
  c.korean(55, 525, "① 6   ② 8   ③ 10");
  c.text(315, 90, "3.", 11).text(330, 90, "Which panel shows the graph?");
  // The panels are 20 points apart and equally high, which lets the pass treat them as one figure.
  c.rect_stroke(330, 120, 430, 200).raw("1 w 340 652 m 365 712 395 712 420 652 c S\n");
  c.rect_stroke(450, 120, 550, 200).line(460, 190, 540, 130, 1.0);
  c.korean(370, 215, "(가)").korean(490, 215, "(나)");
  c.korean(330, 250, "① (가)   ② (나)");
  PdfFixture f;
  f.add_page(c);
  return f.save(path_join(dir, "exam.pdf"));
}

TEST(GenerateFiguresCommand, WholePassOverATwoColumnExamPage) {
  const std::string dir = test::make_temp_dir("figcli");
  const std::string pdf = exam_page_pdf(dir);
  const std::string figs = path_join(dir, "figs");
  // Korean text, keys the pass does not know at every level, 1.50, 1e2 and a
  // 30-digit integer: all written back as the layout says.
  const std::string left = R"("_vector_crop": {"pdf_path": )" + Json(pdf).dump() +
                           R"(, "page_idx": 0, "page_w_pt": 595.0, "page_h_pt": 842.0, "column_x0_pt": 0.0, "column_x1_pt": 318.0, "split_ratio": 0.5113})";
  // The right column leaves out the page size and split ratio, so the pass must also work without
  // them and must not add them to the document.
  const std::string right = R"("_vector_crop": {"pdf_path": )" + Json(pdf).dump() +
                            R"(, "page_idx": 0, "column_x0_pt": 277.0, "column_x1_pt": 595.0})";
  // The boxes fit the drawing as top, left, bottom, right in thousandths of the page height and
  // column width. For question 1, 140 gives 0.140 * 842 = 118 points and 190 gives 0.190 * 318 =
  // 60, just outside the graph's corner at (65, 125).
  const std::string doc_text = R"({"subject": "수학", "exam_id": 123456789012345678901234567890,
   "meta": {"ratio": 1.50, "scale": 1e2, "tags": ["기말", "A\"B"]},
   "questions": [
    {"number": 1, "stem": "The line l passes through O. Find the slope of line l below.",
     "figures": [{"type": "Graph", "box_2d": [140, 190, 310, 830], "confidence": 0.93, )" + left + R"(}],
     "answer": "②"},
    {"number": 2, "stem": "Find the area of triangle ABC.",
     "figures": [{"type": "triangle", "box_2d": [418, 138, 595, 745], )" + left + R"(}]},
    {"number": 3, "stem": "Which panel shows the graph?",
     "stem_parts": [{"type": "text", "text": "보기"}, {"type": "figure_ref", "index": 0}, {"type": "figure_ref", "index": 1}],
     "figures": [{"type": "graph", "description": "(가) panel", "box_2d": [135, 150, 266, 495], )" + right + R"(},
                 {"type": "graph", "description": "(나) panel", "box_2d": [137, 530, 268.5, 875], )" + right + R"(}]}]})";
  const std::string doc = path_join(dir, "exam.json");
  atomic_write_file(doc, doc_text);

  const auto r = run_engine({"generate-figures", doc, figs, "--engine-mode", "publisher"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  // Names: from the merged figures' boxes and the lower-cased stems.
  const Json read = Json::parse(doc_text);
  // The first fields rebuild the file name and the last four predict the image size.
  struct Figure {
    std::size_t q_idx;
    Json box;
    std::string type, desc, stem;
    // The figure's true extent with its labels, in points.
    double x0, y0, x1, y1;
  };
  // "Graph" is lower-cased for the name only; the document keeps its spelling. Question 3 has one
  // entry: its box is the union of both panels' boxes, and its description is the first panel's.
  const Figure expected[] = {
      {0, read["questions"][0]["figures"][0]["box_2d"], "graph", "",
       "the line l passes through o. find the slope of line l below.", 65, 125, 257, 255},
      {1, read["questions"][1]["figures"][0]["box_2d"], "triangle", "", "find the area of triangle abc.",
       48, 358, 230, 493},
      {2, Json::parse("[135, 150, 268.5, 875]"), "graph", "(가) panel", "which panel shows the graph?", 330,
       120, 550, 218},
  };
  std::vector<std::string> paths;
  std::vector<PrintSize> sizes;
  for (const Figure& f : expected) {
    SCOPED_TRACE(f.q_idx);
    // The name is built with the engine's own functions, so this checks which values go into it,
    // not the naming scheme itself.
    const std::string name = figure_file_name(
        f.q_idx, 0, figure_name_text(f.q_idx, 0, f.type, f.desc, &f.box, f.stem));
    const std::string path = path_join(figs, name);
    paths.push_back(absolute_path(path));
    const std::vector<std::uint8_t> png = read_file_bytes(path);
    // 600 dots per inch is 600 / 0.0254 = 23622.05 per metre, stored as a whole number.
    EXPECT_EQ(png_pixels_per_metre(png), 23622);  // 600 dpi
    const RgbImage img = decode_image_bytes(png);
    // The whole figure with its labels plus the trim's margins (10 px on
    // three sides, 16 below), and no question text or choices.
    const double s = 600.0 / 72.0;
    // Question 1 should be about 192 * 8.33 + 20 = 1620 pixels wide. The tolerance is 8 points,
    // about 67 pixels.
    EXPECT_NEAR(img.cols, (f.x1 - f.x0) * s + 20, 8 * s) << name;
    EXPECT_NEAR(img.rows, (f.y1 - f.y0) * s + 26, 8 * s) << name;
    // Figures at least 1.5 times as wide as high are sized as wide ones. By the predicted extents
    // only question 3 qualifies, at about 1853 / 843 = 2.2; question 1 comes to about 1.46.
    const double aspect = double(img.cols) / img.rows;
    sizes.push_back(print_size_mm(img.cols, img.rows, aspect >= 1.5));
  }

  // Key order counts, since the text is compared whole: new keys follow a figure's existing ones.
  // 1.50 becomes 1.5, 1e2 becomes 100.0, and the long integer keeps all its digits. In question 3
  // the merge also drops the second figure_ref and copies the united box into "_vector_crop".
  std::string want = R"({
  "subject": "수학",
  "exam_id": 123456789012345678901234567890,
  "meta": {
    "ratio": 1.5,
    "scale": 100.0,
    "tags": [
      "기말",
      "A\"B"
    ]
  },
  "questions": [
    {
      "number": 1,
      "stem": "The line l passes through O. Find the slope of line l below.",
      "figures": [
        {
          "type": "Graph",
          "box_2d": [
            140,
            190,
            310,
            830
          ],
          "confidence": 0.93,
          "_vector_crop": {
            "pdf_path": PDF,
            "page_idx": 0,
            "page_w_pt": 595.0,
            "page_h_pt": 842.0,
            "column_x0_pt": 0.0,
            "column_x1_pt": 318.0,
            "split_ratio": 0.5113
          },
          "image_path": IMG0,
          "width_mm": W0,
          "height_mm": H0
        }
      ],
      "answer": "②"
    },
    {
      "number": 2,
      "stem": "Find the area of triangle ABC.",
      "figures": [
        {
          "type": "triangle",
          "box_2d": [
            418,
            138,
            595,
            745
          ],
          "_vector_crop": {
            "pdf_path": PDF,
            "page_idx": 0,
            "page_w_pt": 595.0,
            "page_h_pt": 842.0,
            "column_x0_pt": 0.0,
            "column_x1_pt": 318.0,
            "split_ratio": 0.5113
          },
          "image_path": IMG1,
          "width_mm": W1,
          "height_mm": H1
        }
      ]
    },
    {
      "number": 3,
      "stem": "Which panel shows the graph?",
      "stem_parts": [
        {
          "type": "text",
          "text": "보기"
        },
        {
          "type": "figure_ref",
          "index": 0
        }
      ],
      "figures": [
        {
          "type": "graph",
          "description": "(가) panel",
          "box_2d": [
            135,
            150,
            268.5,
            875
          ],
          "_vector_crop": {
            "pdf_path": PDF,
            "page_idx": 0,
            "column_x0_pt": 277.0,
            "column_x1_pt": 595.0,
            "box_2d": [
              135,
              150,
              268.5,
              875
            ]
          },
          "image_path": IMG2,
          "width_mm": W2,
          "height_mm": H2,
          "review": [
            {
              "code": "merged",
              "message": "the document's figures 0 and 1 (box_2d [135, 150, 266, 495] and [137, 530, 268.5, 875]) were merged into this one, as they share at least half their height"
            }
          ]
        }
      ]
    }
  ]
})";
  // The placeholders stand without quotes because dump() supplies them along with any escaping the
  // path needs.
  replace_all(want, "PDF", Json(pdf).dump());
  for (int k = 0; k < 3; ++k) {
    replace_all(want, "IMG" + std::to_string(k), Json(paths[k]).dump());
    replace_all(want, "W" + std::to_string(k), format_double(sizes[k].width_mm));
    replace_all(want, "H" + std::to_string(k), format_double(sizes[k].height_mm));
  }
  EXPECT_EQ(test::read_engine_text(doc), want);

  // The pass's lines, then the command's.
  const std::regex crop_line(R"(  Q(\d): 600 DPI PDF vector crop \(\d+KB, ([0-9.]+)x([0-9.]+)mm\)\n)");
  std::string out = r.out;
  for (int k = 0; k < 3; ++k) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, crop_line)) << r.out;
    // regex_search would skip over unexpected text, so the match must start at 0 for the output to
    // hold nothing between the expected lines.
    EXPECT_EQ(m.position(0), 0) << r.out;
    EXPECT_EQ(m[1].str(), std::to_string(k + 1));
    EXPECT_EQ(m[2].str(), format_double(sizes[k].width_mm));
    EXPECT_EQ(m[3].str(), format_double(sizes[k].height_mm));
    // The matches point into out, so they must be read before this assignment replaces it. What
    // remains starts right after the matched line.
    out = m.suffix();
    if (k == 2) {
      // The merged figure says which boxes became one.
      const std::string merged = "Warning: Check Q3 figure 0: merged: the document's figures 0 and 1 (box_2d [135, "
                                 "150, 266, 495] and [137, 530, 268.5, 875]) were merged into this one, as they "
                                 "share at least half their height\n";
      ASSERT_EQ(out.compare(0, merged.size(), merged), 0) << r.out;
      out = out.substr(merged.size());
    }
  }
  // Everything before this has been consumed, so equality also rules out further warnings.
  EXPECT_EQ(out,
            "Updated exam JSON with rendered figures successfully.\nSuccessfully processed exam figures.\n");
}

}  // namespace
}  // namespace ee
