#include "fuzz/targets.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "figure_generator/exam_document.h"
#include "fuzz/seeds.h"
#include "pdf_splitter/image_loaders.h"
#include "pdf_splitter/page_probes.h"
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/vector_meta.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace ee::fuzz {
namespace {

// Runs one read; a refusal by exception is the reader's failure path.
template <class F>
bool attempt(F f) {
  try {
    f();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool fuzz_pdf(const Bytes& data, const std::string& scratch_path) {
  write_file_bytes(scratch_path, data);
  bool ok = true;
  try {
    PdfDocument doc = PdfDocument::open(scratch_path);
    const int count = doc.page_count();
    for (int i = 0; i < std::min(count, 3); ++i) {
      ok &= attempt([&] {
        const PdfPage page = doc.page(i);
        const double w = page.width(), h = page.height();
        ok &= attempt([&] {
          const auto drawings = page.drawings();
          cluster_drawings_to_diagram_bboxes(drawings, w, h, {.column_x1 = w / 2});
        });
        ok &= attempt([&] { detect_pdf_type(page); });
        ok &= attempt([&] { page.plain_text(); });
        ok &= attempt([&] { page.words(); });
        ok &= attempt([&] { extract_page_font_styles(page); });
        ok &= attempt([&] { page.image_placements(); });
        // A small rendering: the reads above are the point, not the pixels.
        const double longest = std::max(w, h);
        const double scale = std::isfinite(longest) && longest > 1 ? std::min(1.0, 120.0 / longest) : 1.0;
        ok &= attempt([&] { page.render_page(scale); });
        ok &= attempt([&] { page.render_region(PdfRect(w / 4, h / 4, w / 2, h / 2), 2 * scale); });
      });
    }
    doc.close();
  } catch (...) {
    ok = false;
  }
  return ok;
}

bool fuzz_image(const Bytes& data, std::string* refusal) {
  // BMP, GIF and JPEG 2000 as the engine decodes them.
  install_mupdf_image_loaders();
  try {
    const RgbImage img = decode_image_bytes(data);
    if (img.type() != CV_8UC3 || img.empty()) {  // every decode is 8-bit RGB
      std::fprintf(stderr, "image decoded to type %d, %d x %d\n", img.type(), img.cols, img.rows);
      std::abort();
    }
    return true;
  } catch (const EngineError& e) {
    if (refusal) *refusal = e.what();
    return false;
  } catch (const std::exception& e) {
    // A library's own exception (an allocation failure, an OpenCV error)
    // escaping the decoder is a fault: the engine reports EngineError only.
    std::fprintf(stderr, "image decoder threw a non-engine exception: %s\n", e.what());
    std::abort();
  }
}

bool fuzz_vector_meta(const Bytes& data) {
  const std::string text = to_string(data);
  // crop's reading: the one record it snaps to.
  const bool found = attempt([&] {
    find_vector_meta_record(text, std::string(kMetaImagePath), kMetaPageSize | kMetaVectorBboxes);
  });
  VectorMeta meta;
  if (!attempt([&] { meta = parse_vector_meta(text); })) return found;
  // Whatever reads writes back as a file that reads back the same.
  const std::string written = vector_meta_text(meta);
  VectorMeta again;
  if (!attempt([&] { again = parse_vector_meta(written); }) || vector_meta_text(again) != written) {
    std::fprintf(stderr, "vector_meta.json read back differs from what was written\n");
    std::abort();
  }
  return found;
}

bool fuzz_exam_document(const Bytes& data) {
  Json doc;
  if (!attempt([&] { doc = parse_exam_document(to_string(data)); })) return false;
  // What the figure pass writes back must read back as the same document.
  const std::string text = format_exam_document(doc);
  Json again;
  if (!attempt([&] { again = parse_exam_document(text); }) || again != doc) {
    std::fprintf(stderr, "exam document changed by a rewrite:\n%s\n", text.c_str());
    std::abort();
  }
  return true;
}

}  // namespace ee::fuzz
