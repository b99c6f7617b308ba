/*
 * Stores an item's finished image in its JSON as an absolute path, with the size for options, and
 * formats sizes for progress lines.
 */
#include "record/write_back.h"

#include "common/files.h"

namespace ee {

void record_image_path(Json& obj, const std::string& out_file) { obj["image_path"] = absolute_path(out_file); }

void record_option_image(Json& option, const std::string& out_file, const PrintSize& size, bool number_line) {
  const std::string abs = absolute_path(out_file);
  option["image_path"] = abs;
  Json& fig = option["figure"];
  // A missing or non-object figure is replaced by an empty object; an existing object keeps its
  // other keys.
  if (!fig.is_object()) fig = Json::object();
  fig["image_path"] = abs;
  if (number_line) fig["type"] = "number_line";
  record_print_size(option, size);
  option["has_image"] = true;
}

std::string print_size_text(const PrintSize& size) {
  return format_double(size.width_mm) + "x" + format_double(size.height_mm) + "mm";
}

}  // namespace ee
