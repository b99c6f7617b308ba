/*
 * Stops a command with EngineError when a path argument is not UTF-8 or when its input would be
 * overwritten by one of its own outputs.
 */
#include "arg_checks.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/regex.h"
#include "common/text.h"

#include <filesystem>

namespace ee::cli {

void require_utf8_argument(const std::string& value, const std::string& what) {
  if (!is_valid_utf8(value)) throw EngineError("The argument " + what + " is not valid UTF-8 text");
}

void refuse_input_among_outputs(const std::string& input, const std::vector<std::string>& outputs) {
  for (const std::string& out : outputs)
    if (same_entry_name(input, out)) refuse_input_named_like_output(input);
}

void refuse_input_among_page_images(const std::string& input, const std::string& output_dir, bool with_meta) {
  const std::string name = utf8_path(fs_path(input).filename());
#ifdef _WIN32
  constexpr bool kCaseless = true;  // the file system ignores case
#else
  constexpr bool kCaseless = false;
#endif
  // The number has no leading zero, so "page_1.png" matches but "page_0.png" and "page_01.png" do
  // not.
  static const Regex page_image(R"(page_[1-9][0-9]*(_left|_right)?\.png)", kCaseless);
  static const Regex meta(R"(vector_meta\.json)", kCaseless);
  if (!page_image.full_match(name) && !(with_meta && meta.full_match(name))) return;
  // A matching name alone is harmless; it is refused only if it denotes the same entry in
  // output_dir.
  if (same_entry_name(input, path_join(output_dir, name))) refuse_input_named_like_output(input);
}

}  // namespace ee::cli
