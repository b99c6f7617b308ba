// deskew-image <image_path> [<out_path>]: straightens one image file.
#include "handlers.h"

#include "arg_checks.h"

#include "visual_tracer/deskew.h"

#include <optional>

namespace ee::cli {

const CommandSpec& deskew_image_spec() {
  static const CommandSpec command{
      .program = "exam_engine deskew-image",
      .summary = "straightens one image file",
      .arguments = {{"image_path", "the image to straighten"},
                    {"out_path", "where the straightened image goes; without it the input is replaced",
                     /*optional=*/true}},
      .notes = "Prints {\"success\": true, \"output_path\": \"...\", \"deskew_angle\": a} or a failure "
               "object; an angle of 0.0 means the image was left as it was.\n"};
  return command;
}

int run_deskew_image(const Args& args) {
  if (args.empty()) return print_failure("Usage: deskew-image <image_path> [<out_path>]");
  warn_extra_tokens(deskew_image_spec(), args, 2);
  const std::string& input = args[0];
  // The second token is the output path whatever it looks like; no options.
  const std::optional<std::string> output = args.size() > 1 ? std::optional<std::string>(args[1]) : std::nullopt;

  require_utf8_argument(input, "image_path");
  if (output) require_utf8_argument(*output, "out_path");
  const DeskewFileReport report = deskew_image_file_report(input, output);
  // A file that was not found, not decoded or not written is a failure, not
  // a success with angle 0.0.
  if (report.input_missing) return print_failure("Input image not found: " + input);
  if (report.error) return print_failure(*report.error);

  Json result = success_object();
  result["output_path"] = report.path;
  result["deskew_angle"] = report.angle;
  print_result(result);
  return 0;
}

}  // namespace ee::cli
