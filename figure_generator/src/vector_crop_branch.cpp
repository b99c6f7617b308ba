// Branch 1 of the source cascade: the figure cut from the source PDF itself at
// 600 DPI, its rough box first snapped to the drawing and walled off from the
// question text.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/figure_steps.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/region_crop.h"
#include "pdf_splitter/text_snap.h"
#include "visual_tracer/autocrop.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace ee {
namespace {

constexpr int kCropDpi = 600;
constexpr AutocropOptions kTrim{.bg_thresh = 250, .padding_px = 6};

// 0-based page of the block: page_idx, else page_num - 1, else the question's
// _sourcePage; clamped to the document.
// Integer conversion for a page index. A number beyond 64 bits is still a
// page index: it is clamped to the document like any other.
long long page_index_value(const Json& v, const std::string& what) {
  try {
    return to_integer(v, what);
  } catch (const EngineError&) {
    if (!is_number(v)) throw;
    return number_value(v, what) < 0 ? LLONG_MIN : LLONG_MAX;
  }
}

int vector_crop_page_index(const Json& block, const Json& question, int page_count) {
  long long idx = 0;
  const Json* page_idx = member(block, "page_idx");
  const Json* page_num = member(block, "page_num");
  if (page_idx && !page_idx->is_null()) {
    idx = page_index_value(*page_idx, "page_idx");
  } else if (page_num && !page_num->is_null()) {
    const long long num = page_index_value(*page_num, "page_num");
    idx = num > 0 ? num - 1 : 0;
  } else if (const Json* sp = member(question, "_sourcePage"); is_set(sp)) {
    idx = page_index_value(*sp, "_sourcePage");
  }
  idx = std::min<long long>(idx, page_count - 1);
  return static_cast<int>(std::max(0LL, idx));
}

std::vector<double> box_values(const Json& box) {
  if (!box.is_array()) throw EngineError("box_2d is not a list of numbers");
  std::vector<double> v;
  for (const Json& x : box) v.push_back(number_value(x, "box_2d value"));
  return v;
}

// Width and height stated in a PNG's header, when the bytes are a PNG.
std::optional<cv::Size> png_header_size(const std::vector<std::uint8_t>& png) {
  static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || std::memcmp(png.data(), kSig, 8) != 0 ||
      std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(png[at]) << 24) | (std::uint32_t(png[at + 1]) << 16) |
           (std::uint32_t(png[at + 2]) << 8) | std::uint32_t(png[at + 3]);
  };
  return cv::Size(static_cast<int>(be32(16)), static_cast<int>(be32(20)));
}

}  // namespace

void run_vector_crop_branch(FigureContext& ctx) {
  try {
    const Json& block = ctx.figure["_vector_crop"];
    PdfDocument doc = PdfDocument::open(text_form(block["pdf_path"]));
    const int page_idx = vector_crop_page_index(block, ctx.question, doc.page_count());
    const PdfPage page = doc.page(page_idx);

    const Json* cx0 = member(block, "column_x0_pt");
    const Json* cx1 = member(block, "column_x1_pt");
    const double col_x0 = cx0 ? number_value(*cx0, "column_x0_pt") : 0.0;
    const double col_x1 = cx1 ? number_value(*cx1, "column_x1_pt") : page.width();
    const bool is_unified =
        is_set(ctx.figure, "is_unified_table_figure") || is_set(block, "is_unified_table_figure");

    const PdfRect snapped = snap_box2d_to_text_boundaries(
        page, box_values(ctx.figure["box_2d"]), col_x0, col_x1, is_unified);

    // The crop trims its render before encoding it; keeping those pixels
    // spares decoding the PNG again for the second trim below.
    std::optional<RgbImage> cropped;
    RegionCropOptions crop_opts{.dpi = kCropDpi, .padding_pt = 0.0};
    crop_opts.trim = [&cropped](const RgbImage& img) {
      RgbImage t = snug_diagram_autocrop(img, kTrim);
      cropped = t;
      return t;
    };
    const std::vector<std::uint8_t> png =
        crop_diagram_high_res(doc, page_idx, {snapped.x0, snapped.y0, snapped.x1, snapped.y1},
                              crop_opts);
    doc.close();
    write_file_bytes(ctx.out_file, png);

    // The pixels the file holds. The kept trim result is exactly what was
    // encoded when its size is the one the PNG states (had the encoding failed,
    // the untrimmed render of that same size would carry the same pixels).
    const std::optional<cv::Size> stated = png_header_size(png);
    RgbImage pixels;
    bool encoded_here = false;  // the file's bytes are encode_png(pixels, 600 dpi, smallest)
    if (cropped && stated && *stated == cropped->size()) {
      pixels = *cropped;
      encoded_here = true;
    }

    // Trim again; a failure leaves the file as written above, without a word.
    try {
      if (pixels.empty()) pixels = decode_image_bytes(png);
      const RgbImage again = snug_diagram_autocrop(pixels, kTrim);
      // An unchanged image would be encoded to the very bytes already on disk.
      if (!(encoded_here && again.size() == pixels.size())) {
        write_image_file(ctx.out_file, again, {.dpi = double(kCropDpi), .smallest = true});
      }
      pixels = again;
    } catch (const std::exception&) {
      pixels = RgbImage();
    }

    ctx.figure["image_path"] = absolute_path(ctx.out_file);
    if (pixels.empty()) pixels = decode_image_file(ctx.out_file);
    const double aspect = static_cast<double>(pixels.cols) / std::max(1, pixels.rows);
    const PrintSize size = print_size_mm(pixels.cols, pixels.rows, is_unified || aspect >= 1.5);
    record_print_size(ctx.figure, size);
    print_pass_line("  Q" + ctx.q_num + ": 600 DPI PDF vector crop (" +
                    std::to_string(png.size() / 1024) + "KB, " + format_double(size.width_mm) +
                    "x" + format_double(size.height_mm) + "mm)");
  } catch (const std::exception& e) {
    print_pass_line("Warning: Vector crop failed for Q" + ctx.q_num + ": " + e.what());
  }
}

}  // namespace ee
