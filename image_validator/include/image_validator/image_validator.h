#pragma once
// The last gate of a raster diagram crop: refuses images that cannot be a
// usable figure (too small, absurdly elongated, blank, or flat grey) and
// reports what it measured on the others.
#include "common/errors.h"
#include "common/image.h"

#include <string>

namespace ee {

// A refused image; the message starts with a bracketed tag naming the test
// that failed ("[FAIL: TOO_SMALL] ...").
struct ImageIntegrityError : EngineError {
  using EngineError::EngineError;
};

struct IntegrityOptions {
  double min_ink_ratio = 0.003;  // share of ink pixels below which an image is blank
  int min_width = 20;
  int min_height = 15;
  int bg_thresh = 248;  // a pixel is ink when one of its channels is below this
};

struct IntegrityReport {
  std::string status = "PASSED";
  int width = 0;
  int height = 0;
  long long ink_pixels = 0;
  long long total_pixels = 0;
  double ink_ratio_pct = 0.0;  // rounded to 3 decimals
  double std_dev = 0.0;        // of all channel values, rounded to 2 decimals
  double aspect_ratio = 0.0;   // longer side over shorter side, rounded to 2 decimals
};

// The label that stands for an in-memory image in messages.
inline constexpr const char* kInMemoryImageLabel = "<in-memory image>";

// Checks the image file at `image_path`. Nothing there raises
// ImageIntegrityError ("[FAIL: FILE_NOT_FOUND] {path}"); a file that cannot be
// decoded raises the decoder's EngineError. Never writes anything.
IntegrityReport validate_image_physical_integrity(const std::string& image_path,
                                                  const IntegrityOptions& opts = {});

// Checks an image in memory: 3 channels are taken as R, G, B; 1 channel as
// grey; 4 channels as R, G, B plus alpha (dropped); 16-bit depths are scaled.
IntegrityReport validate_image_physical_integrity(const cv::Mat& image, const IntegrityOptions& opts = {});

}  // namespace ee
