#include "cut/cuts.h"

#include "common/files.h"
#include "common/image_io.h"

namespace ee {

CutImage cut_adopted_picture(const FigureRequest& r) {
  // Read whole, then replace the output in one step: copying a file onto
  // itself (a figure that already names its own output) leaves it intact.
  const std::vector<std::uint8_t> bytes = read_file_bytes(r.picture, kImageFileLimit);
  atomic_write_file(r.out_file, bytes);
  return CutImage{.pixels = decode_image_bytes(bytes), .png_bytes = bytes.size()};
}

}  // namespace ee
