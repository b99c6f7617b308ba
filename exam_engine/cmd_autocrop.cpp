#include "handlers.h"

#include "arg_checks.h"

#include "common/files.h"
#include "common/image_io.h"
#include "common/numeric.h"
#include "visual_tracer/autocrop.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ee::cli {
namespace {

double size_ratio(int new_size, int orig_size) {
  if (orig_size == 0) return 1.0;
  return round_half_even(static_cast<double>(new_size) / static_cast<double>(orig_size), 6);
}

}  // namespace

const CommandSpec& autocrop_spec() {
  static const AutocropOptions defaults;
  static const CommandSpec command{
      .program = "exam_engine autocrop",
      .summary = "trims one image file to its ink",
      .arguments = {{"image_path", "the image to trim"},
                    {"out_path", "where the trimmed image goes, unless it begins with \"--\"; without it the "
                                 "input is replaced",
                     /*optional=*/true}},
      .options = {{"--bg-thresh", "N", std::to_string(defaults.bg_thresh),
                   "grey level at or above which a pixel is paper"},
                  {"--padding", "N", std::to_string(defaults.padding_px), "pixels of paper kept around the ink"}},
      .notes = "Prints {\"success\": true, \"output_path\": ..., sizes and ratios} or a failure object.\n"};
  return command;
}

int run_autocrop(const Args& args) {
  if (args.empty()) {
    return print_failure("Usage: autocrop <image_path> [<out_path>] [--bg-thresh <int>] [--padding <int>]");
  }
  const std::string& input_path = args[0];
  const bool has_out = args.size() >= 2 && args[1].rfind("--", 0) != 0;
  const std::string output_path = has_out ? args[1] : input_path;
  require_utf8_argument(input_path, "image_path");
  require_utf8_argument(output_path, "out_path");

  const ScannedArgs a = scan_options(args, has_out ? 2 : 1, autocrop_spec().option_names());
  warn_skipped_arguments(autocrop_spec(), a);
  // Values far outside the pixel range behave like the range's ends; clamping
  // keeps the margin arithmetic from overflowing.
  AutocropOptions opts;
  opts.bg_thresh = static_cast<int>(a.get_int("--bg-thresh", opts.bg_thresh, -1, 1000));
  opts.padding_px = static_cast<int>(a.get_int("--padding", opts.padding_px, -1000000, 1000000));

  const RgbImage img = decode_image_file(input_path);
  const int orig_w = img.cols, orig_h = img.rows;
  // The decoded image is this command's own and is never changed, so the
  // kept rectangle is encoded straight from it: the same pixels as the
  // trimmed copy, without copying a page twice.
  const RgbImage trimmed = img(snug_diagram_autocrop_rect(img, opts));

  // The output is often the input itself; write_image_file replaces it in one
  // step, so a failed write (a full disk) leaves the original whole.
  write_image_file(output_path, trimmed, {.smallest = true}, /*create_dirs=*/true);

  Json r = success_object();
  r["output_path"] = output_path;
  r["orig_width"] = orig_w;
  r["orig_height"] = orig_h;
  r["new_width"] = trimmed.cols;
  r["new_height"] = trimmed.rows;
  r["ratio_w"] = size_ratio(trimmed.cols, orig_w);
  r["ratio_h"] = size_ratio(trimmed.rows, orig_h);
  print_result(r);
  return 0;
}

}  // namespace ee::cli
