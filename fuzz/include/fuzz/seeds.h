#pragma once
// Small seed files for the fuzz run, built in code so that the run needs no
// files beside the sources.
#include "fuzz/mutator.h"

#include <string>
#include <vector>

namespace ee::fuzz {

// A two-page PDF written byte by byte: filled and stroked paths, a long rule,
// a column divider, Latin text in a standard font, a raw RGB image and a form
// XObject, with a correct cross-reference table.
Bytes seed_pdf();
// A 64 x 48 page-like picture (white with dark blocks) as PNG, JPEG and BMP.
Bytes seed_png();
Bytes seed_jpeg();
Bytes seed_bmp();

// An image seed of the fuzz run, with the name its file is written under.
struct ImageSeed {
  const char* file_name;
  SeedKind kind;
  Bytes bytes;
};
// The same picture in every layout the engine's decoders take apart on
// their own paths: PNG, JPEG, BMP; TIFF as the engine writes it (LZW, RGB)
// and as an uncompressed 4-bit palette image (libtiff's RGBA reader); WebP
// lossless, lossy and extended (a VP8X canvas around the lossless image); a
// GIF with a transparent colour; binary PPM, 16-bit PGM, PBM, PAM with alpha
// and a plain (ASCII) PPM with a comment.
std::vector<ImageSeed> image_seeds();
// vector_meta.json as split writes it, with one record under kMetaImagePath.
inline constexpr const char* kMetaImagePath = "out/page_1_left.png";
std::string seed_vector_meta();
// An exam document with one question holding a figure, a table and options.
std::string seed_exam_document();

}  // namespace ee::fuzz
