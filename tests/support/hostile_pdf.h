#pragma once
// PDFs written byte by byte, for the cases MuPDF's writing API will not make:
// damaged page trees, impossible page counts, and a decompression bomb.
#include <string>
#include <vector>

namespace ee::test {

// A PDF file of these objects (numbered from 1, each the text between
// "N 0 obj" and "endobj"), with a cross-reference table and a trailer whose
// /Root is object `root`.
std::string raw_pdf(const std::vector<std::string>& objects, int root = 1);

// One 500 x 500 pt page showing a `side` x `side` image of indexed colour
// over a DeviceN space of `colorants` components, its samples zeros deflated
// twice: a file of a few kilobytes whose image expands to side x side x
// colorants bytes when the page is drawn (indexed images are decoded whole,
// at any scale). 10100 and 16 make about 1.6 GB from under 2 KB.
std::string decompression_bomb_pdf(int side = 10100, int colorants = 16);

}  // namespace ee::test
