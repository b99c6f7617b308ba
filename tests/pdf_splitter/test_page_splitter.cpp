// The page splitter and vector_meta.json.
#include "pdf_splitter/page_splitter.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"
#include "pdf_splitter/pdf_page.h"
#include "visual_tracer/deskew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "pdf_fixture.h"

namespace ee {
namespace {

using test::Content;
using test::PdfFixture;

std::string nl() { return platform_newline(); }

// Two black text blocks, one per column, on a page w x h points.
Content two_columns(double w = 595.0, double h = 842.0) {
  // Each block spans 39 % of the width, leaving a white gutter from 47 % to 53 %. On a 595 pt page
  // that is about 279.7 to 315.4, centred on the middle.
  Content c(h);
  c.rect_fill(w * 0.08, 100, w * 0.47, h - 100).rect_fill(w * 0.53, 100, w * 0.92, h - 100);
  return c;
}

// A minimal PDF with no pages, written by hand: MuPDF's writer refuses to
// save one.
std::string write_zero_page_pdf(const std::string& path) {
  std::string pdf = "%PDF-1.4\n";
  // Byte offset of each object, taken just before the object is appended, because the
  // cross-reference table must point at the first digit of "1 0 obj".
  std::vector<std::size_t> offsets;
  const char* objs[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  for (int i = 0; i < 2; ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The table covers three entries: the head of the free list, then the two objects.
  pdf += "xref\n0 3\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a space, the
    // letter, a space and the line feed. Readers find entries by multiplying, so the width must
    // not change.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  write_file_bytes(path, pdf.data(), pdf.size());
  return path;
}

// The scale the tests expect the splitter to render with: dpi over 72, capped so that the longer
// side has at most 2500 pixels. For 595 x 842 pt, 100 dpi gives 1.389, while a huge dpi stops at
// 2500 / 842 = 2.969. The inner max keeps a page without size from dividing by zero.
double render_scale(int dpi, double pw, double ph) {
  return std::min(dpi / 72.0, 2500.0 / std::max(1.0, std::max(pw, ph)));
}

class PageSplitter : public ::testing::Test {
 protected:
  // Must stay declared before `out`, whose initializer reads it; members are initialized in
  // declaration order.
  std::string dir = test::make_temp_dir("splitter");
  std::string out = path_join(dir, "out");
  std::string pdf(PdfFixture& fx, const std::string& name = "exam.pdf") { return fx.save(path_join(dir, name)); }
  // Reads the file anew on each call, so it reflects the latest split; a caller that wants the
  // earlier state has to keep a copy.
  Json meta() const { return parse_json(read_file_text(path_join(out, "vector_meta.json"))); }
  std::string meta_text() const { return read_file_text(path_join(out, "vector_meta.json")); }
  std::string at(const std::string& name) const { return path_join(out, name); }
  std::string pdf_of_turned_page(int pages = 1);
  std::string pdf_of_varied_pages();
};

TEST_F(PageSplitter, ZeroPageDocumentWritesAnEmptyObject) {
  const std::string path = write_zero_page_pdf(path_join(dir, "empty.pdf"));
  EXPECT_TRUE(split_pdf_to_images(path, out, {.source_columns = 2}).empty());
  EXPECT_EQ(meta_text(), "{}");
}

TEST_F(PageSplitter, TwoPagesInTwoColumnModeGiveFourImagesInOrder) {
  PdfFixture fx;
  fx.add_page(two_columns(595.276, 841.89), 595.276, 841.89).add_page(two_columns(595.276, 841.89), 595.276, 841.89);
  const std::string path = pdf(fx);
  make_dirs(out);
  write_file_bytes(at("page_1.png"), std::vector<std::uint8_t>{1, 2, 3});  // left from an earlier run
  write_file_bytes(at("other.txt"), std::vector<std::uint8_t>{4});

  const auto pages = split_pdf_to_images(path, out, {.source_columns = 2, .dpi = 150});
  const std::vector<std::string> expected = {at("page_1_left.png"), at("page_1_right.png"), at("page_2_left.png"),
                                             at("page_2_right.png")};
  EXPECT_EQ(pages, expected);
  // A stale whole-page image has to go in two-column mode, or a reader of the folder would see
  // page 1 twice. Files that are not page images stay, as other.txt shows.
  EXPECT_FALSE(path_exists(at("page_1.png")));
  EXPECT_FALSE(path_exists(at("page_2.png")));
  EXPECT_TRUE(path_exists(at("other.txt")));

  const Json m = meta();
  std::vector<std::string> keys;
  for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
  // Compared as a sequence: the records must stand in the order of the returned paths. The member
  // names below are not in alphabetical order either, so they too are checked as written.
  EXPECT_EQ(keys, expected);
  const std::vector<std::string> members = {"pdf_type",     "page_idx",     "page_w_pt",    "page_h_pt",
                                            "vector_bboxes_pt", "pdf_path", "column_x0_pt", "column_x1_pt",
                                            "split_ratio",  "is_column_split", "font_styles"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Json& r = m[keys[i]];
    std::vector<std::string> names;
    for (auto it = r.begin(); it != r.end(); ++it) names.push_back(it.key());
    EXPECT_EQ(names, members);
    // Two halves per page: records 0 and 1 belong to page 0, records 2 and 3 to page 1.
    EXPECT_EQ(r["page_idx"], static_cast<int>(i / 2));
    EXPECT_EQ(r["is_column_split"], true);
    EXPECT_EQ(r["pdf_path"], path);
    EXPECT_EQ(r["page_w_pt"].get<double>(), static_cast<double>(595.276f));
  }
  // The page size as MuPDF's single-precision value, widened.
  EXPECT_NE(meta_text().find("\"page_w_pt\": 595.2760009765625," + nl()), std::string::npos);
  EXPECT_NE(meta_text().find("\"page_h_pt\": 841.8900146484375," + nl()), std::string::npos);
}

TEST_F(PageSplitter, ColumnEdgesAndRecordsFollowTheGutter) {
  // 600 pt at 120 dpi renders 1000 pixels wide: blocks at pixels 80..470 and
  // 530..920 put the gutter at 500.
  Content c(840);
  c.rect_fill(48, 60, 282, 700).rect_fill(318, 60, 552, 700);
  c.text(60, 50, "upright left", 10, "F1").text(400, 50, "slanted right", 10, "F2");
  // Eight bars, the count that forms a cluster, at 740..743, 745..748 and so on to 775..778. They
  // lie wholly left of the gutter, so they do not disturb its detection.
  for (int i = 0; i < 8; ++i) c.rect_fill(100, 740 + 5 * i, 200, 743 + 5 * i, {0.5, 0.5, 0.5});
  PdfFixture fx;
  fx.add_page(c, 600, 840);
  const auto pages = split_pdf_to_images(pdf(fx), out, {.source_columns = 2, .dpi = 120});
  ASSERT_EQ(pages.size(), 2u);
  const RgbImage left = decode_image_file(pages[0]);
  const RgbImage right = decode_image_file(pages[1]);
  // Each half reaches 35 pixels past the gutter at 500: the left one covers 0..535 and the right
  // one 465..1000. The halves therefore overlap by 70 pixels.
  EXPECT_EQ(left.cols, 535);
  EXPECT_EQ(right.cols, 535);

  const Json m = meta();
  const Json& l = m[pages[0]];
  const Json& r = m[pages[1]];
  EXPECT_EQ(l["split_ratio"].get<double>(), 0.5);
  EXPECT_EQ(l["column_x0_pt"].get<double>(), 0.0);
  // Pixels turn back into points by the page's own ratio: 535 of 1000 pixels on 600 pt is 321 pt,
  // and the right half starts at 279 pt.
  EXPECT_EQ(l["column_x1_pt"].get<double>(), 535.0 / 1000 * 600);
  EXPECT_EQ(r["column_x0_pt"].get<double>(), 465.0 / 1000 * 600);
  EXPECT_EQ(r["column_x1_pt"].get<double>(), 600.0);
  EXPECT_EQ(l["pdf_type"], "digital_vector");
  // The cluster of bars (centre x 150) belongs to the left column only; the
  // single blocks are no clusters.
  ASSERT_EQ(l["vector_bboxes_pt"].size(), 1u);
  // The last bar ends at 778 and the cluster box is extended by 25 pt, giving a bottom of 803,
  // well inside the 840 pt page.
  EXPECT_EQ(l["vector_bboxes_pt"][0], Json::array({100.0, 740.0, 200.0, 778.0 + 25.0}));
  EXPECT_TRUE(r["vector_bboxes_pt"].empty());
  // Words come out sorted, not in reading order. Each half lists only the words whose span centre
  // falls within its range.
  EXPECT_EQ(l["font_styles"]["upright_words"], Json::array({"left", "upright"}));
  EXPECT_TRUE(l["font_styles"]["italic_words"].empty());
  EXPECT_EQ(r["font_styles"]["italic_words"], Json::array({"right", "slanted"}));
}

TEST_F(PageSplitter, MetadataTextLayout) {
  Content c;
  for (int i = 0; i < 8; ++i) c.rect_fill(50, 100 + 30 * i, 150, 110 + 30 * i);
  c.text(300, 500, "Ab", 10, "F2");
  PdfFixture fx;
  fx.add_page(c);
  const std::string path = pdf(fx, "\xed\x95\x9c.pdf");  // Korean file name stays readable
  split_pdf_to_images(path, out, {.dpi = 72});
  const std::string key = at("page_1.png");
  // The whole text is compared, so the layout itself is fixed: two-space indents, whole numbers
  // written with ".0", one array element per line, an empty array kept on its key's line, and no
  // line break after the last brace. The box bottom is 320 + 25 = 345.
  const std::string expected = "{" + nl() +
      "  " + json_quote(key, false) + ": {" + nl() +
      "    \"pdf_type\": \"digital_vector\"," + nl() +
      "    \"page_idx\": 0," + nl() +
      "    \"page_w_pt\": 595.0," + nl() +
      "    \"page_h_pt\": 842.0," + nl() +
      "    \"vector_bboxes_pt\": [" + nl() +
      "      [" + nl() +
      "        50.0," + nl() +
      "        100.0," + nl() +
      "        150.0," + nl() +
      "        345.0" + nl() +
      "      ]" + nl() +
      "    ]," + nl() +
      "    \"pdf_path\": " + json_quote(path, false) + "," + nl() +
      "    \"column_x0_pt\": 0.0," + nl() +
      "    \"column_x1_pt\": 595.0," + nl() +
      "    \"split_ratio\": 1.0," + nl() +
      "    \"is_column_split\": false," + nl() +
      "    \"font_styles\": {" + nl() +
      "      \"italic_words\": [" + nl() +
      "        \"Ab\"" + nl() +
      "      ]," + nl() +
      "      \"upright_words\": []" + nl() +
      "    }" + nl() +
      "  }" + nl() +
      "}";
  EXPECT_EQ(meta_text(), expected);
  EXPECT_TRUE(path_exists(key));

  // Scanned mode: no vector facts, an empty style object on its key's line.
  split_pdf_to_images(path, out, {.dpi = 72, .engine_mode = "scanned"});
  const std::string scanned = meta_text();
  EXPECT_NE(scanned.find("    \"pdf_type\": \"scanned\"," + nl()), std::string::npos);
  EXPECT_NE(scanned.find("    \"vector_bboxes_pt\": []," + nl()), std::string::npos);
  EXPECT_NE(scanned.find("    \"font_styles\": {}" + nl()), std::string::npos);
}

TEST_F(PageSplitter, EngineModesDecideThePageKind) {
  Content text_page;
  text_page.text(72, 100, "A page of digital text that is long enough to count.");
  PdfFixture fx;
  fx.add_page(text_page).add_page(Content());
  const std::string path = pdf(fx);
  struct Case {
    std::string mode;
    const char* kinds[2];
  };
  // The first page has more than 30 characters of text and the second has nothing, so detection
  // tells them apart. "publisher" and "scanned" override detection for both pages; "auto" and an
  // empty mode leave it to the content.
  const Case cases[] = {
      {"publisher", {"digital_vector", "digital_vector"}},
      {"scanned", {"scanned", "scanned"}},
      {"auto", {"digital_vector", "scanned"}},
      {"", {"digital_vector", "scanned"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto pages = split_pdf_to_images(path, out, {.dpi = 50, .engine_mode = c.mode});
    // Stops the test here on a wrong count, since the loop below indexes both pages.
    ASSERT_EQ(pages.size(), 2u);
    const Json m = meta();
    for (int i = 0; i < 2; ++i) {
      const Json& r = m[pages[static_cast<std::size_t>(i)]];
      EXPECT_EQ(r["pdf_type"], c.kinds[i]);
      if (std::string(c.kinds[i]) == "scanned") {
        EXPECT_EQ(r["font_styles"], Json::object());
      } else {
        EXPECT_EQ(r["font_styles"].size(), 2u);  // both lists, even when empty
      }
    }
  }
}

TEST_F(PageSplitter, FailuresLeaveAnEarlierMetadataFileAsItWas) {
  PdfFixture fx;
  fx.add_page(two_columns());
  const std::string good = pdf(fx);
  split_pdf_to_images(good, out, {.source_columns = 2, .dpi = 50});
  // Kept as text so that the comparisons after each failure notice any rewriting, even one with
  // equal values.
  const std::string before = meta_text();

  EXPECT_THROW(split_pdf_to_images(path_join(dir, "missing.pdf"), out, {.source_columns = 2}), EngineError);
  EXPECT_EQ(meta_text(), before);

  // A second page too narrow for a gutter (3 pt: 7 pixels) fails part-way:
  // the first page's halves and the failed page's rendering stay.
  PdfFixture narrow;
  narrow.add_page(two_columns()).add_page(Content(), 3, 842);
  const std::string bad = pdf(narrow, "narrow.pdf");
  EXPECT_THROW(split_pdf_to_images(bad, out, {.source_columns = 2, .dpi = 150}), EngineError);
  EXPECT_EQ(meta_text(), before);
  // The metadata is not written until the pages have succeeded, but images are written as the work
  // goes on, so a failed run can leave new images beside old metadata.
  EXPECT_TRUE(path_exists(at("page_1_left.png")));
  // 3 pt at 150 dpi is 6.25 pixels, rounded up to 7. A successful two-column split would have
  // removed this file.
  EXPECT_EQ(decode_image_file(at("page_2.png")).cols, 7);

  const std::string fresh = path_join(dir, "new/nested/dir");
  EXPECT_THROW(split_pdf_to_images(path_join(dir, "missing.pdf"), fresh), EngineError);
  // The output folder, with its missing parents, is created even though the document cannot be
  // opened.
  EXPECT_TRUE(path_exists(fresh));
  EXPECT_FALSE(path_exists(path_join(fresh, "vector_meta.json")));
}

TEST_F(PageSplitter, ScannedModeKeepsALevelPageAsRendered) {
  PdfFixture fx;
  fx.add_page(two_columns());
  const std::string path = pdf(fx);
  split_pdf_to_images(path, out, {.dpi = 100, .engine_mode = "scanned"});
  PdfDocument doc = PdfDocument::open(path);
  const PdfPixmap pix = doc.page(0).render_page(render_scale(100, 595, 842));
  // Compared byte for byte, not by pixels: a level page must keep the PNG of its rendering,
  // without being encoded again.
  EXPECT_EQ(read_file_bytes(at("page_1.png")), pixmap_to_png(pix));
}

// Pages whose frame and text bars are turned by 2 degrees about the centre.
std::string PageSplitter::pdf_of_turned_page(int pages) {
  const double a = 2.0 * M_PI / 180.0;
  char cm[128];
  std::snprintf(cm, sizeof cm, "q %.6f %.6f %.6f %.6f %.4f %.4f cm ", std::cos(a), std::sin(a), -std::sin(a),
                std::cos(a), 297.5 - 297.5 * std::cos(a) + 421 * std::sin(a),
                421 - 297.5 * std::sin(a) - 421 * std::cos(a));
  Content c;
  // The "q" at the start of the matrix string saves the graphics state and the "Q " below restores
  // it, so the rotation holds for exactly the shapes drawn between them.
  c.raw(cm).rect_stroke(60, 60, 535, 782, 3);
  for (int y = 100; y < 740; y += 24) c.rect_fill(80, y, 280, y + 8).rect_fill(315, y, 515, y + 8);
  c.raw("Q ");
  PdfFixture fx;
  for (int i = 0; i < pages; ++i) fx.add_page(c);
  // The page count is part of the name, so documents of different length can share one test
  // folder.
  return pdf(fx, "turned" + std::to_string(pages) + ".pdf");
}

TEST_F(PageSplitter, ScannedModeStraightensATurnedPage) {
  const std::string path = pdf_of_turned_page();
  const auto whole = split_pdf_to_images(path, path_join(dir, "whole"), {.dpi = 100, .engine_mode = "scanned"});
  PdfDocument doc = PdfDocument::open(path);
  const PdfPixmap pix = doc.page(0).render_page(render_scale(100, 595, 842));
  // The expected image comes from running the same deskew on a separate rendering, so the test
  // checks how the splitter uses the result, not the quality of the deskew.
  const cv::Mat straight = safe_orthogonal_deskew(pix.image, true);
  // Guards the comparison below: if the deskew returned its input, an unstraightened file would
  // pass as well.
  ASSERT_FALSE(pixel_equal(straight, pix.image)) << "the cascade should level this page";
  EXPECT_TRUE(pixel_equal(decode_image_file(whole[0]), straight));
  // The rewritten page records the requested resolution: 100 dpi = 3937 px/m.
  const auto bytes = read_file_bytes(whole[0]);
  const std::string png(bytes.begin(), bytes.end());
  const auto phys = png.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  // In a PNG the four bytes after the chunk name "pHYs" hold the horizontal pixels per unit, most
  // significant byte first. 100 dpi is 100 / 0.0254 = 3937.008 per metre, stored as 3937.
  const auto u8 = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(png[phys + 4 + i])); };
  EXPECT_EQ((u8(0) << 24) | (u8(1) << 16) | (u8(2) << 8) | u8(3), 3937u);

  // Two columns are cut from the straightened page.
  const auto halves = split_pdf_to_images(path, out, {.source_columns = 2, .dpi = 100, .engine_mode = "scanned"});
  const RgbImage left = decode_image_file(halves[0]);
  // The left half starts at column 0 and keeps the full height, so its width alone fixes the crop
  // to compare with.
  EXPECT_TRUE(pixel_equal(left, straight(cv::Rect(0, 0, left.cols, straight.rows))));
  EXPECT_FALSE(path_exists(at("page_1.png")));
}

TEST_F(PageSplitter, ScannedPageThatCannotBeRewrittenIsSplitAsRendered) {
  // 200 million dpi cannot be recorded in a PNG, so the straightened page
  // cannot replace the rendering: both modes go on with the rendering.
  const std::string path = pdf_of_turned_page();
  // About 7.9 thousand million pixels per metre, beyond the 2^31 - 1 that a PNG integer may hold.
  // The rendering itself stays small, because the scale is capped at 2500 pixels on the longer
  // side.
  const int dpi = 200000000;
  PdfDocument doc = PdfDocument::open(path);
  const PdfPixmap pix = doc.page(0).render_page(render_scale(dpi, 595, 842));
  // Shows that straightening would change this page, so equality with the plain rendering below
  // can only come from the fallback.
  ASSERT_FALSE(pixel_equal(safe_orthogonal_deskew(pix.image, true), pix.image));

  const auto whole = split_pdf_to_images(path, path_join(dir, "whole"), {.dpi = dpi, .engine_mode = "scanned"});
  EXPECT_EQ(read_file_bytes(whole[0]), pixmap_to_png(pix));

  const auto halves = split_pdf_to_images(path, out, {.source_columns = 2, .dpi = dpi, .engine_mode = "scanned"});
  const RgbImage left = decode_image_file(halves[0]);
  EXPECT_TRUE(pixel_equal(left, pix.image(cv::Rect(0, 0, left.cols, pix.image.rows))));
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> folder_files(const std::string& dir) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& e : std::filesystem::directory_iterator(fs_path(dir)))
    out[utf8_path(e.path().filename())] = read_file_bytes(utf8_path(e.path()));
  return out;
}

// Pages that differ from each other: columns of text, diagram clusters,
// italic words, a page of another size.
std::string PageSplitter::pdf_of_varied_pages() {
  PdfFixture fx;
  for (int i = 0; i < 7; ++i) {
    Content c;
    // From page to page the left block starts 10 pt lower and the right one ends 10 pt higher,
    // while the gutter between 280 and 315 stays free.
    c.rect_fill(48, 100 + 10 * i, 280, 742).rect_fill(315, 100, 547, 742 - 10 * i);
    // Page i has 8 + i bars, so every page reaches the cluster minimum of eight. Each bar is
    // shifted 3 pt; the furthest ends at 199, still left of the gutter.
    for (int k = 0; k < 8 + i; ++k) c.rect_fill(60 + 3 * k, 760 + 4 * k, 160 + 3 * k, 762 + 4 * k, {0.2, 0.4, 0.6});
    c.text(60, 80, "page " + std::to_string(i + 1) + " upright", 10, "F1").text(330, 80, "slanted words", 10, "F2");
    if (i == 4) {
      // One page of another size in the middle shows up any page size or scale carried over from a
      // neighbouring page.
      fx.add_page(c, 612, 792);
    } else {
      fx.add_page(c);
    }
  }
  return pdf(fx, "varied.pdf");
}

TEST_F(PageSplitter, WorkerThreadsWriteWhatOneThreadWrites) {
  const std::string varied = pdf_of_varied_pages();
  const std::string turned = pdf_of_turned_page(3);
  struct Case {
    const char* name;
    std::string pdf;
    PdfSplitOptions opts;
  };
  const Case cases[] = {
      {"two columns", varied, {.source_columns = 2, .dpi = 100}},
      {"one column", varied, {.dpi = 60}},
      {"auto mode", varied, {.source_columns = 2, .dpi = 60, .engine_mode = "auto"}},
      {"scanned, two columns", turned, {.source_columns = 2, .dpi = 80, .engine_mode = "scanned"}},
      {"scanned, one column", turned, {.dpi = 80, .engine_mode = "scanned"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same folder name for both runs: the paths are part of the files.
    std::map<std::string, std::vector<std::uint8_t>> files[2];
    std::vector<std::string> pages[2];
    for (int run = 0; run < 2; ++run) {
      // Without this, files of the first run could stand in for ones the second run failed to
      // write.
      std::filesystem::remove_all(fs_path(out));
      PdfSplitOptions o = c.opts;
      // Run 0 uses one thread and is the reference; run 1 uses four.
      o.threads = run == 0 ? 1 : 4;
      pages[run] = split_pdf_to_images(c.pdf, out, o);
      files[run] = folder_files(out);
    }
    EXPECT_EQ(pages[0], pages[1]);
    // Equal counts together with the check of every name below rule out extra files. A name absent
    // from the second run yields an empty entry there, which differs from any file with content.
    ASSERT_EQ(files[0].size(), files[1].size());
    for (const auto& [name, bytes] : files[0]) EXPECT_TRUE(files[1][name] == bytes) << name;
  }
}

TEST_F(PageSplitter, WorkerThreadsFailAtTheFirstFailingPage) {
  // Pages 3 and 5 are too narrow for a gutter (3 pt and 4 pt: 7 and 9
  // pixels at 150 dpi), each failing with its own message.
  PdfFixture fx;
  fx.add_page(two_columns()).add_page(two_columns()).add_page(Content(), 3, 842);
  fx.add_page(two_columns()).add_page(Content(), 4, 842).add_page(two_columns());
  const std::string path = pdf(fx, "failing.pdf");
  std::string message[2];
  std::map<std::string, std::vector<std::uint8_t>> files[2];
  for (int run = 0; run < 2; ++run) {
    std::filesystem::remove_all(fs_path(out));
    try {
      split_pdf_to_images(path, out, {.source_columns = 2, .dpi = 150, .threads = run == 0 ? 1 : 4});
      ADD_FAILURE() << "the split should fail";
    } catch (const EngineError& e) {
      message[run] = e.what();
    }
    files[run] = folder_files(out);
  }
  // The opening bracket and 7 are part of the message for page 3, whose width is 7 pixels; page 5
  // would report 9.
  EXPECT_NE(message[0].find("(7"), std::string::npos) << message[0];
  // With four threads page 5 may fail before page 3 does, yet the error reported must be that of
  // the earliest page, as in a sequential run.
  EXPECT_EQ(message[1], message[0]);
  // Pages before the failure are written, the failed page leaves its
  // rendering, nothing of the later pages is there.
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files[1]) names.push_back(name);
  // The names come from a sorted map, so the list can be compared directly. Page 4 would split
  // without trouble, but it follows the failure and must leave no file.
  EXPECT_EQ(names, (std::vector<std::string>{"page_1_left.png", "page_1_right.png", "page_2_left.png",
                                             "page_2_right.png", "page_3.png"}));
  for (const auto& [name, bytes] : files[0]) EXPECT_TRUE(files[1][name] == bytes) << name;
}

TEST_F(PageSplitter, RejectsAResolutionBelowOne) {
  PdfFixture fx;
  fx.add_page(Content());
  EXPECT_THROW(split_pdf_to_images(pdf(fx), out, {.dpi = 0}), EngineError);
  // Nothing in this test creates the folder beforehand, so the splitter makes it before it refuses
  // the resolution.
  EXPECT_TRUE(path_exists(out));
}

}  // namespace
}  // namespace ee
