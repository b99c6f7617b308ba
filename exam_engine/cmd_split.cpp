// split: a PDF into page or column images plus vector_meta.json.
// split-image: one page image into two overlapping column images.
#include "handlers.h"

#include "arg_checks.h"

#include "common/errors.h"
#include "common/numeric.h"
#include "pdf_splitter/column_split.h"
#include "pdf_splitter/page_splitter.h"

#include <climits>
#include <exception>

namespace ee::cli {
namespace {

Json paths_json(const std::vector<std::string>& paths) {
  Json arr = Json::array();
  for (const auto& p : paths) arr.push_back(p);
  return arr;
}

}  // namespace

// The whole body sits inside the try, so a bad argument and a failure in the splitter both end in
// print_failure and its status. The result line comes after split_pdf_to_images has returned, so a
// run that throws midway lists no pages.
int run_split(const Args& args) {
  try {
    const ScannedArgs a = scan_args(args, {"pdf_path", "output_dir"}, {"--source-columns", "--dpi", "--engine-mode"});
    require_utf8_argument(a.positionals[0], "pdf_path");
    require_utf8_argument(a.positionals[1], "output_dir");
    // Must come before the split, while the input is still untouched. with_meta is true because
    // this command also writes vector_meta.json, a name split-image does not produce.
    refuse_input_among_page_images(a.positionals[0], a.positionals[1], /*with_meta=*/true);
    const long long source_columns = a.get_int("--source-columns", 1);
    // Past the 2500-pixel cap a larger resolution changes nothing; one below 1
    // is refused by the splitter once the output directory exists.
    const long long dpi = a.get_int("--dpi", 150, INT_MIN, INT_MAX);
    // Not checked here: whatever text was given goes on to the splitter.
    const std::string engine_mode = a.get("--engine-mode").value_or("publisher");

    // dpi was read with the limits of int, so the narrowing cast keeps its value.
    const auto pages = split_pdf_to_images(a.positionals[0], a.positionals[1],
                                           {.source_columns = source_columns,
                                            .dpi = static_cast<int>(dpi),
                                            .engine_mode = engine_mode});
    Json r = success_object();
    r["pages"] = paths_json(pages);
    print_result(r);
    return 0;
  } catch (const std::exception& e) {
    return print_failure(e.what());
  }
}

// Follows the same order as run_split: scan, check the encoding, refuse a clashing input, and only
// then write. It has no resolution option because its input is already an image.
int run_split_image(const Args& args) {
  try {
    const ScannedArgs a = scan_args(args, {"image_path", "output_dir"}, {"--source-columns", "--engine-mode"});
    require_utf8_argument(a.positionals[0], "image_path");
    require_utf8_argument(a.positionals[1], "output_dir");
    refuse_input_among_page_images(a.positionals[0], a.positionals[1], /*with_meta=*/false);
    // Two columns by default, where split assumes one.
    const long long source_columns = a.get_int("--source-columns", 2);
    const std::string engine_mode = a.get("--engine-mode").value_or("publisher");

    const ImageSplitResult res = split_page_image_file(a.positionals[0], a.positionals[1],
                                                       {.source_columns = source_columns, .engine_mode = engine_mode});
    Json r = success_object();
    r["pages"] = paths_json(res.pages);
    r["split_ratio"] = res.split_ratio;
    print_result(r);
    return 0;
  } catch (const std::exception& e) {
    return print_failure(e.what());
  }
}

}  // namespace ee::cli
