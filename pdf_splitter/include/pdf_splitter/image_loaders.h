#pragma once
// BMP, GIF and JPEG 2000 files decoded by MuPDF's image loaders, behind the
// page model's MuPDF context and error translation. common's image decoding
// reaches them through the loader a program installs at start (common does not
// link MuPDF).
#include "common/image.h"

#include <cstddef>
#include <cstdint>

namespace ee {

// Decodes a whole BMP, GIF or JPEG 2000 file into an 8-bit RgbImage (alpha
// dropped: a GIF's transparent pixels take the colour its table gives the
// transparent index). Throws ImageTooLarge for a declared size over
// kMaxImagePixels (checked before MuPDF allocates anything), EngineError for
// anything else it cannot decode.
RgbImage decode_image_with_mupdf(const std::uint8_t* data, std::size_t size);

// Makes decode_image_bytes and decode_image_file decode those formats with
// the above. Programs call it once at start; calling it again is harmless.
void install_mupdf_image_loaders();

}  // namespace ee
