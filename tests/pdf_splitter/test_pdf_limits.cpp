// The page model on documents built to hurt: page trees that cannot be read,
// page counts no file can hold, a page whose image expands to gigabytes.
#include "common/errors.h"
#include "common/files.h"
#include "pdf_splitter/pdf_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "hostile_pdf.h"
#include "pdf_fixture.h"

namespace ee {
namespace {

std::string write_pdf(const std::string& name, const std::string& bytes) {
  static const std::string dir = test::make_temp_dir("pdf_limits");
  const std::string p = path_join(dir, name);
  write_file_bytes(p, bytes.data(), bytes.size());
  return p;
}

std::string open_failure(const std::string& path) {
  try {
    PdfDocument doc = PdfDocument::open(path);
    return "opened with " + std::to_string(doc.page_count()) + " pages";
  } catch (const EngineError& e) {
    return e.what();
  }
}

const std::string kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";

// A document that opens but offers no page is a failure that names its
// cause, unless its page tree plainly says it is empty.
TEST(PdfPageTree, ADocumentWithoutReadablePagesFailsNamingTheCause) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    const char* cause;
  };
  const Case cases[] = {
      {"no_tree.pdf", {"<< /Type /Catalog >>"}, "no page can be read, it has no page tree"},
      {"tree_not_dict.pdf", {"<< /Type /Catalog /Pages 7 >>"}, "no page can be read, it has no page tree"},
      {"count_zero_with_kids.pdf",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 /Kids [3 0 R] >>", kPage},
       "its page tree counts no page but lists 1"},
      {"no_kids.pdf", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 >>"},
       "its page tree lists no pages"},
      {"billions.pdf",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1400000000 /Kids [3 0 R] >>", kPage},
       "its page tree claims 1400000000 pages, more than the 4 objects of the file can hold"},
  };
  for (const Case& c : cases) {
    const std::string path = write_pdf(c.name, test::raw_pdf(c.objects));
    const std::string what = open_failure(path);
    EXPECT_NE(what.find("cannot read PDF " + path + ": "), std::string::npos) << c.name << ": " << what;
    EXPECT_NE(what.find(c.cause), std::string::npos) << c.name << ": " << what;
  }
  // An intact, empty tree is an empty document.
  const std::string empty =
      write_pdf("empty.pdf", test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 /Kids [] >>"}));
  EXPECT_EQ(PdfDocument::open(empty).page_count(), 0);
  const std::string one = write_pdf(
      "one.pdf", test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", kPage}));
  EXPECT_EQ(PdfDocument::open(one).page_count(), 1);
}

// A file of a few kilobytes whose one image expands to 1.6 GB: the page's
// facts (no image decoded) read as usual; drawing it whole fails at MuPDF's
// memory limit, quickly, with the page named; a small region, which needs
// only its part of the image, still draws, and so does the next document.
TEST(PdfMemoryLimit, ADecompressionBombFailsAtTheLimitInsteadOfTakingTheMemory) {
  const std::string bomb_bytes = test::decompression_bomb_pdf();
  ASSERT_LT(bomb_bytes.size(), 4096u);
  const std::string bomb = write_pdf("bomb.pdf", bomb_bytes);
  const auto start = std::chrono::steady_clock::now();
  PdfDocument doc = PdfDocument::open(bomb);
  const PdfPage page = doc.page(0);
  EXPECT_EQ(page.image_placements().size(), 1u);
  for (const double scale : {150.0 / 72, 600.0 / 72}) {
    try {
      page.render_page(scale);
      ADD_FAILURE() << "the bomb rendered at scale " << scale;
    } catch (const EngineError& e) {
      EXPECT_EQ(std::string(e.what()),
                "cannot render PDF page 0: the page needs more memory than the limit of 1536 MB");
    }
  }
  // A small region needs only its part of the image decoded: within the limit.
  EXPECT_EQ(page.render_region(PdfRect(10, 10, 60, 60), 600.0 / 72).width, 417);
  doc.close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  test::PdfFixture f;
  f.add_page(test::Content(842).rect_fill(100, 100, 300, 200));
  const std::string plain = f.save(write_pdf("plain.pdf", ""));
  PdfDocument ok = PdfDocument::open(plain);
  const PdfPixmap pix = ok.page(0).render_page(1.0);
  EXPECT_EQ(pix.width, 595);
  EXPECT_EQ(pix.height, 842);
}

}  // namespace
}  // namespace ee
