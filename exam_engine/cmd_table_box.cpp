// detect-table-box: the column-relative box of a table beside a figure.
// Eight tokens by position: pdf_path page_idx col_x0 col_x1 ymin xmin ymax xmax.
#include "handlers.h"

#include "common/numeric.h"
#include "common/text.h"
#include "pdf_splitter/table_box.h"

#include <climits>
#include <exception>
#include <iostream>
#include <optional>

namespace ee::cli {
namespace {

struct TableBoxTokens {
  std::string pdf_path;
  int page_idx = 0;
  double col_x0 = 0, col_x1 = 0;
  std::vector<double> fig_box;
};

// A whole number in decimal notation with an optional sign, white space around
// it allowed. Checked here rather than left to the integer reader so that a
// number too large for it still counts as a page index (one that names no page).
bool is_whole_number(const std::string& s) {
  const std::string t = strip_ws(s);
  std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

int page_index_of(const std::string& s) {
  const bool negative = strip_ws(s)[0] == '-';
  try {
    const long long v = parse_int(s, "page index");
    return v < 0 ? -1 : v > INT_MAX ? INT_MAX : static_cast<int>(v);
  } catch (const std::exception&) {
    return negative ? -1 : INT_MAX;  // beyond the integer range either way
  }
}

// Absent when there are fewer than eight tokens or one does not parse as the
// number it must be; tokens past the eighth are ignored.
std::optional<TableBoxTokens> read_tokens(const Args& args) {
  if (args.size() < 8) return std::nullopt;
  TableBoxTokens t;
  try {
    t.pdf_path = args[0];
    if (!is_whole_number(args[1])) return std::nullopt;
    t.page_idx = page_index_of(args[1]);
    t.col_x0 = parse_double(args[2], "col_x0");
    t.col_x1 = parse_double(args[3], "col_x1");
    for (std::size_t i = 4; i < 8; ++i) t.fig_box.push_back(parse_double(args[i], "figure box"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return t;
}

}  // namespace

const CommandSpec& detect_table_box_spec() {
  static const CommandSpec command{
      .program = "exam_engine detect-table-box",
      .summary = "finds the box of a table standing beside a figure",
      .arguments = {{"pdf_path", "the PDF"},
                    {"page_idx", "0-based page index"},
                    {"col_x0", "column start in points (column_x0_pt of vector_meta.json)"},
                    {"col_x1", "column end in points (column_x1_pt)"},
                    {"ymin", "the figure's box, column-relative 0..1000 (x across the column, y down the page)"},
                    {"xmin", "of the same box"},
                    {"ymax", "of the same box"},
                    {"xmax", "of the same box"}},
      .notes = "Prints the table's box [ymin, xmin, ymax, xmax] in the same form, or null (status 0 either way).\n"
               "\"--detect-table-box\" anywhere on a command line runs this command with the arguments after it.\n"};
  return command;
}

int run_detect_table_box(const Args& args) {
  warn_extra_tokens(detect_table_box_spec(), args, 8);
  const auto t = read_tokens(args);
  // No PDF can be named by a path that is not UTF-8; the answer is null.
  if (t && !is_valid_utf8(t->pdf_path)) {
    std::cerr << "detect-table-box: the argument pdf_path is not valid UTF-8 text\n" << std::flush;
    print_result(Json(nullptr));
    return 1;
  }
  if (!t) {
    print_result(Json(nullptr));
    return 1;
  }
  const auto box = detect_side_by_side_table_box(t->pdf_path, t->page_idx, t->col_x0, t->col_x1, t->fig_box);
  // Found or not, the question was answered: status 0 either way.
  print_result(box ? Json::array({(*box)[0], (*box)[1], (*box)[2], (*box)[3]}) : Json(nullptr));
  return 0;
}

}  // namespace ee::cli
