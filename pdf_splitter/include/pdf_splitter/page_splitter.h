#pragma once
// The page splitter: page (or column) images of a PDF plus vector_meta.json,
// which records each image's place in the PDF, its column range, the diagram
// boxes of that column and the words set in italic and upright type
// (pdf_splitter/vector_meta.h).
#include <string>
#include <vector>

namespace ee {

// The rendering resolution of a split when none is asked for (split's --dpi
// too). An A4 page stays below the 2500-pixel cap of the longer side.
inline constexpr int kDefaultSplitDpi = 150;

struct PdfSplitOptions {
  // Two-column images only when this is exactly 2.
  long long source_columns = 1;
  int dpi = kDefaultSplitDpi;
  // "publisher": every page digital; "scanned": every page a scan, straightened
  // and without vector facts; anything else: each page classified by
  // detect_pdf_type, nothing straightened.
  std::string engine_mode = "publisher";
  // Worker threads rendering, probing and encoding pages at once (capped at
  // kMaxWorkerThreads); 0 takes worker_thread_count(). The files, the
  // metadata and the failure are the same for every count.
  int threads = 0;
};

// Writes "page_{N}.png" or "page_{N}_left.png" + "page_{N}_right.png" per page
// into output_dir (created first), then vector_meta.json, and returns the
// image paths in order (output_dir as given joined with the file name).
// Throws EngineError on any failure but that of straightening; images written
// before a failure stay, and an earlier vector_meta.json is left untouched.
std::vector<std::string> split_pdf_to_images(const std::string& pdf_path, const std::string& output_dir,
                                             const PdfSplitOptions& opts = {});

}  // namespace ee
