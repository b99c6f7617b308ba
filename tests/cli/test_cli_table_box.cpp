// End-to-end runs of detect-table-box: the printed box or null, and the exit
// status that tells a bad command line from an answered question.
#include "common/files.h"

#include <gtest/gtest.h>

#include "pdf_fixture.h"

#include <string>
#include <vector>

namespace ee {
namespace {

using test::run_engine;

// Three rules left of a figure at (150, 300) .. (290, 400) pt in the column
// 0 .. 300 pt of an A4 page; the table box is [366, 60, 442, 473].
std::string table_pdf() {
  test::Content c;
  // The rules span x 20 to 140 and y 310 to 370, ending 10 pt short of the figure's left edge. The
  // expected box is that extent widened by 2 pt and scaled to 1000: 308 / 842 gives 366, 18 / 300
  // gives 60, 372 / 842 gives 442 and 142 / 300 gives 473.
  c.line(20, 310, 140, 310).line(20, 340, 140, 340).line(20, 370, 140, 370);
  test::PdfFixture f;
  f.add_page(c);
  return f.save(path_join(test::make_temp_dir("tableboxcli"), "exam.pdf"));
}

TEST(DetectTableBoxCommand, PrintsTheBoxOrNull) {
  const std::string pdf = table_pdf();
  // ymin 300 / 842, xmin 150 / 300, ymax 400 / 842, xmax 290 / 300 (x 1000).
  const std::vector<std::string> fig = {"356.295", "500", "475.059", "966.667"};
  // Both the output and the status are needed, because a refused command line prints null just as
  // an unanswered question does.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  // Puts the four figure values between head and tail, so tail starts at the ninth token after the
  // command name. Cases that need a different or incomplete figure spell out their arguments
  // instead.
  auto line = [&](std::vector<std::string> head, std::vector<std::string> tail = {}) {
    head.insert(head.end(), fig.begin(), fig.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Page syntax is judged apart from page range: "1" and "-1" are integers with no such page and
  // exit 0, while "2.0" exits 1. Column edges may be decimals, so "3e2" passes as 300.
  const Case cases[] = {
      {"a table", line({"detect-table-box", pdf, "0", "0", "300"}), "[366, 60, 442, 473]\n", 0},
      {"a ninth token is ignored", line({"detect-table-box", pdf, " +0 ", "0.0", "3e2"}, {"junk"}),
       "[366, 60, 442, 473]\n", 0},
      {"the flag on another command's line",
       line({"split", "a.pdf", "out", "--detect-table-box", pdf, "0", "0", "300"}), "[366, 60, 442, 473]\n", 0},
      {"no table beside this figure", {"detect-table-box", pdf, "0", "0", "300", "356", "0", "475", "400"},
       "null\n", 0},
      {"page past the last", line({"detect-table-box", pdf, "1", "0", "300"}), "null\n", 0},
      {"negative page", line({"detect-table-box", pdf, "-1", "0", "300"}), "null\n", 0},
      {"page beyond any integer", line({"detect-table-box", pdf, "99999999999999999999999", "0", "300"}),
       "null\n", 0},
      {"missing PDF", line({"detect-table-box", pdf + ".missing", "0", "0", "300"}), "null\n", 0},
      {"seven tokens", {"detect-table-box", pdf, "0", "0", "300", "356", "500", "475"}, "null\n", 1},
      {"page written 2.0", line({"detect-table-box", pdf, "2.0", "0", "300"}), "null\n", 1},
      {"page written with two signs", line({"detect-table-box", pdf, "--0", "0", "300"}), "null\n", 1},
      {"column edge not a number", line({"detect-table-box", pdf, "0", "left", "300"}), "null\n", 1},
      {"figure value not a number", {"detect-table-box", pdf, "0", "0", "300", "356", "500", "475", "x"},
       "null\n", 1},
  };
  for (const auto& c : cases) {
    // Names the failing row, since the EXPECT checks let the loop go on.
    SCOPED_TRACE(c.what);
    const auto r = run_engine(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

}  // namespace
}  // namespace ee
