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

// Keeps the order in which the splitter returned the paths; an empty list becomes [] rather than
// null.
Json paths_json(const std::vector<std::string>& paths) {
  Json arr = Json::array();
  for (const auto& p : paths) arr.push_back(p);
  return arr;
}

// Wording for the warnings of both commands. The test for 1 or 2 is written out in each handler,
// so a newly accepted value has to be added here and in both tests.
const char* const kSourceColumnsAccepted = "1 or 2";

}  // namespace

// Built on the first call and shared from then on, so the returned reference stays valid for the
// whole run. The defaults "1" and "publisher" are help text here; run_split passes its own, and
// the two must be changed together. Only the resolution default comes from one shared constant.
const CommandSpec& split_spec() {
  static const CommandSpec command{
      .program = "exam_engine split",
      .summary = "renders a PDF into page or column images and writes vector_meta.json beside them",
      .arguments = {{"pdf_path", "the PDF to render"},
                    {"output_dir", "folder for the images and vector_meta.json, made when missing"}},
      .options = {{"--source-columns", "N", "1",
                   "2: page_{N}_left.png and page_{N}_right.png, each reaching 3.5 % of the page width past "
                   "the gutter; any other value: page_{N}.png, the whole page"},
                  {"--dpi", "N", std::to_string(kDefaultSplitDpi),
                   "rendering resolution; the longer side of a page is capped at 2500 pixels"},
                  {"--engine-mode", "M", "publisher",
                   "publisher: every page is digital and its vector facts are recorded; scanned: every page is "
                   "straightened and no vector facts are recorded; any other value: decided page by page"}},
      .notes = "Prints {\"success\": true, \"pages\": [...]} or {\"success\": false, \"error\": \"...\"}.\n"};
  return command;
}

// Differs from split in its column default, 2 instead of 1. run_split_image repeats that number as
// its own fallback, so both places have to agree.
const CommandSpec& split_image_spec() {
  static const CommandSpec command{
      .program = "exam_engine split-image",
      .summary = "splits one page image into two overlapping column images at the gutter it finds",
      .arguments = {{"image_path", "the page image"},
                    {"output_dir", "folder for page_1_left.png and page_1_right.png, made when missing"}},
      .options = {{"--source-columns", "N", "2", "2: split in two; any other value: page_1.png, the image whole"},
                  {"--engine-mode", "M", "publisher", "scanned: the image is straightened first; any other value: "
                                                      "it is not"}},
      .notes = "Prints {\"success\": true, \"pages\": [...], \"split_ratio\": r} or a failure object.\n"};
  return command;
}

// Checks every argument before rendering, because the splitter writes files as it goes. The result
// line is printed only after the splitter has returned, so a run that throws on the way prints a
// failure object and no list of pages.
int run_split(const Args& args) {
  try {
    const ScannedArgs a = scan_command_args(args, split_spec());
    warn_skipped_arguments(split_spec(), a);
    // Indexing positionals 0 and 1 relies on the scan having filled both required arguments.
    require_utf8_argument(a.positionals[0], "pdf_path");
    require_utf8_argument(a.positionals[1], "output_dir");
    // Has to run before the split, whose output names could otherwise include the input PDF.
    // with_meta is true because this command also writes vector_meta.json.
    refuse_input_among_page_images(a.positionals[0], a.positionals[1], /*with_meta=*/true);
    // Kept as long long and passed on unchanged, so a value such as 3 reaches the splitter as 3
    // and is only warned about here.
    const long long source_columns = a.get_int("--source-columns", 1);
    // Past the 2500-pixel cap a larger resolution changes nothing; one below 1
    // is refused by the splitter once the output directory exists.
    const long long dpi = a.get_int("--dpi", kDefaultSplitDpi, INT_MIN, INT_MAX);
    const std::string engine_mode = a.get("--engine-mode").value_or("publisher");
    // Reading the option's text through * depends on this test: the fallback 1 never gets past it,
    // so the option must have been given.
    if (source_columns != 1 && source_columns != 2)
      warn_unaccepted_value(split_spec(), "--source-columns", *a.get("--source-columns"), kSourceColumnsAccepted,
                            "each page is written whole, as with 1");
    if (engine_mode != "publisher" && engine_mode != "scanned")
      warn_unaccepted_value(split_spec(), "--engine-mode", engine_mode, "publisher or scanned",
                            "each page is taken as digital or scanned by its content, and none is straightened");

    // The cast to int relies on the INT_MIN to INT_MAX range given to get_int when dpi was read.
    const auto pages = split_pdf_to_images(a.positionals[0], a.positionals[1],
                                           {.source_columns = source_columns,
                                            .dpi = static_cast<int>(dpi),
                                            .engine_mode = engine_mode});
    Json r = success_object();
    r["pages"] = paths_json(pages);
    print_result(r);
    return 0;
  } catch (const std::exception& e) {
    // Covers what derives from std::exception; anything else passes through to run_guarded, which
    // prints a failure object saying "unknown failure".
    return print_failure(e.what());
  }
}

// Follows the same order as run_split: scan, check the paths, warn, split, and print only once the
// split has returned. There is no resolution to read, since the input is already an image.
int run_split_image(const Args& args) {
  try {
    const ScannedArgs a = scan_command_args(args, split_image_spec());
    warn_skipped_arguments(split_image_spec(), a);
    require_utf8_argument(a.positionals[0], "image_path");
    require_utf8_argument(a.positionals[1], "output_dir");
    // with_meta is false because only page images are written here, so vector_meta.json is not
    // among the names the input is checked against.
    refuse_input_among_page_images(a.positionals[0], a.positionals[1], /*with_meta=*/false);
    const long long source_columns = a.get_int("--source-columns", 2);
    const std::string engine_mode = a.get("--engine-mode").value_or("publisher");
    if (source_columns != 1 && source_columns != 2)
      warn_unaccepted_value(split_image_spec(), "--source-columns", *a.get("--source-columns"),
                            kSourceColumnsAccepted, "the image is written whole, as with 1");
    // An unknown mode acts as publisher here, whereas split then decides page by page; hence the
    // different warning text.
    if (engine_mode != "publisher" && engine_mode != "scanned")
      warn_unaccepted_value(split_image_spec(), "--engine-mode", engine_mode, "publisher or scanned",
                            "the image is not straightened, as with publisher");

    const ImageSplitResult res = split_page_image_file(a.positionals[0], a.positionals[1],
                                                       {.source_columns = source_columns, .engine_mode = engine_mode});
    Json r = success_object();
    // One entry when the image was written whole, two when it was split into columns.
    r["pages"] = paths_json(res.pages);
    r["split_ratio"] = res.split_ratio;
    print_result(r);
    return 0;
  } catch (const std::exception& e) {
    return print_failure(e.what());
  }
}

}  // namespace ee::cli
