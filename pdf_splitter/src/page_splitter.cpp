// The page splitter: renders each page, cuts two-column pages at the gutter
// and writes vector_meta.json beside the images.
#include "pdf_splitter/page_splitter.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "common/line_sink.h"
#include "common/ordered_work.h"
#include "common/threads.h"
#include "page_pipeline.h"
#include "pdf_splitter/column_split.h"
#include "pdf_splitter/page_probes.h"
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/vector_meta.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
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

struct ColumnRange {
  double x0_pt, x1_pt;
};

// One image record; the diagram boxes and style lists are those of the
// image's column range.
VectorMetaRecord image_record(const std::string& kind, int page_idx, double pw, double ph,
                              const std::string& pdf_path, const PageFacts* facts, ColumnRange range,
                              double split_ratio, bool is_column_split) {
  VectorMetaRecord r;
  r.pdf_type = kind;
  r.page_idx = page_idx;
  r.page_w_pt = pw;
  r.page_h_pt = ph;
  if (facts) {
    r.vector_bboxes_pt = cluster_drawings_to_diagram_bboxes(facts->drawings, facts->blocks, pw, ph,
                                                            {.column_x0 = range.x0_pt, .column_x1 = range.x1_pt});
    r.font_styles = extract_font_styles_from_blocks(facts->blocks, pw, {.x0 = range.x0_pt, .x1 = range.x1_pt});
  }
  r.pdf_path = pdf_path;
  r.column_x0_pt = range.x0_pt;
  r.column_x1_pt = range.x1_pt;
  r.split_ratio = split_ratio;
  r.is_column_split = is_column_split;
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

// The straightened page's file content, or nothing when it cannot be encoded.
std::vector<std::uint8_t> encode_straightened_page(const cv::Mat& straight, int dpi) {
  try {
    return encode_png(straight, {.dpi = static_cast<double>(dpi), .smallest = true});
  } catch (...) {
    return {};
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

// Renderings running at once on worker threads are bounded: drawing a page
// with transparency groups takes several page-sized buffers with alpha besides
// the page itself (about 16 bytes a pixel at worst: 70 MB for an A3 page at
// 150 dpi), so eight at once would take over half a gigabyte; the rest of a
// page's work takes far less and runs unbounded.
constexpr double kRenderBudgetBytes = 224.0 * 1024 * 1024;
// What the workers' documents cache of decoded images, fonts and the like,
// all together: what one document caches by default.
constexpr std::size_t kSplitCacheBytes = std::size_t{256} << 20;
constexpr double kRenderBytesPerPixel = 16.0;

PdfPixmap render_page_gated(const PdfPage& page, double scale, MemoryGate* gate) {
  if (!gate) return page.render_page(scale);
  const double bytes = std::ceil(page.width() * scale + 1) * std::ceil(page.height() * scale + 1) * kRenderBytesPerPixel;
  gate->enter(bytes);
  try {
    PdfPixmap pix = page.render_page(scale);
    gate->leave(bytes);
    return pix;
  } catch (...) {
    gate->leave(bytes);
    throw;
  }
}

// Everything one page contributes, made without touching the output folder,
// so that pages can be prepared on several threads and still be written in
// page order, stopping at the first failing page as one thread would.
struct PreparedPage {
  int index = 0;
  // A failure before anything of the page is written (loading, classifying,
  // rendering).
  std::exception_ptr early_error;
  CapturedLines diagnostics;  // straightening log lines of this page
  std::string whole;        // "page_{N}.png"
  // The rendering and the page image (the straightened page, or the same
  // pixels as the rendering); kept for the whole-page file that a failed
  // page leaves behind in two-column mode.
  PdfPixmap pix;
  cv::Mat page_img;
  bool straightened = false;
  // Files in the order they are written. In two-column mode the left and the
  // right column image; in one-column mode the rendering's PNG and, for a
  // straightened page, the straightened PNG written over it (may be empty:
  // its encoding failed, the rendering stays).
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  std::vector<std::uint8_t> straightened_png;
  // Two-column mode: a failure while cutting or encoding the columns (after
  // the files listed before it are written), which leaves the whole page.
  std::exception_ptr column_error;
  // A failure after the images are written (reading the vector facts).
  std::exception_ptr late_error;
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, VectorMetaRecord>> records;
};

// Renders, straightens, cuts and encodes one page and reads its facts.
PreparedPage prepare_page(const PdfDocument& doc, int i, const std::string& pdf_path,
                          const std::string& output_dir, const PdfSplitOptions& opts, MemoryGate* gate = nullptr) {
  PreparedPage p;
  p.index = i;
  const bool two_columns = opts.source_columns == 2;
  const bool straighten = opts.engine_mode == "scanned";
  const std::string n = std::to_string(i + 1);
  p.whole = path_join(output_dir, "page_" + n + ".png");
  std::optional<PdfPage> page_holder;
  std::string kind;
  double pw = 0, ph = 0;
  int width_px = 0;
  // A digital page's vector facts are read before it is rendered: reading
  // them loads the page's fonts and resources into the document, where the
  // rendering then finds them, so less of its time is spent holding a place
  // at the render gate. A failure to read them is reported where it always
  // was, after the page's images.
  PageFacts facts;
  std::exception_ptr facts_error;
  try {
    page_holder.emplace(doc.page(i));
    const PdfPage& page = *page_holder;
    kind = page_kind(opts.engine_mode, page);
    pw = page.width(), ph = page.height();
    if (kind == kDigital) {
      try {
        facts = read_page_facts(page);
      } catch (...) {
        facts_error = std::current_exception();
      }
    }
    const double scale = std::min(opts.dpi / 72.0, 2500.0 / std::max(1.0, std::max(pw, ph)));
    p.pix = render_page_gated(page, scale, gate);
    width_px = p.pix.width;
    // The page image is kept in memory: the file written from it holds the
    // same pixels, so it is never read back.
    if (straighten) {
      LineCapture capture;
      p.page_img = straighten_scanned_page(p.pix.image);
      p.diagnostics = capture.take();
    } else {
      p.page_img = p.pix.image;
    }
    // Column images are cut from the page as it is on disk. In two-column
    // mode that file is not rewritten, so a straightened page that could not
    // have replaced the rendering (its resolution fits no PNG) is not used.
    if (two_columns && !same_image(p.page_img, p.pix.image) && !png_can_record(opts.dpi)) p.page_img = p.pix.image;
    p.straightened = !same_image(p.page_img, p.pix.image);
  } catch (...) {
    p.early_error = std::current_exception();
    return p;
  }
  const bool digital = kind == kDigital;
  const PageFacts* facts_ptr = digital ? &facts : nullptr;

  if (two_columns) {
    SplitGeometry g;
    const std::string left = path_join(output_dir, "page_" + n + "_left.png");
    const std::string right = path_join(output_dir, "page_" + n + "_right.png");
    try {
      g = compute_split_geometry(width_px, detect_column_split_x(p.page_img));
      p.files.emplace_back(left, encode_image(left_column_view(p.page_img, g), left));
      p.files.emplace_back(right, encode_image(right_column_view(p.page_img, g), right));
    } catch (...) {
      p.column_error = std::current_exception();
      return p;
    }
    try {
      p.paths = {left, right};
      if (facts_error) std::rethrow_exception(facts_error);
      // Pixels to points: divided by the image width, then times the page width.
      const double left_end_pt = static_cast<double>(g.left_crop_x1) / width_px * pw;
      const double right_start_pt = static_cast<double>(g.right_crop_x0) / width_px * pw;
      p.records.emplace_back(left, image_record(kind, i, pw, ph, pdf_path, facts_ptr, {0.0, left_end_pt},
                                                g.split_ratio, true));
      p.records.emplace_back(right, image_record(kind, i, pw, ph, pdf_path, facts_ptr, {right_start_pt, pw},
                                                 g.split_ratio, true));
    } catch (...) {
      p.late_error = std::current_exception();
    }
  } else {
    try {
      p.files.emplace_back(p.whole, pixmap_to_png(p.pix));
    } catch (...) {
      // Nothing of this page is written.
      p.early_error = std::current_exception();
      return p;
    }
    if (p.straightened) p.straightened_png = encode_straightened_page(p.page_img, opts.dpi);
    try {
      p.paths = {p.whole};
      if (facts_error) std::rethrow_exception(facts_error);
      p.records.emplace_back(p.whole, image_record(kind, i, pw, ph, pdf_path, facts_ptr, {0.0, pw}, 1.0, false));
    } catch (...) {
      p.late_error = std::current_exception();
    }
  }
  // Only the pixels a failed column write may still need are kept.
  if (!two_columns) p.page_img.release(), p.pix = PdfPixmap{};
  return p;
}

// Writes a prepared page into the output folder, adds its paths and records,
// and throws the page's failure, if any, at the point one thread would have
// met it.
void commit_page(PreparedPage& p, const PdfSplitOptions& opts, std::vector<std::string>& pages, VectorMeta& meta) {
  p.diagnostics.replay();
  if (p.early_error) std::rethrow_exception(p.early_error);
  if (opts.source_columns == 2) {
    // The whole-page file would be deleted as soon as both halves exist, so
    // it is written only when this page fails part-way, leaving the
    // directory as a failed run is expected to leave it.
    try {
      for (const auto& [path, bytes] : p.files) atomic_write_file(path, bytes);
      if (p.column_error) std::rethrow_exception(p.column_error);
      remove_file(p.whole);  // a file of that name from an earlier run
    } catch (...) {
      try {
        save_pixmap_png(p.pix, p.whole);
        if (p.straightened) write_straightened_page(p.page_img, p.whole, opts.dpi);
      } catch (...) {
      }
      throw;
    }
  } else {
    const auto& [path, bytes] = p.files.front();
    atomic_write_file(path, bytes);
    if (!p.straightened_png.empty()) {
      try {
        atomic_write_file(path, p.straightened_png);
      } catch (...) {
        // The rendering stays.
      }
    }
  }
  if (p.late_error) std::rethrow_exception(p.late_error);
  pages.insert(pages.end(), p.paths.begin(), p.paths.end());
  for (auto& [key, record] : p.records) meta.set(key, std::move(record));
}

// The workers for `count` pages when `threads` may run: as few as finish the
// pages in as many rounds as `threads` would. Each worker opens the document
// and meets its fonts and resources afresh, and takes fresh buffers for its
// first page, which a light page costs more than its drawing: ten pages on
// eight workers take two rounds, as they do on five.
int split_worker_count(int threads, int count) {
  if (threads <= 1 || count <= 1) return 1;
  const int rounds = (count + threads - 1) / threads;
  return (count + rounds - 1) / rounds;
}

// Prepares pages on `threads` workers, each with its own document, and
// commits them in page order on the calling thread.
void split_pages_in_parallel(const std::string& pdf_path, const std::string& output_dir,
                             const PdfSplitOptions& opts, int count, int threads,
                             std::vector<std::string>& pages, VectorMeta& meta) {
  // Each worker's document caches what it decodes within its share of the
  // cache one document would have.
  const std::size_t cache_bytes = kSplitCacheBytes / static_cast<std::size_t>(threads);
  MemoryGate gate(kRenderBudgetBytes);
  const std::function<std::function<PreparedPage(int)>()> make_preparer = [&] {
    auto doc = std::make_shared<std::optional<PdfDocument>>();
    std::exception_ptr open_error;
    try {
      doc->emplace(PdfDocument::open_for_worker(pdf_path, cache_bytes));
    } catch (...) {
      open_error = std::current_exception();
    }
    return std::function<PreparedPage(int)>([&, doc, open_error](int i) {
      PreparedPage p;
      if (*doc) {
        try {
          p = prepare_page(**doc, i, pdf_path, output_dir, opts, &gate);
        } catch (...) {
          p = PreparedPage{};
          p.index = i;
          p.early_error = std::current_exception();
        }
      } else {
        p.index = i;
        p.early_error = open_error;
      }
      return p;
    });
  };
  prepare_in_parallel_commit_in_order<PreparedPage>(
      count, threads, make_preparer, [&](PreparedPage& p) { commit_page(p, opts, pages, meta); });
}

}  // namespace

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

  std::vector<std::string> pages;
  VectorMeta meta;
  const int count = doc.page_count();
  const int threads = split_worker_count(
      opts.threads > 0 ? std::min(opts.threads, kMaxWorkerThreads) : worker_thread_count(), count);
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) {
      PreparedPage p = prepare_page(doc, i, pdf_path, output_dir, opts);
      commit_page(p, opts, pages, meta);
    }
  } else {
    split_pages_in_parallel(pdf_path, output_dir, opts, count, threads, pages, meta);
  }

  // Written only after the last page, so a failed run leaves an earlier file as it was.
  write_vector_meta_file(output_dir, meta);
  doc.close();
  return pages;
}

}  // namespace ee
