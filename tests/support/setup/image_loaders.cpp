// Compiled into every test executable: the image decoders a test meets are
// the engine's, BMP, GIF and JPEG 2000 included (the engine installs MuPDF's
// loaders at start; so does this, before any test runs).
#include "pdf_splitter/image_loaders.h"

namespace {

const bool installed = [] {
  ee::install_mupdf_image_loaders();
  return true;
}();

}  // namespace
