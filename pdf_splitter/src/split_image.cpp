// The split-image operation: one page image into two overlapping column
// images (or one whole-page image).
#include "pdf_splitter/column_split.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"

namespace ee {

ImageSplitResult split_page_image_file(const std::string& image_path, const std::string& output_dir,
                                       const ImageSplitOptions& opts) {
  // An empty name would scatter the images into whatever folder the engine
  // was started in.
  if (output_dir.empty()) throw EngineError("The output directory is empty");
  // The directory exists afterwards even when the image cannot be read.
  make_dirs(output_dir);
  cv::Mat img = limit_image_size(decode_image_file(image_path));
  if (opts.engine_mode == "scanned") img = straighten_scanned_page(img);

  ImageSplitResult result;
  if (opts.source_columns == 2) {
    const SplitGeometry g = compute_split_geometry(img.cols, detect_column_split_x(img));
    const std::string left = path_join(output_dir, "page_1_left.png");
    const std::string right = path_join(output_dir, "page_1_right.png");
    write_image_file(left, left_column_view(img, g));
    write_image_file(right, right_column_view(img, g));
    result.pages = {left, right};
    result.split_ratio = g.split_ratio;
  } else {
    const std::string whole = path_join(output_dir, "page_1.png");
    write_image_file(whole, img);
    result.pages = {whole};
    result.split_ratio = 1.0;
  }
  return result;
}

}  // namespace ee
