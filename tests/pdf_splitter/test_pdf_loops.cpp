// PDFs whose page tree or object graph loops: every read ends, in a result or
// an EngineError, never in a hang or a crash. The files are written byte by
// byte here, since no PDF writer would make them.
#include "pdf_splitter/page_probes.h"
#include "pdf_splitter/pdf_page.h"

#include "common/errors.h"
#include "common/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace ee {
namespace {

// Objects numbered from 1; object 1 is the catalogue. A correct xref table.
std::string pdf_bytes(const std::vector<std::string>& objects) {
  // The offsets are exact, so what a case tests is its loop and not a damaged table. The header
  // takes 9 bytes, which puts object 1 at offset 9. /Size and the xref count are one more than the
  // number of objects because entry 0 heads the free list.
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// The length counts only the data, not the newline before "endstream"; for kDrawing it is 36.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Fixes object 2 as the root of the page tree, so each case must put its /Pages node second.
const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
// A stroked diagonal and a filled square, so that a reader which gets past the loop has something
// real to collect and paint.
const std::string kDrawing = "10 10 m 100 100 l S 20 20 50 50 re f";

// An object's number is its place in the list counted from 1, and the "N 0 R" references rely on
// that. Inserting an object in the middle shifts all later numbers.
struct LoopCase {
  const char* name;
  std::vector<std::string> objects;
};

// The loops sit at different levels: the page tree and its parents, plain references, a stream's
// length, and forms or patterns whose resources lead back to themselves. In the parent case, page
// 3 names node 2 as its parent and node 2 names page 3, and neither has a media box, so the search
// for one goes round in a circle.
std::vector<LoopCase> loop_cases() {
  return {
      {"a page tree node that is its own kid",
       {kCatalog, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>", stream("", kDrawing)}},
      {"two page tree nodes that are each other's kid",
       {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Pages /Kids [2 0 R] /Parent 2 0 R /Count 1 >>"}},
      {"a page whose parents loop while it inherits its media box",
       {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 3 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", stream("", kDrawing)}},
      {"a page count that lies about a looping tree",
       {kCatalog, "<< /Type /Pages /Kids [2 0 R 2 0 R 2 0 R] /Count 1000000 >>"}},
      {"references that lead to each other",
       {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox 5 0 R /Resources 6 0 R /Contents 4 0 R >>", stream("", kDrawing),
        "6 0 R", "5 0 R"}},
      {"a stream whose length is its own object",
       {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length 4 0 R >>\nstream\n" + kDrawing + "\nendstream"}},
      {"a form that draws itself",
       {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Fm1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        stream("", "/Fm1 Do"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fm1 5 0 R >> >>",
               "/Fm1 Do " + kDrawing)}},
      {"two forms that draw each other",
       {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Fa 5 0 R >> >> "
        "/Contents 4 0 R >>",
        stream("", "/Fa Do"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fb 6 0 R >> >>",
               "/Fb Do " + kDrawing),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fa 5 0 R >> >>",
               "/Fa Do " + kDrawing)}},
      {"a pattern that paints with itself",
       {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Pattern << /P1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        stream("", "/Pattern cs /P1 scn 0 0 200 200 re f"),
        stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
               "/Resources << /Pattern << /P1 5 0 R >> >>",
               "/Pattern cs /P1 scn 0 0 10 10 re f")}},
  };
}

TEST(PdfLoops, EveryReadEndsInAResultOrAnError) {
  const std::string dir = test::make_temp_dir("pdf_loops");
  int index = 0;
  for (const LoopCase& c : loop_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = path_join(dir, "loop" + std::to_string(index++) + ".pdf");
    const std::string bytes = pdf_bytes(c.objects);
    write_file_bytes(path, bytes.data(), bytes.size());
    int failures = 0, reads = 0;
    // Only EngineError counts as an accepted failure; an exception of another type escapes and
    // fails the test. Calls can be nested: a failure caught inside does not reach the outer
    // attempt, which then counts as a read.
    auto attempt = [&](auto f) {
      try {
        f();
        ++reads;
      } catch (const EngineError&) {
        ++failures;  // the page model's own failure, as the commands report it
      }
    };
    attempt([&] {
      PdfDocument doc = PdfDocument::open(path);
      const int n = doc.page_count();
      // The page count comes from the file, and one case claims 1000000 pages, so at most four are
      // tried.
      for (int i = 0; i < std::min(n, 4); ++i) {
        attempt([&] {
          const PdfPage page = doc.page(i);
          // Each reader has its own attempt, so a failure in one does not keep the others from
          // running on the same page.
          attempt([&] { cluster_drawings_to_diagram_bboxes(page); });
          attempt([&] { page.words(); });
          attempt([&] { extract_page_font_styles(page); });
          attempt([&] { page.image_placements(); });
          attempt([&] { page.render_page(1.0); });
        });
      }
      // The pages lived only inside the loop, so none is left when the document is closed.
      doc.close();
    });
    // The outer attempt adds one to either counter, so the sum is at least 1 here; a sound
    // one-page file would give 5 readers + 1 page + 1 document = 7 reads. What counts is that
    // control gets this far.
    EXPECT_GT(reads + failures, 0);
  }
}

// The same files through split: each run ends with its result line or its
// failure object, in time.
TEST(PdfLoops, SplitReportsEveryLoopingFile) {
  const std::string dir = test::make_temp_dir("pdf_loops_cli");
  int index = 0;
  for (const LoopCase& c : loop_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = path_join(dir, "loop" + std::to_string(index) + ".pdf");
    const std::string bytes = pdf_bytes(c.objects);
    write_file_bytes(path, bytes.data(), bytes.size());
    // The PDF and its output folder share a number, and the index moves on only here, after the
    // PDF's path has used it. The 60 is the time limit behind timed_out.
    const auto r = test::run_engine({"split", path, path_join(dir, "out" + std::to_string(index++))}, 60);
    // A run that hangs ends the whole test here, so the remaining cases do not each wait for the
    // limit.
    ASSERT_FALSE(r.timed_out);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
    // rfind with position 0 can match only at the start, so this tests for a prefix: the output
    // must begin with the result or the failure object, with nothing printed before it.
    EXPECT_TRUE(r.out.rfind("{\"success\": true, \"pages\": [", 0) == 0 ||
                r.out.rfind("{\"success\": false, \"error\": \"", 0) == 0)
        << r.out;
  }
}

}  // namespace
}  // namespace ee
