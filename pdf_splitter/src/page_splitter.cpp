// The page splitter: renders each page, cuts two-column pages at the gutter
// and writes vector_meta.json beside the images.
#include "pdf_splitter/page_splitter.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "pdf_splitter/column_split.h"
#include "pdf_splitter/page_probes.h"
#include "pdf_splitter/pdf_page.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ee {
namespace {

const char* const kDigital = "digital_vector";
const char* const kScanned = "scanned";

std::string page_kind(const std::string& engine_mode, const PdfPage& page) {
  if (engine_mode == "publisher") return kDigital;
  if (engine_mode == "scanned") return kScanned;
  return detect_pdf_type(page);
}

// Vector facts of one page, read once and shared by both column records.
struct PageFacts {
  std::vector<Drawing> drawings;
  std::vector<TextBlock> blocks;
};

PageFacts read_page_facts(const PdfPage& page) {
  PageFacts f;
  f.drawings = page.drawings();  // a failure here ends the splitter
  try {
    f.blocks = page.text_blocks();
  } catch (...) {
    // The style lists are informative only; they stay empty.
  }
  return f;
}

Json boxes_json(const std::vector<PdfRect>& boxes) {
  Json arr = Json::array();
  for (const PdfRect& b : boxes) arr.push_back(Json::array({b.x0, b.y0, b.x1, b.y1}));
  return arr;
}

Json words_json(const std::vector<std::string>& words) {
  Json arr = Json::array();
  for (const auto& w : words) arr.push_back(w);
  return arr;
}

struct ColumnRange {
  double x0_pt, x1_pt;
};

// One image record, members in the order readers of vector_meta.json expect.
Json image_record(const std::string& kind, int page_idx, double pw, double ph, const std::string& pdf_path,
                  const PageFacts* facts, ColumnRange range, double split_ratio, bool is_column_split) {
  Json boxes = Json::array();
  Json styles = Json::object();
  if (facts) {
    boxes = boxes_json(cluster_drawings_to_diagram_bboxes(
        facts->drawings, pw, ph, {.column_x0 = range.x0_pt, .column_x1 = range.x1_pt}));
    const FontStyles fs = extract_font_styles_from_blocks(facts->blocks, pw, {.x0 = range.x0_pt, .x1 = range.x1_pt});
    styles["italic_words"] = words_json(fs.italic_words);
    styles["upright_words"] = words_json(fs.upright_words);
  }
  Json r = Json::object();
  r["pdf_type"] = kind;
  r["page_idx"] = page_idx;
  r["page_w_pt"] = pw;
  r["page_h_pt"] = ph;
  r["vector_bboxes_pt"] = std::move(boxes);
  r["pdf_path"] = pdf_path;
  r["column_x0_pt"] = range.x0_pt;
  r["column_x1_pt"] = range.x1_pt;
  r["split_ratio"] = split_ratio;
  r["is_column_split"] = is_column_split;
  r["font_styles"] = std::move(styles);
  return r;
}

// Writes the whole-page file: the rendering as MuPDF encodes it, or a
// straightened page with the requested resolution and the strongest
// compression. A straightened page is written all at once so that a failed
// write leaves the rendering's file in place; it then returns false and the
// caller goes on with the rendering.
bool write_straightened_page(const cv::Mat& straight, const std::string& page_file, int dpi) {
  try {
    const auto png = encode_png(straight, {.dpi = static_cast<double>(dpi), .smallest = true});
    atomic_write_file(page_file, png);
    return true;
  } catch (...) {
    return false;
  }
}

bool png_can_record(int dpi) {
  try {
    encode_png(cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(255)), {.dpi = static_cast<double>(dpi)});
    return true;
  } catch (...) {
    return false;
  }
}

void remove_file(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(fs_path(path), ec);
  if (ec) throw EngineError("Cannot delete " + path + ": " + ec.message());
}

}  // namespace

std::string vector_meta_text(const Json& meta) { return to_pretty_json(meta, platform_newline()); }

std::vector<std::string> split_pdf_to_images(const std::string& pdf_path, const std::string& output_dir,
                                             const PdfSplitOptions& opts) {
  // An empty name would scatter the images into whatever folder the engine
  // was started in.
  if (output_dir.empty()) throw EngineError("The output directory is empty");
  // Created before the PDF is opened, so it exists even when that fails.
  make_dirs(output_dir);
  if (opts.dpi <= 0)
    throw EngineError("The resolution must be a positive number of dots per inch, not " + std::to_string(opts.dpi));
  PdfDocument doc = PdfDocument::open(pdf_path);
  const bool two_columns = opts.source_columns == 2;
  const bool straighten = opts.engine_mode == "scanned";

  std::vector<std::string> pages;
  Json meta = Json::object();
  const int count = doc.page_count();
  for (int i = 0; i < count; ++i) {
    // Only one page's pixels are held at a time.
    const PdfPage page = doc.page(i);
    const std::string kind = page_kind(opts.engine_mode, page);
    const double pw = page.width(), ph = page.height();

    const double scale = std::min(opts.dpi / 72.0, 2500.0 / std::max(1.0, std::max(pw, ph)));
    const std::string n = std::to_string(i + 1);
    const std::string whole = path_join(output_dir, "page_" + n + ".png");
    PdfPixmap pix = page.render_page(scale);
    const int width_px = pix.width;
    // The page image is kept in memory: the file written from it holds the
    // same pixels, so it is never read back.
    cv::Mat page_img = straighten ? straighten_scanned_page(pix.image) : pix.image;
    // Column images are cut from the page as it is on disk. In two-column
    // mode that file is not rewritten, so a straightened page that could not
    // have replaced the rendering (its resolution fits no PNG) is not used.
    if (two_columns && !same_image(page_img, pix.image) && !png_can_record(opts.dpi)) page_img = pix.image;
    const bool straightened = !same_image(page_img, pix.image);

    // Vector facts are read after the page's images are on disk.
    PageFacts facts;
    const bool digital = kind == kDigital;
    const PageFacts* facts_ptr = digital ? &facts : nullptr;

    if (two_columns) {
      // The whole-page file would be deleted as soon as both halves exist, so
      // it is written only when this page fails part-way, leaving the
      // directory as a failed run is expected to leave it.
      SplitGeometry g;
      const std::string left = path_join(output_dir, "page_" + n + "_left.png");
      const std::string right = path_join(output_dir, "page_" + n + "_right.png");
      try {
        g = compute_split_geometry(width_px, detect_column_split_x(page_img));
        write_image_file(left, left_column_view(page_img, g));
        write_image_file(right, right_column_view(page_img, g));
        remove_file(whole);  // a file of that name from an earlier run
      } catch (...) {
        try {
          save_pixmap_png(pix, whole);
          if (straightened) write_straightened_page(page_img, whole, opts.dpi);
        } catch (...) {
        }
        throw;
      }
      pages.push_back(left);
      pages.push_back(right);
      if (digital) facts = read_page_facts(page);

      // Pixels to points: divided by the image width, then times the page width.
      const double left_end_pt = static_cast<double>(g.left_crop_x1) / width_px * pw;
      const double right_start_pt = static_cast<double>(g.right_crop_x0) / width_px * pw;
      meta[left] = image_record(kind, i, pw, ph, pdf_path, facts_ptr, {0.0, left_end_pt}, g.split_ratio, true);
      meta[right] = image_record(kind, i, pw, ph, pdf_path, facts_ptr, {right_start_pt, pw}, g.split_ratio, true);
    } else {
      save_pixmap_png(pix, whole);
      if (straightened) write_straightened_page(page_img, whole, opts.dpi);
      pages.push_back(whole);
      if (digital) facts = read_page_facts(page);
      meta[whole] = image_record(kind, i, pw, ph, pdf_path, facts_ptr, {0.0, pw}, 1.0, false);
    }
  }

  // Written only after the last page, so a failed run leaves an earlier file as it was.
  atomic_write_file(path_join(output_dir, "vector_meta.json"), vector_meta_text(meta));
  doc.close();
  return pages;
}

}  // namespace ee
