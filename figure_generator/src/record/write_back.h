#pragma once
// Writing an item's result back into the document: the image's absolute path
// and its print size, in the order the keys are added (a document written
// back keeps that order).
#include "common/json.h"
#include "figure_generator/pass_print_sizes.h"

#include <string>

namespace ee {

// image_path: the absolute form of the output file.
void record_image_path(Json& obj, const std::string& out_file);

// An option's image: image_path on the option and on its figure (made an
// object when it is not one), the figure's type for a drawn number line,
// then width_mm, height_mm and has_image.
void record_option_image(Json& option, const std::string& out_file, const PrintSize& size, bool number_line);

// "{width_mm}x{height_mm}mm" as the progress lines show sizes.
std::string print_size_text(const PrintSize& size);

}  // namespace ee
