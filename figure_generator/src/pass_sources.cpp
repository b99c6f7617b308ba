/*
 * Works out which PDF, page, column range and box a crop needs from the JSON of a question, then
 * cuts that region into a PNG file. A caller first looks up a reference block, hands it to the PDF
 * choice, opens the chosen file and checks the page index, and then passes the column range and
 * box numbers to the crop. Values of the wrong kind raise EngineError instead of being skipped.
 * The functions at the end turn pixel sizes into print sizes in millimetres.
 */
#include "pass_sources.h"

#include "common/errors.h"
#include "common/files.h"
#include "figure_generator/exam_document.h"
#include "figure_generator/pass_print_sizes.h"
#include "common/numeric.h"
#include "pdf_splitter/region_crop.h"
#include "pdf_splitter/text_snap.h"
#include "visual_tracer/autocrop.h"

#include <algorithm>
#include <cstring>

namespace ee {

const Json* set_reference_block(const Json& obj, const std::string& where) {
  const Json* block = member(obj, "_vector_crop");
  // Tested before the type check, so an unset value of any type counts as no block and only a set
  // one can raise the error.
  if (!is_set(block)) return nullptr;
  if (!block->is_object()) throw EngineError("_vector_crop of " + where + " is not an object");
  return block;
}

long long source_page_index(const Json& question) {
  const Json* sp = member(question, "_sourcePage");
  return is_set(sp) ? to_integer(*sp, "_sourcePage") : 0;
}

long long block_page_index(const Json& block, const Json& question) {
  const Json* page_idx = member(block, "page_idx");
  // A null page_idx falls through to page_num, but a negative one is returned unchanged. With no
  // page_idx, a page_num of 5 gives index 4, and 0 or -3 gives 0.
  if (page_idx && !page_idx->is_null()) return to_integer(*page_idx, "page_idx");
  const Json* page_num = member(block, "page_num");
  if (page_num && !page_num->is_null()) {
    const long long n = to_integer(*page_num, "page_num");
    return n > 0 ? n - 1 : 0;
  }
  return source_page_index(question);
}

std::optional<CropPdf> choose_crop_pdf(const Json* block, const Json& question, const Json& doc,
                                       bool raise_negative) {
  // A block without a usable pdf_path is passed over whole: its page_idx and page_num are ignored
  // too, and the later choices use the question's own page.
  if (block && is_usable_path(member(*block, "pdf_path"))) {
    long long page = block_page_index(*block, question);
    if (raise_negative) page = std::max(0LL, page);
    return CropPdf{text_form((*block)["pdf_path"]), page};
  }
  const Json* page_image = member(question, "page_image_path");
  if (is_set(page_image) && ends_with_pdf(page_image)) {
    return CropPdf{text_form(*page_image), source_page_index(question)};
  }
  const Json* doc_pdf = member(doc, "pdf_path");
  if (is_usable_path(doc_pdf)) return CropPdf{text_form(*doc_pdf), source_page_index(question)};
  return std::nullopt;
}

ColumnRange block_column_range(const Json* block, const PdfPage& page) {
  ColumnRange r{0.0, page.width()};
  if (!block) return r;
  if (const Json* x0 = member(*block, "column_x0_pt")) r.x0 = number_value(*x0, "column_x0_pt");
  if (const Json* x1 = member(*block, "column_x1_pt")) r.x1 = number_value(*x1, "column_x1_pt");
  return r;
}

std::vector<double> box_numbers(const Json& box) {
  if (!box.is_array()) throw EngineError("box_2d is not a list of numbers: " + text_form(box));
  std::vector<double> v;
  v.reserve(box.size());
  for (const Json& x : box) v.push_back(number_value(x, "box_2d value"));
  return v;
}

namespace {

// Width and height a PNG's header states.
std::optional<cv::Size> png_header_size(const std::vector<std::uint8_t>& png) {
  static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The 24 bytes cover the signature (8), chunk length (4), chunk type (4), width (4) and height
  // (4), which keeps the reads at offsets 16 and 20 in bounds.
  if (png.size() < 24 || std::memcmp(png.data(), kSig, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  auto be32 = [&](std::size_t at) {
    // PNG integers are big-endian: 00 00 02 58 reads as 2 * 256 + 88 = 600. Widening before the
    // shift keeps a high first byte out of the sign bit of an int.
    return (std::uint32_t(png[at]) << 24) | (std::uint32_t(png[at + 1]) << 16) | (std::uint32_t(png[at + 2]) << 8) |
           std::uint32_t(png[at + 3]);
  };
  return cv::Size(static_cast<int>(be32(16)), static_cast<int>(be32(20)));
}

}  // namespace

WrittenCrop crop_pdf_region_to_file(PdfDocument& doc, int page_idx, const std::vector<double>& box,
                                    const ColumnRange& columns, bool is_unified, double padding_pt,
                                    const std::string& out_path) {
  const PdfPage page = doc.page(page_idx);
  const PdfRect snapped = snap_box2d_to_text_boundaries(page, box, columns.x0, columns.x1, is_unified);
  // The crop's trim result is kept: when the PNG states its size, the file
  // holds exactly those pixels and a caller need not decode it again.
  std::optional<RgbImage> trimmed;
  RegionCropOptions opts{.dpi = 600, .padding_pt = padding_pt};
  // Runs inside crop_diagram_high_res and writes to the local through a reference, so trimmed must
  // outlive that call.
  opts.trim = [&trimmed](const RgbImage& img) {
    RgbImage t = snug_diagram_autocrop(img, {.bg_thresh = 250, .padding_px = 6});
    trimmed = t;
    return t;
  };
  WrittenCrop out;
  out.png = crop_diagram_high_res(doc, page_idx, {snapped.x0, snapped.y0, snapped.x1, snapped.y1}, opts);
  doc.close();
  write_file_bytes(out_path, out.png);
  const std::optional<cv::Size> stated = png_header_size(out.png);
  // On a size mismatch the pixels stay empty, and a caller that needs them has to decode the PNG.
  if (trimmed && stated && *stated == trimmed->size()) out.pixels = *trimmed;
  return out;
}

}  // namespace ee

namespace ee {

PrintSize table_print_size_mm(int width_px, int height_px) {
  const double aspect = static_cast<double>(width_px) / std::max(1, height_px);
  // The width is fixed and the height follows the aspect: 1200x600 pixels gives 72.0 x 36.0 mm.
  return {72.0, round_half_even(72.0 / aspect, 1)};
}

PrintSize option_print_size_mm(int width_px, int height_px) {
  const double aspect = static_cast<double>(width_px) / std::max(1, height_px);
  // The 0.2 floor caps the height at 170 mm: 100x1000 pixels has aspect 0.1, which is raised to
  // 0.2, while 400x200 gives 17.0 mm.
  return {34.0, round_half_even(34.0 / std::max(0.2, aspect), 1)};
}

PrintSize number_line_print_size_mm() { return {34.0, 9.5}; }

}  // namespace ee
