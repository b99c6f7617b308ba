/*
 * Turns page values of the document into 0-based page indexes, with a separate rule for each kind
 * of item. The figure rules run inside checked and return a Checked value; the table and option
 * rule and the question's own page return a plain number and let conversion errors through. None
 * of them knows the page count, so an index may lie outside the PDF until fit_page brings it in by
 * the chosen PageFit.
 */
#include "read/page_rules.h"

#include "figure_generator/exam_document.h"

#include <algorithm>
#include <climits>

namespace ee {
namespace {

// Integer conversion for a figure's vector-crop page: a number beyond 64 bits
// is clamped to the document like any other index.
long long clamped_page_value(const Json& v, const std::string& what) {
  try {
    return to_integer(v, what);
  } catch (const EngineError&) {
    // Only a number that to_integer refuses is replaced by a limit, chosen by its sign; a value of
    // another kind keeps its error.
    if (!is_number(v)) throw;
    return number_value(v, what) < 0 ? LLONG_MIN : LLONG_MAX;
  }
}

// Only absence and null count as missing, so a page_idx of 0 is used and does not fall through to
// page_num.
const Json* present_not_null(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return (v && !v->is_null()) ? v : nullptr;
}

}  // namespace

std::optional<int> fit_page(long long page, int page_count, PageFit fit) {
  switch (fit) {
    case PageFit::kClampToDocument:
      // With 10 pages, 12 gives 9 and -3 gives 0. The outer max also turns the -1 of an empty
      // document into 0.
      return static_cast<int>(std::max(0LL, std::min<long long>(page, page_count - 1LL)));
    case PageFit::kZeroWhenOutside:
      // The range is tested on the 64-bit value before narrowing, so a huge index cannot wrap into
      // a valid page. With 10 pages, 12 gives 0 here, not 9.
      return (page < 0 || page >= page_count) ? 0 : static_cast<int>(page);
    case PageFit::kSkipWhenOutside:
      if (page < 0 || page >= page_count) return std::nullopt;
      return static_cast<int>(page);
  }
  return std::nullopt;
}

Checked<long long> figure_vector_crop_page(const Json& block, const Json& question) {
  return checked([&]() -> long long {
    if (const Json* page_idx = present_not_null(block, "page_idx")) return clamped_page_value(*page_idx, "page_idx");
    if (const Json* page_num = present_not_null(block, "page_num")) {
      const long long num = clamped_page_value(*page_num, "page_num");
      // page_num counts from 1, so 5 gives 4. Testing before subtracting also keeps a value
      // clamped to LLONG_MIN from overflowing.
      return num > 0 ? num - 1 : 0;
    }
    if (const Json* sp = member(question, "_sourcePage"); is_set(sp)) return clamped_page_value(*sp, "_sourcePage");
    return 0;
  });
}

Checked<long long> figure_source_page(const Json& figure, const Json& question) {
  return checked([&]() -> long long {
    const Json* page_idx = member(figure, "page_idx");
    // Presence alone decides: a null page_idx still shuts out _sourcePage and gives 0.
    const Json* v = page_idx ? page_idx : member(question, "_sourcePage");
    if (!is_set(v)) return 0;
    return to_integer(*v, v == page_idx ? "page_idx" : "_sourcePage");
  });
}

Checked<long long> figure_block_page(const Json& block) {
  return checked([&]() -> long long {
    const Json* v = member(block, "page_idx");
    if (!v) return 0;
    // Stricter than the other rules: 3 is accepted, while 3.0, "3" and null reach the error below.
    if (v->is_number_integer()) return to_integer(*v, "page_idx");
    if (v->is_binary() && is_number(*v)) return -1;  // beyond any page: page 0 once fitted
    throw EngineError("page_idx of _vector_crop is not a page index: " + text_form(*v));
  });
}

// Same order of keys as figure_vector_crop_page, but without its clamping, so whatever to_integer
// refuses is thrown to the caller.
long long item_block_page(const Json& block, const Json& question) {
  if (const Json* page_idx = present_not_null(block, "page_idx")) return to_integer(*page_idx, "page_idx");
  if (const Json* page_num = present_not_null(block, "page_num")) {
    const long long n = to_integer(*page_num, "page_num");
    return n > 0 ? n - 1 : 0;
  }
  return question_source_page(question);
}

long long question_source_page(const Json& question) {
  const Json* sp = member(question, "_sourcePage");
  return is_set(sp) ? to_integer(*sp, "_sourcePage") : 0;
}

}  // namespace ee
