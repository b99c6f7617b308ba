// review_sheet: one HTML page beside a rewritten exam document, so a person
// can check a whole exam's crops at a glance.
//
//   review_sheet <exam.json> [--engine-mode M] [--pass-log F] [--seconds S]
//
// For every question it shows each figure, table and option image at its
// print size (CSS millimetres), and beside it the page region it was cut
// from: a 100 dpi render of the source PDF page (or the page image) with the
// box drawn on it. For a PDF crop the red box is the one the figure pass cuts
// (box_2d snapped again with the snapper, from the same block and column
// range), the blue one the rough box_2d; for a raster crop the red box is
// box_2d on the page image. The engine mode (default "publisher") decides, as
// it does in the pass, whether a figure without its own PDF block is still cut
// from a PDF.
//
// With --pass-log (the standard output of the generate-figures run) each
// question also shows the pass's own lines, and a summary line is printed and
// put at the top of the page: the images the document records, how many
// figures went through each branch of the source cascade (counted from the
// progress lines), the warnings, and the time given by --seconds.
//
// Writes <name>_review.html and the region images in <name>_review/ next to
// the document; images are referenced by relative paths (file URLs where no
// relative path exists), so the page opens from disk. The last line on
// standard output is "Review sheet: <path>" (after the summary line, when
// there is one); exit status 0, or 1 with a
// message on standard error when the document cannot be read or the page
// cannot be written.
#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "common/json.h"
#include "figure_generator/exam_document.h"
#include "pdf_splitter/pdf_page.h"
#include "pdf_splitter/text_snap.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using ee::Json;

namespace {

// Resolution shared by the page render in PageCache::pdf_page and the point-to-pixel factor in
// write_region. Both must use this one constant, or the boxes drift off the page content.
constexpr int kRegionDpi = 100;
// Page images are shown at most this tall or wide (an A4 page at 100 dpi).
constexpr int kMaxPageImageSide = 1170;
// Page context kept around the drawn boxes in a region image, in pixels.
constexpr int kContextPx = 100;
// write_region also compares a box's colour with kCutColour to pick the line width, so the two
// colours must stay different.
const cv::Scalar kCutColour(220, 0, 0);     // RGB order
const cv::Scalar kRoughColour(0, 90, 255);

// Works in one pass over the input, so the "&" of an entity just added is not escaped again: "a<b"
// becomes "a&lt;b". Quotes are covered too, because the result also goes into attribute values.
// Bytes of multi-byte UTF-8 characters match no case and are copied through.
std::string html_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Rounds to one decimal, so 12.34 gives "12.3". snprintf stops at the buffer size, so a huge value
// is cut short instead of overrunning buf.
std::string fmt1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Percent-encodes every byte outside the unreserved set and '/'.
std::string url_encode_path(const std::string& generic) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes must be read as unsigned: with a signed char, a byte of 0x80 or more could be
  // negative, and `c >> 4` would index outside hex.
  for (unsigned char c : generic) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      // The high four bits come first, then the low four: a space, 0x20, becomes "%20".
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// In C++20 generic_u8string returns char8_t text, hence the cast back to plain char bytes. The
// generic form uses forward slashes on Windows as well, which is what a URL needs.
std::string generic_utf8(const fs::path& p) {
  const std::u8string u = p.generic_u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

// A reference to `target` from a page in `page_dir`: relative when the two
// share a root, else a file URL.
std::string href_for(const std::string& target, const fs::path& page_dir) {
  // The relative path is worked out on the text of the two paths alone, so both have to be
  // absolute and normalized. run prepares page_dir that way. From /a/b, the target /a/c/x.png
  // gives ../c/x.png.
  const fs::path abs = ee::fs_path(ee::absolute_path(target)).lexically_normal();
  const fs::path rel = abs.lexically_relative(page_dir);
  if (!rel.empty() && abs.root_name() == page_dir.root_name()) return url_encode_path(generic_utf8(rel));
  std::string g = generic_utf8(abs);
  if (!g.empty() && g[0] != '/') g = "/" + g;  // C:/... on Windows
  return "file://" + url_encode_path(g);
}

// Gives null both for a missing member and for one that is not an object, so a malformed block is
// treated like an absent one.
const Json* obj_member(const Json& obj, const char* key) {
  const Json* v = ee::member(obj, key);
  return v && v->is_object() ? v : nullptr;
}

// Accepts exactly four numbers and returns nullopt for anything else, a null pointer included. The
// order, as write_region reads it, is top, left, bottom, right in thousandths. The values are not
// checked against 0 to 1000 here.
std::optional<std::vector<double>> box_of(const Json* v) {
  if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
  std::vector<double> box;
  for (const auto& x : *v) {
    if (!ee::is_number(x)) return std::nullopt;
    box.push_back(ee::number_value(x, "box_2d"));
  }
  return box;
}

// Wraps the path in a Json value so that plain strings go through the same PDF test as members of
// the document.
bool ends_pdf(const std::string& path) {
  const Json v(path);
  return ee::ends_with_pdf(&v);
}

// A null object counts as the flag being off, so callers can pass a block that may not exist.
bool flag(const Json* obj, const char* key) { return obj && ee::is_set(*obj, key); }

// A null pointer gives an empty string, which callers treat as "no path".
std::string text_of(const Json* v) { return v ? ee::text_form(*v) : std::string(); }

// Page of a block: page_idx, else page_num - 1 (at least 0), else the
// question's _sourcePage.
long long block_page(const Json* block, const Json& q) {
  if (block) {
    const Json* pi = ee::member(*block, "page_idx");
    // A null page_idx counts as absent. The value is not limited here, so a negative one reaches
    // the callers: table_source raises it to 0, option_source rejects it, and for a figure
    // write_region moves it into range.
    if (pi && !pi->is_null()) return ee::to_integer(*pi, "page_idx");
    const Json* pn = ee::member(*block, "page_num");
    // page_num counts from 1: 3 becomes page 2, and 0 would become -1 but is raised to 0.
    if (pn && !pn->is_null()) return std::max(0LL, ee::to_integer(*pn, "page_num") - 1);
  }
  const Json* sp = ee::member(q, "_sourcePage");
  return ee::is_set(sp) ? ee::to_integer(*sp, "_sourcePage") : 0;
}

long long source_page(const Json& q) {
  const Json* sp = ee::member(q, "_sourcePage");
  return ee::is_set(sp) ? ee::to_integer(*sp, "_sourcePage") : 0;
}

// Opened PDFs and rendered pages, each made once per run.
class PageCache {
 public:
  // A std::map keeps its elements in place, so a returned reference stays valid while other
  // documents are added. The PDF is opened before the emplace, so a failed open throws without
  // leaving an entry behind, and a later call tries again.
  ee::PdfDocument& doc(const std::string& path) {
    auto it = docs_.find(path);
    if (it == docs_.end()) it = docs_.emplace(path, ee::PdfDocument::open(path)).first;
    return it->second;
  }
  // The page number is 0-based and must already be in range. The image returned is the cached one,
  // so a caller that draws on it has to clone it first.
  const ee::RgbImage& pdf_page(const std::string& path, int page) {
    auto key = std::make_pair(path, page);
    auto it = pages_.find(key);
    if (it == pages_.end())
      it = pages_.emplace(key, doc(path).page(page).render_page_dpi(kRegionDpi).image).first;
    return it->second;
  }
  // The page image scaled down to at most kMaxPageImageSide; `scale` is the
  // factor from the file's pixels to the returned ones.
  const ee::RgbImage& page_image(const std::string& path, double& scale) {
    auto it = images_.find(path);
    if (it == images_.end()) {
      ee::RgbImage img = ee::decode_image_file(path);
      // The min with 1.0 means an image is shrunk but not enlarged. A 2340 x 1000 image gets s =
      // 1170 / 2340 = 0.5 and is shown at 1170 x 500.
      double s = std::min(1.0, double(kMaxPageImageSide) / std::max(img.cols, img.rows));
      // Both names share the same pixels until a resize gives `shown` its own buffer. The max(1,
      // ...) in the resize matters for very thin images: at 5000 x 2 the factor is 0.234, and the
      // height would otherwise truncate to 0.
      ee::RgbImage shown = img;
      if (s < 1.0)
        cv::resize(img, shown, cv::Size(std::max(1, int(img.cols * s)), std::max(1, int(img.rows * s))),
                   0, 0, cv::INTER_AREA);
      it = images_.emplace(path, std::make_pair(shown, s)).first;
    }
    // Set on a cache hit as well, from the factor stored beside the image.
    scale = it->second.second;
    return it->second.first;
  }

 private:
  std::map<std::string, ee::PdfDocument> docs_;
  std::map<std::pair<std::string, int>, ee::RgbImage> pages_;
  std::map<std::string, std::pair<ee::RgbImage, double>> images_;
};

// Where an image was cut from, as far as the document tells.
struct Source {
  // kNone is the starting value and means write_item prints the note in place of a region. The
  // functions that find a source either set another kind or fill in the note.
  enum Kind { kNone, kPdf, kRaster } kind = kNone;
  std::string path;          // PDF or page image
  long long page = 0;        // PDF page, 0-based
  bool clamp_to_last = false;  // out-of-range pages: the last page (else page 0)
  std::vector<double> box;   // box_2d
  // Column range in PDF points. When one is empty, write_region uses the page edge on that side.
  std::optional<double> col_x0, col_x1;
  // Passed on to the snapper, which is then told to treat the box as a table joined with its
  // figure.
  bool unified = false;
  std::string note;          // why there is no region
};

// Fills everything a PDF region needs except clamp_to_last, which stays false unless the caller
// sets it. The block may be null, which leaves the column range empty.
void set_pdf(Source& s, const std::string& pdf, long long page, const Json* block,
             const std::vector<double>& box, bool unified) {
  s.kind = Source::kPdf;
  s.path = pdf;
  s.page = page;
  s.box = box;
  s.unified = unified;
  if (block) {
    // A column edge that is missing or not a number is skipped without an error, and the other
    // edge is still used.
    if (const Json* v = ee::member(*block, "column_x0_pt"); v && ee::is_number(*v))
      s.col_x0 = ee::number_value(*v, "column_x0_pt");
    if (const Json* v = ee::member(*block, "column_x1_pt"); v && ee::is_number(*v))
      s.col_x1 = ee::number_value(*v, "column_x1_pt");
  }
}

// Accepts a null block, so callers can test the result of a lookup directly.
bool usable_pdf(const Json* block) {
  return block && ee::is_usable_path(ee::member(*block, "pdf_path"));
}

// Tries the sources in a fixed order and stops at the first that fits: the figure's own PDF block,
// a restored picture, an adopted picture, then a page region. The order has to match the figure
// pass, or the sheet would show a region the image did not come from. Conversions can throw; run
// turns that into the item's note.
Source figure_source(const Json& doc, const Json& q, const Json& fig, const std::string& mode) {
  Source s;
  const auto box = box_of(ee::member(fig, "box_2d"));
  const Json* fvc = ee::is_set(fig, "_vector_crop") ? obj_member(fig, "_vector_crop") : nullptr;
  const std::string fig_type = ee::lower_text_form(ee::member(fig, "type"));
  const std::string desc = ee::lower_text_form(ee::member(fig, "description"));
  // This branch does not look at the mode. Once the figure has a usable block and a box_2d, a
  // malformed box ends the search with a note and does not fall through to the later sources.
  if (fvc && usable_pdf(fvc) && ee::is_set(fig, "box_2d")) {
    if (!box) {
      s.note = "box_2d is not four numbers";
      return s;
    }
    set_pdf(s, text_of(ee::member(*fvc, "pdf_path")), block_page(fvc, q), fvc, *box,
            flag(&fig, "is_unified_table_figure") || flag(fvc, "is_unified_table_figure"));
    // With 10 pages, a page index of 12 becomes 9 here. The other branches leave the flag false
    // and would show page 0.
    s.clamp_to_last = true;
    return s;
  }
  if (ee::is_usable_path(ee::member(fig, "restored_image_path"))) {
    s.note = "restored picture " + text_of(ee::member(fig, "restored_image_path"));
    return s;
  }
  // A path that names a PDF is not an adopted picture, so such a figure goes on to the page region
  // below.
  if (ee::is_usable_path(ee::member(fig, "path")) && !ee::ends_with_pdf(ee::member(fig, "path"))) {
    s.note = "adopted picture " + text_of(ee::member(fig, "path"));
    return s;
  }
  std::string src;
  // The figure's own source_image wins over the page image of its question.
  if (ee::is_set(fig, "source_image")) src = text_of(ee::member(fig, "source_image"));
  else if (ee::is_set(q, "page_image_path")) src = text_of(ee::member(q, "page_image_path"));
  const bool src_pdf = !src.empty() && ends_pdf(src);
  std::vector<double> b;
  // A PDF source without any box_2d stands for the whole page, written as 0, 0, 1000, 1000. A
  // box_2d that is set but malformed leaves b empty, and the size test below then gives the note.
  if (box) b = *box;
  else if (src_pdf && !ee::is_set(fig, "box_2d")) b = {0, 0, 1000, 1000};
  if (src.empty() || !ee::path_exists(src) || b.size() != 4) {
    s.note = "no page region (placeholder drawing, or a picture adopted as it was)";
    return s;
  }
  const Json* fpi = ee::member(fig, "page_idx");
  // A page_idx that is present but not set means page 0; only a missing one falls back to the
  // question's _sourcePage.
  const long long p = fpi ? (ee::is_set(fpi) ? ee::to_integer(*fpi, "page_idx") : 0) : source_page(q);
  // In this mode a PDF is preferred even when the source is a page image: first the block's PDF,
  // then the document's, then the source itself if it is a PDF. In other modes the whole page or
  // page image is used.
  if (mode == "publisher") {
    // The question's block is used only when the figure has no block object. A figure block
    // without a usable PDF still blocks it, and its column range is then applied to the PDF chosen
    // below.
    const Json* vm = fvc ? fvc : (ee::is_set(q, "_vector_crop") ? obj_member(q, "_vector_crop") : nullptr);
    // Any one of three signs makes the figure a table: its type, the _is_table_crop flag, or the
    // Korean word for table in the description. A table is then snapped as unified.
    const bool is_tbl = fig_type == "table" || flag(&fig, "_is_table_crop") ||
                        desc.find("표") != std::string::npos;
    const bool unified = flag(&fig, "is_unified_table_figure") ||
                         flag(vm, "is_unified_table_figure") || is_tbl;
    const Json* doc_pdf = ee::member(doc, "pdf_path");
    if (usable_pdf(vm)) {
      const Json* pi = ee::member(*vm, "page_idx");
      // Only page_idx counts on this path, with 0 as the default. page_num and _sourcePage, which
      // block_page would try, are not consulted.
      const long long page = pi && !pi->is_null() ? ee::to_integer(*pi, "page_idx") : 0;
      set_pdf(s, text_of(ee::member(*vm, "pdf_path")), page, vm, b, unified);
      return s;
    }
    if (ee::is_usable_path(doc_pdf)) {
      // The document-wide PDF path carries no page of its own, so the page comes from the figure
      // or its question (p).
      set_pdf(s, text_of(doc_pdf), p, vm, b, unified);
      return s;
    }
    if (src_pdf) {
      set_pdf(s, src, p, vm, b, unified);
      return s;
    }
  }
  if (src_pdf) {
    // The page is rendered whole and traced; the box is on that page's frame.
    s.kind = Source::kRaster;
    s.path = src;
    s.page = p;
    s.box = b;
    return s;
  }
  s.kind = Source::kRaster;
  s.path = src;
  s.box = b;
  return s;
}

// Needs a valid box before anything else, then looks for a PDF in the table's block, the page
// image path and the document, in that order. There is no raster fallback, and the snapper is told
// each time that the box is a table.
Source table_source(const Json& doc, const Json& q, const Json& table) {
  Source s;
  const auto box = box_of(ee::member(table, "box_2d"));
  if (!box) {
    s.note = "box_2d is not four numbers";
    return s;
  }
  const Json* vm = nullptr;
  // The first block that is set decides: the table's, the question's, then that of the question's
  // first figure. If the chosen one is not an object, vm is null and the others are not tried.
  if (ee::is_set(table, "_vector_crop")) vm = obj_member(table, "_vector_crop");
  else if (ee::is_set(q, "_vector_crop")) vm = obj_member(q, "_vector_crop");
  else if (const Json* figs = ee::member(q, "figures");
           figs && figs->is_array() && !figs->empty() && (*figs)[0].is_object() &&
           ee::is_set((*figs)[0], "_vector_crop"))
    vm = obj_member((*figs)[0], "_vector_crop");
  if (usable_pdf(vm)) {
    // A negative page becomes 0 here. One past the end is handled in write_region, which shows
    // page 0 because clamp_to_last is false.
    set_pdf(s, text_of(ee::member(*vm, "pdf_path")), std::max(0LL, block_page(vm, q)), vm, *box, true);
  } else if (ee::is_set(q, "page_image_path") && ee::ends_with_pdf(ee::member(q, "page_image_path"))) {
    // Without a block there is no column range, so the box is measured across the full page width.
    set_pdf(s, text_of(ee::member(q, "page_image_path")), source_page(q), nullptr, *box, true);
  } else if (ee::is_usable_path(ee::member(doc, "pdf_path"))) {
    set_pdf(s, text_of(ee::member(doc, "pdf_path")), source_page(q), nullptr, *box, true);
  } else {
    s.note = "no PDF to cut the table from";
  }
  return s;
}

// Takes the cache because the choice between PDF and page image depends on the number of pages in
// the PDF, so the file has to be opened already at this point.
Source option_source(PageCache& cache, const Json& doc, const Json& q, const Json& opt) {
  Source s;
  const Json* fig = obj_member(opt, "figure");
  // A number line is drawn from data and not cut from a page, so there is no region to show, even
  // if a box is present.
  if (fig && ee::lower_text_form(ee::member(*fig, "type")) == "number_line") {
    s.note = "drawn number line";
    return s;
  }
  std::optional<std::vector<double>> box;
  // The option's own box_2d hides the one on its figure. If it is set but malformed, the figure's
  // box is not tried.
  if (ee::is_set(opt, "box_2d")) box = box_of(ee::member(opt, "box_2d"));
  else if (fig) box = box_of(ee::member(*fig, "box_2d"));
  if (!box) {
    s.note = "no four-number box_2d";
    return s;
  }
  const Json* vm = nullptr;
  if (ee::is_set(opt, "_vector_crop")) vm = obj_member(opt, "_vector_crop");
  else if (fig && ee::is_set(*fig, "_vector_crop")) vm = obj_member(*fig, "_vector_crop");
  else if (ee::is_set(q, "_vector_crop")) vm = obj_member(q, "_vector_crop");
  std::string pdf;
  long long page = 0;
  // Only the first PDF found is considered. If it turns out to be unusable below, the option goes
  // to the raster crop and not to the next PDF.
  if (usable_pdf(vm)) {
    pdf = text_of(ee::member(*vm, "pdf_path"));
    page = block_page(vm, q);
  } else if (ee::is_set(q, "page_image_path") && ee::ends_with_pdf(ee::member(q, "page_image_path"))) {
    pdf = text_of(ee::member(q, "page_image_path"));
    page = source_page(q);
  } else if (ee::is_usable_path(ee::member(doc, "pdf_path"))) {
    pdf = text_of(ee::member(doc, "pdf_path"));
    page = source_page(q);
  }
  if (!pdf.empty() && ee::path_exists(pdf)) {
    // An option page out of range is not cut from the PDF; it goes on to the raster crop.
    int count = -1;
    // A PDF that does not open leaves count at -1, so the range test below fails for every page
    // and the option falls back to the page image.
    try {
      count = cache.doc(pdf).page_count();
    } catch (const std::exception&) {
    }
    if (page >= 0 && page < count) {
      set_pdf(s, pdf, page, vm, *box, false);
      return s;
    }
  }
  std::string src;
  if (ee::is_set(opt, "source_image")) src = text_of(ee::member(opt, "source_image"));
  else if (fig && ee::is_set(*fig, "source_image")) src = text_of(ee::member(*fig, "source_image"));
  else if (ee::is_set(q, "page_image_path")) src = text_of(ee::member(q, "page_image_path"));
  // A PDF is refused as a raster source here, so a raster region of an option is a plain image
  // file.
  if (!src.empty() && ee::path_exists(src) && !ends_pdf(src)) {
    s.kind = Source::kRaster;
    s.path = src;
    s.box = *box;
    return s;
  }
  s.note = "no page region";
  return s;
}

// Rounds outwards so that the drawn box covers the whole area, accepts corners in either order,
// and keeps each side at least 1 pixel long. The corners (10.2, 5) and (20.1, 5) give x 10, y 5,
// width 11, height 1.
cv::Rect to_px(double x0, double y0, double x1, double y1) {
  const int a = int(std::floor(std::min(x0, x1))), b = int(std::floor(std::min(y0, y1)));
  const int c = int(std::ceil(std::max(x0, x1))), d = int(std::ceil(std::max(y0, y1)));
  return {a, b, std::max(1, c - a), std::max(1, d - b)};
}

// Lists x before y, unlike box_2d, which starts with the top edge.
std::string pt_box_text(const ee::PdfRect& r) {
  return "[" + fmt1(r.x0) + ", " + fmt1(r.y0) + ", " + fmt1(r.x1) + ", " + fmt1(r.y1) + "]";
}

// Draws the source region and writes it; returns the caption, or throws.
std::string write_region(PageCache& cache, const Source& s, const std::string& out_png) {
  ee::RgbImage canvas;
  std::vector<std::pair<cv::Rect, cv::Scalar>> boxes;
  std::string caption;
  if (s.kind == Source::kPdf) {
    ee::PdfDocument& doc = cache.doc(s.path);
    const int count = doc.page_count();
    long long p = s.page;
    // Moves a page outside the document to one that exists before the page is opened. With
    // clamp_to_last the nearest end is taken, so -1 gives the first page and a number past the end
    // gives the last.
    if (p < 0 || p >= count) p = s.clamp_to_last ? std::clamp<long long>(p, 0, count - 1) : 0;
    const ee::PdfPage page = doc.page(int(p));
    const double x0 = s.col_x0.value_or(0.0), x1 = s.col_x1.value_or(page.width());
    // The snapped box is not stored in the document, so it is computed again. It matches the real
    // cut only while the page, box, column range and unified flag equal those the pass used.
    const ee::PdfRect cut = ee::snap_box2d_to_text_boundaries(page, s.box, x0, x1, s.unified);
    // The clone keeps the cached page free of drawings; otherwise the boxes of one item would show
    // up in later regions of the same page.
    canvas = cache.pdf_page(s.path, int(p)).clone();
    // PDF points are 1/72 inch, so 72 pt become 100 px.
    const double k = kRegionDpi / 72.0;
    const double cw = x1 - x0;
    // The horizontal values of box_2d are thousandths of the column, the vertical ones thousandths
    // of the page height. In a column from 300 to 580 pt, a left edge of 500 lies at 300 + 0.5 *
    // 280 = 440 pt, or about 611 px.
    boxes.push_back({to_px((x0 + s.box[1] / 1000.0 * cw) * k, s.box[0] / 1000.0 * page.height() * k,
                           (x0 + s.box[3] / 1000.0 * cw) * k, s.box[2] / 1000.0 * page.height() * k),
                     kRoughColour});
    // The snapped box is already in page points, so it needs the scale but no column offset.
    boxes.push_back({to_px(cut.x0 * k, cut.y0 * k, cut.x1 * k, cut.y1 * k), kCutColour});
    caption = "PDF page " + std::to_string(p + 1) + " of " + fs::path(ee::fs_path(s.path)).filename().string() +
              ", column " + fmt1(x0) + "&ndash;" + fmt1(x1) + " pt" + (s.unified ? ", snapped as a table" : "") +
              "; <span class=\"cut\">red</span>: snapped box " + pt_box_text(cut) +
              " pt; <span class=\"rough\">blue</span>: box_2d";
  } else {
    double scale = 1.0;
    // A raster source that is a PDF comes only from figure_source outside publisher mode. A page
    // out of range becomes page 0 here.
    if (ends_pdf(s.path)) {
      ee::PdfDocument& doc = cache.doc(s.path);
      const long long p = s.page >= 0 && s.page < doc.page_count() ? s.page : 0;
      canvas = cache.pdf_page(s.path, int(p)).clone();
      caption = "PDF page " + std::to_string(p + 1) + " rendered whole";
    } else {
      canvas = cache.page_image(s.path, scale).clone();
      caption = "page image " + fs::path(ee::fs_path(s.path)).filename().string();
    }
    // The box is a fraction of the whole canvas, so it fits whether or not the page image was
    // scaled down. On an 800 x 1000 canvas the box 250, 500, 500, 750 becomes x 400 to 600 and y
    // 250 to 500.
    const double w = canvas.cols, h = canvas.rows;
    boxes.push_back({to_px(s.box[1] / 1000.0 * w, s.box[0] / 1000.0 * h, s.box[3] / 1000.0 * w,
                           s.box[2] / 1000.0 * h),
                     kCutColour});
    caption += "; <span class=\"cut\">red</span>: box_2d";
  }
  // The union of the boxes, so that a snapped box far from the rough one still lies inside the
  // region.
  cv::Rect all = boxes.front().first;
  for (const auto& [r, c] : boxes) all |= r;
  // For a PDF the rough box was added first, so the thicker red line is drawn last and stays
  // visible where the two overlap.
  for (const auto& [r, c] : boxes) cv::rectangle(canvas, r, c, c == kCutColour ? 2 : 1);
  cv::Rect ctx(all.x - kContextPx, all.y - kContextPx, all.width + 2 * kContextPx,
               all.height + 2 * kContextPx);
  ctx &= cv::Rect(0, 0, canvas.cols, canvas.rows);
  // A box entirely outside the page leaves nothing after the clipping. The whole page is shown
  // then, because an empty image could not be written.
  if (ctx.area() <= 0) ctx = cv::Rect(0, 0, canvas.cols, canvas.rows);
  ee::write_image_file(out_png, canvas(ctx).clone(), {.dpi = kRegionDpi, .smallest = false}, true);
  return caption;
}


// The figure pass's standard output, line by line, sorted to its questions and
// counted by branch.
struct PassLog {
  // The key is the question number as the pass printed it. run looks it up by the text form of the
  // document's number, so the two spellings must agree.
  std::map<std::string, std::vector<std::string>> by_question;  // q_num -> lines
  std::vector<std::string> other;
  // These count figures that entered a branch, failed attempts included, so their sum can be
  // larger than the number of images produced.
  int vector_crop = 0, adopted = 0, restored = 0, page_image = 0, placeholder = 0;
  int warnings = 0;
  bool finished = false;  // "Successfully processed exam figures." seen
};

// Comparing from position 0 is valid for any string; an `s` shorter than `p` simply compares
// unequal.
bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// The question a line names: "  Q{n}: ..." or "... for Q{n}: ..." / "... for Q{n} opt k: ...".
std::optional<std::string> question_of(const std::string& line) {
  // The prefix is three characters long, so the number starts at 3: "  Q12: text" gives "12".
  if (starts_with(line, "  Q")) {
    const auto end = line.find(": ", 3);
    if (end != std::string::npos) return line.substr(3, end - 3);
  }
  if (starts_with(line, "Warning: ")) {
    const auto at = line.find(" for Q");
    if (at != std::string::npos) {
      // " for Q" is six characters long.
      const auto from = at + 6;
      auto end = line.find(": ", from);
      const auto opt = line.find(" opt ", from);
      // The option part ends the number only when it comes before the colon, so " opt " inside the
      // message text has no effect. Both "... for Q7 opt 2: text" and "... for Q7: text" give "7".
      if (opt != std::string::npos && (end == std::string::npos || opt < end)) end = opt;
      if (end != std::string::npos) return line.substr(from, end - from);
    }
  }
  return std::nullopt;
}

// Reads the log in order and keeps state between lines: lines without a question wait in `pending`
// for the next line that names one, and trace_fallback_q links a failed PDF crop to the trace that
// follows it.
PassLog read_pass_log(const std::string& path) {
  PassLog log;
  std::istringstream in(ee::read_file_text(path));
  std::string line;
  std::vector<std::string> pending;  // tracer lines come before the line that names their question
  std::string last_q, trace_fallback_q;
  while (std::getline(in, line)) {
    // Strips the carriage return of a log with Windows line ends; the exact comparisons below
    // would fail with it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "Successfully processed exam figures.") log.finished = true;
    const auto q = question_of(line);
    // For a progress line this is the text after "Q{n}: ". For a warning the first colon is the
    // one after "Warning", but body is read only for progress lines.
    const std::string body = q ? line.substr(line.find(": ") + 2) : line;
    if (starts_with(line, "Warning: ")) ++log.warnings;
    if (q && starts_with(line, "  Q")) {
      // The branches are recognized by the exact start of the pass's messages. If that wording
      // changes, the line still appears under its question but is silently left out of the counts.
      if (starts_with(body, "600 DPI PDF vector crop (")) ++log.vector_crop;
      else if (starts_with(body, "Existing physical diagram adopted")) ++log.adopted;
      else if (starts_with(body, "AI SOTA Restored figure adopted")) ++log.restored;
      else if (starts_with(body, "Minimal Ravix geometric diagram generated")) ++log.placeholder;
      else if (starts_with(body, "[Publisher Mode] 600 DPI PDF vector crop (") ||
               starts_with(body, "[Publisher Mode] Vector crop failed (") ||
               starts_with(body, "[Publisher Mode] OpenCV visual trace crop fallback") ||
               starts_with(body, "[Scanned Mode] OpenCV visual trace crop"))
        ++log.page_image;
      // After a failed PDF crop the trace runs and may fail too: one figure, counted once.
      trace_fallback_q = starts_with(body, "[Publisher Mode] Vector crop failed (") ? *q : std::string();
    } else if (q && starts_with(line, "Warning: Vector crop failed for Q")) {
      ++log.vector_crop;
    } else if (q && starts_with(line, "Warning: Minimal Ravix render failed for Q")) {
      ++log.placeholder;
    } else if (q && starts_with(line, "Warning: Visual trace crop failed for Q")) {
      // A line "  Q3: [Publisher Mode] Vector crop failed (..." has already added 1 to page_image
      // and stored "3". A following trace warning for Q3 therefore adds nothing, while one without
      // that earlier line adds 1.
      if (trace_fallback_q != *q) ++log.page_image;
      trace_fallback_q.clear();
    }
    if (q) {
      auto& lines = log.by_question[*q];
      // The waiting lines go in before the line that named the question, which keeps the order of
      // the log.
      lines.insert(lines.end(), pending.begin(), pending.end());
      pending.clear();
      lines.push_back(line);
      last_q = *q;
    } else if (line == "Updated exam JSON with rendered figures successfully." ||
               line == "Successfully processed exam figures.") {
      // The closing lines are kept out of `pending`, or they would be attached to the last
      // question.
      log.other.push_back(line);
    } else {
      pending.push_back(line);
    }
  }
  // Lines after the last question's own lines belong to it.
  if (!pending.empty()) {
    // A log that names no question at all puts its lines in `other`, which run prints at the end
    // of the page.
    auto& lines = last_q.empty() ? log.other : log.by_question[last_q];
    lines.insert(lines.end(), pending.begin(), pending.end());
  }
  return log;
}

// Only exactly 1 takes the singular, so 0 gives "0 tables".
std::string plural(int n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The first three are items listed on the page, and `missing` counts those without an image file.
// write_item updates `missing` and the matching _made counter; run raises the totals.
struct Counts {
  int figures = 0, tables = 0, options = 0, missing = 0;
  // Items whose image file exists.
  int figures_made = 0, tables_made = 0, options_made = 0;
};

// Writes one row: the output image on the left, its source region on the right. `made` is the
// _made counter for this kind of item and normally refers into `counts` itself. Problems with
// either image are written into the row, so one bad item does not stop the page.
void write_item(std::ostringstream& html, PageCache& cache, const Json& obj, const Source& src,
                const std::string& label, const std::string& region_png, const fs::path& page_dir,
                Counts& counts, int& made) {
  html << "<div class=\"item\">\n<div class=\"label\">" << html_escape(label) << "</div>\n";
  const Json* ip = ee::member(obj, "image_path");
  const std::string image = ip && ip->is_string() ? ip->get<std::string>() : std::string();
  html << "<figure class=\"output\">";
  if (image.empty()) {
    ++counts.missing;
    html << "<div class=\"problem\">no image was produced</div>";
  } else if (!ee::is_regular_file(image)) {
    ++counts.missing;
    html << "<div class=\"problem\">image file missing: " << html_escape(image) << "</div>";
  } else {
    // Counted because the file exists, before it is decoded. A file that does not decode still
    // counts as made, and its row reports the error with a recorded size of 0 by 0.
    ++made;
    std::string size = "?";
    int w = 0, h = 0;
    try {
      const ee::RgbImage img = ee::decode_image_file(image);
      w = img.cols;
      h = img.rows;
      size = std::to_string(w) + " &times; " + std::to_string(h) + " px";
    } catch (const std::exception& e) {
      size = "does not decode: " + html_escape(e.what());
    }
    const Json* wm = ee::member(obj, "width_mm");
    const Json* hm = ee::member(obj, "height_mm");
    std::string style, mm = "no print size";
    // Both measurements are needed for a print size. Without them no style is written, and the
    // browser shows the image at its own pixel size.
    if (wm && hm && ee::is_number(*wm) && ee::is_number(*hm)) {
      const double wmm = ee::number_value(*wm, "width_mm"), hmm = ee::number_value(*hm, "height_mm");
      style = " style=\"width:" + fmt1(wmm) + "mm;height:" + fmt1(hmm) + "mm\"";
      mm = fmt1(wmm) + " &times; " + fmt1(hmm) + " mm";
    }
    // The links need no html_escape: percent-encoding leaves no quote, ampersand or angle bracket
    // in them.
    html << "<a href=\"" << href_for(image, page_dir) << "\"><img class=\"crop\" src=\""
         << href_for(image, page_dir) << "\" alt=\"" << html_escape(label) << "\" data-file-width=\"" << w
         << "\" data-file-height=\"" << h << "\"" << style << "></a>"
         << "<figcaption>" << mm << " &middot; " << size << " &middot; "
         << html_escape(fs::path(ee::fs_path(image)).filename().string()) << "</figcaption>";
  }
  html << "</figure>\n<figure class=\"source\">";
  if (src.kind == Source::kNone) {
    html << "<figcaption>" << html_escape(src.note) << "</figcaption>";
  } else {
    try {
      // The region is written first and then read back, so the recorded size is that of the file
      // on disk. The caption is ready-made HTML with its own spans and must not be escaped again.
      const std::string caption = write_region(cache, src, region_png);
      const ee::RgbImage img = ee::decode_image_file(region_png);
      html << "<img class=\"region\" src=\"" << href_for(region_png, page_dir) << "\" alt=\"region of "
           << html_escape(label) << "\" data-file-width=\"" << img.cols << "\" data-file-height=\""
           << img.rows << "\"><figcaption>" << caption << "</figcaption>";
    } catch (const std::exception& e) {
      html << "<div class=\"problem\">source region not drawn: " << html_escape(e.what()) << "</div>";
    }
  }
  html << "</figure>\n</div>\n";
}

// The .cut and .rough colours repeat kCutColour and kRoughColour: #dc0000 is 220, 0, 0 and #005aff
// is 0, 90, 255. Change them together, or the words in the captions no longer match the boxes.
// kScript relies on the class names broken and problem.
const char* kStyle = R"(body{font-family:sans-serif;margin:16px;color:#222}
h1{font-size:20px}h2{font-size:17px;margin:18px 0 6px;border-top:1px solid #bbb;padding-top:10px}
.meta,.stem{color:#555;font-size:13px;max-width:1200px}
.item{display:flex;gap:24px;align-items:flex-start;margin:10px 0;padding:8px;background:#f6f6f6}
.label{width:90px;font-weight:bold;font-size:14px}
figure{margin:0}figcaption{font-size:12px;color:#444;margin-top:4px;max-width:560px}
img.crop{border:1px solid #999;background:#fff;display:block}
img.region{border:1px solid #ccc;display:block;max-width:560px;max-height:480px}
img.broken{outline:3px solid #d00}.problem{color:#c00;font-weight:bold}
.cut{color:#dc0000;font-weight:bold}.rough{color:#005aff;font-weight:bold}
#load-report,#summary{font-weight:bold}
pre.log{font-size:12px;background:#fff;border:1px solid #ddd;padding:6px;margin:4px 0;white-space:pre-wrap}
pre.log .warn{color:#c00})";

// Marks every image that did not load, and records each image's size as the
// browser decoded it, so the page can be checked by a person and a script alike.
const char* kScript = R"(window.addEventListener('load', function () {
  var imgs = document.images, ok = 0, bad = 0;
  for (var i = 0; i < imgs.length; i++) {
    var im = imgs[i];
    im.setAttribute('data-natural-width', im.naturalWidth);
    im.setAttribute('data-natural-height', im.naturalHeight);
    if (im.complete && im.naturalWidth > 0) { ok++; } else { bad++; im.classList.add('broken'); }
  }
  var r = document.getElementById('load-report');
  r.setAttribute('data-loaded', ok);
  r.setAttribute('data-broken', bad);
  r.textContent = imgs.length + ' images, ' + ok + ' loaded' + (bad ? ', ' + bad + ' did not load' : '');
  if (bad) { r.className = 'problem'; }
});)";

// An empty pass_log means no log was given. `seconds` is text that is printed as it came and not
// parsed as a number.
struct Settings {
  std::string doc_path;
  std::string mode = "publisher";
  std::string pass_log;
  std::string seconds;
};

// One line: what the pass produced and how.
std::string summary_line(const Counts& c, const PassLog& log, const std::string& seconds) {
  // The produced totals come from image files found on disk, the branch counts from the log, so
  // the two need not add up to the same number.
  std::string s = "Summary: " + plural(c.figures_made, "figure", "figures") + " (vector crop " +
                  std::to_string(log.vector_crop) + ", adopted " + std::to_string(log.adopted) +
                  ", restored " + std::to_string(log.restored) + ", page image " +
                  std::to_string(log.page_image) + ", placeholder " + std::to_string(log.placeholder) +
                  "), " + plural(c.tables_made, "table", "tables") + ", " +
                  plural(c.options_made, "option", "options") + " produced";
  // Listed items minus those made: 5 figures, 2 tables and 3 options with 4, 2 and 3 made leave 10
  // - 9 = 1.
  const int missing = c.figures + c.tables + c.options - c.figures_made - c.tables_made - c.options_made;
  if (missing > 0) s += ", " + std::to_string(missing) + " without an image";
  s += "; " + plural(log.warnings, "warning", "warnings");
  if (!log.finished) s += "; the pass did not finish";
  if (!seconds.empty()) s += "; " + seconds + " s";
  return s;
}

void write_pass_lines(std::ostringstream& html, const std::vector<std::string>& lines) {
  // Avoids an empty log box on the page.
  if (lines.empty()) return;
  html << "<pre class=\"log\">";
  for (const auto& l : lines)
    html << "<span" << (starts_with(l, "Warning: ") ? " class=\"warn\"" : "") << ">" << html_escape(l)
         << "</span>\n";
  html << "</pre>\n";
}

int run(const Settings& set) {
  const std::string& doc_path = set.doc_path;
  const std::string& mode = set.mode;
  std::optional<PassLog> log;
  // The log and the document are both read before the old region directory is removed, so an
  // exception from either leaves the earlier regions in place.
  if (!set.pass_log.empty()) log = read_pass_log(set.pass_log);
  const Json doc = ee::read_exam_document(doc_path);
  // Absolute and normalized because href_for compares other paths with its parent directory as
  // text.
  const fs::path doc_abs = ee::fs_path(ee::absolute_path(doc_path)).lexically_normal();
  const fs::path page_dir = doc_abs.parent_path();
  // For exam.json the results are exam_review.html and the directory exam_review beside it.
  const std::string stem = ee::utf8_path(doc_abs.stem());
  const std::string page_path = ee::utf8_path(page_dir / ee::fs_path(stem + "_review.html"));
  const std::string region_dir = ee::utf8_path(page_dir / ee::fs_path(stem + "_review"));
  std::error_code ec;
  fs::remove_all(ee::fs_path(region_dir), ec);  // regions of an earlier run
  ee::make_dirs(region_dir);

  PageCache cache;
  Counts counts;
  // The questions are collected separately because the page header shows totals that are known
  // only after the last item is written.
  std::ostringstream body;
  const Json* questions = ee::member(doc, "questions");
  int qi = 0;
  if (questions && questions->is_array()) {
    for (const Json& q : *questions) {
      // Counts every entry of the array, even one that is skipped because it is not an object, so
      // qi is the position in the document.
      ++qi;
      if (!q.is_object()) continue;
      const Json* num = ee::member(q, "number");
      // Falls back to the position when the question has no number. This text is also the key for
      // the pass's log lines.
      const std::string q_num = num ? ee::text_form(*num) : std::to_string(qi);
      body << "<section class=\"question\">\n<h2>Q" << html_escape(q_num) << "</h2>\n";
      if (const Json* st = ee::member(q, "stem"); st && st->is_string()) {
        std::string s = st->get<std::string>();
        if (s.size() > 300) {  // cut at a character boundary
          // The limit is in bytes. The loop steps back while the byte at `cut` is a UTF-8
          // continuation byte (binary 10xxxxxx): if a three-byte character occupies 299 to 301,
          // cut moves to 299 and the character is dropped whole.
          std::size_t cut = 300;
          while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
          s = s.substr(0, cut) + "…";
        }
        body << "<p class=\"stem\">" << html_escape(s) << "</p>\n";
      }
      // Uses the position and not the question number, so two questions with the same number do
      // not overwrite each other's regions.
      const std::string prefix = ee::path_join(region_dir, "q" + std::to_string(qi) + "_");
      if (const Json* figs = ee::member(q, "figures"); figs && figs->is_array()) {
        int i = 0;
        for (const Json& f : *figs) {
          if (!f.is_object()) continue;
          ++counts.figures;
          Source s;
          try {
            // If this throws, the assignment does not happen: s keeps kind kNone, and the error
            // text is shown where the region would be. Tables and options work the same way.
            s = figure_source(doc, q, f, mode);
          } catch (const std::exception& e) {
            s.note = e.what();
          }
          write_item(body, cache, f, s, "Figure " + std::to_string(i + 1),
                     prefix + "figure_" + std::to_string(i + 1) + ".png", page_dir, counts,
                     counts.figures_made);
          // Raised only after a figure was written, so an entry that is not an object takes no
          // number. Tables and options are numbered by position, including skipped entries.
          ++i;
        }
      }
      if (const Json* tabs = ee::member(q, "tables"); tabs && tabs->is_array()) {
        int t = 0;
        for (const Json& tb : *tabs) {
          ++t;
          // A table without a box is left out of the page and of the totals.
          if (!tb.is_object() || !ee::is_set(tb, "box_2d")) continue;
          if (mode != "publisher" && !ee::is_set(tb, "image_path")) continue;  // no table pass there
          ++counts.tables;
          Source s;
          try {
            s = table_source(doc, q, tb);
          } catch (const std::exception& e) {
            s.note = e.what();
          }
          write_item(body, cache, tb, s, "Table " + std::to_string(t), prefix + "table_" + std::to_string(t) + ".png",
                     page_dir, counts, counts.tables_made);
        }
      }
      if (const Json* opts = ee::member(q, "options"); opts && opts->is_array()) {
        int k = 0;
        for (const Json& o : *opts) {
          ++k;
          if (!o.is_object()) continue;
          // Options with nothing to show (plain text answers) are left out.
          if (!ee::is_set(o, "image_path") && !ee::is_set(o, "box_2d") && !obj_member(o, "figure") &&
              !ee::is_set(o, "number_line"))
            continue;
          ++counts.options;
          Source s;
          try {
            s = option_source(cache, doc, q, o);
          } catch (const std::exception& e) {
            s.note = e.what();
          }
          write_item(body, cache, o, s, "Option " + std::to_string(k), prefix + "option_" + std::to_string(k) + ".png",
                     page_dir, counts, counts.options_made);
        }
      }
      if (log) {
        // Questions that share a number show the same log lines.
        if (auto it = log->by_question.find(q_num); it != log->by_question.end())
          write_pass_lines(body, it->second);
      }
      body << "</section>\n";
    }
  }

  const std::string name = ee::utf8_path(doc_abs.filename());
  // Empty without a log, so the time from --seconds appears only together with --pass-log.
  const std::string summary = log ? summary_line(counts, *log, set.seconds) : std::string();
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n<title>Review: "
       << html_escape(name) << "</title>\n<style>\n" << kStyle << "\n</style>\n<script>\n" << kScript
       << "\n</script>\n</head>\n<body>\n<h1>Review sheet: " << html_escape(name) << "</h1>\n"
       << "<p class=\"meta\">" << html_escape(ee::utf8_path(doc_abs)) << " &middot; engine mode "
       << html_escape(mode) << " &middot; " << qi << " questions, " << counts.figures << " figures, "
       << counts.tables << " tables, " << counts.options << " options"
       << (counts.missing ? ", <span class=\"problem\">" + std::to_string(counts.missing) + " without an image</span>"
                          : std::string())
       << ". Images are shown at their print size; each region is the 100 dpi source page around the box"
          " the image was cut from.</p>\n<p id=\"load-report\">images not checked yet</p>\n"
       << (summary.empty() ? std::string() : "<p id=\"summary\">" + html_escape(summary) + "</p>\n")
       << body.str();
  if (log) write_pass_lines(html, log->other);
  html << "</body>\n</html>\n";
  // Written after all region images, so the page does not appear before the files it refers to.
  // The lines on standard output follow only once this has succeeded.
  ee::atomic_write_file(page_path, html.str());
  if (!summary.empty()) std::cout << summary << "\n";
  std::cout << "Review sheet: " << page_path << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Settings set;
  std::vector<std::string> pos;
  // An option given last, without its value, falls through to `pos`, as does an unknown option.
  // "exam.json --seconds" thus yields two positionals and ends in the usage message.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--engine-mode" && i + 1 < args.size()) set.mode = args[++i];
    else if (args[i] == "--pass-log" && i + 1 < args.size()) set.pass_log = args[++i];
    else if (args[i] == "--seconds" && i + 1 < args.size()) set.seconds = args[++i];
    else pos.push_back(args[i]);
  }
  if (pos.size() != 1) {
    std::cerr << "usage: review_sheet <exam.json> [--engine-mode <mode>] [--pass-log <file>] [--seconds <s>]\n";
    return 1;
  }
  set.doc_path = pos[0];
  try {
    return run(set);
  } catch (const std::exception& e) {
    // Errors that concern a single item are handled inside run; what arrives here stops the whole
    // sheet, such as an unreadable document.
    std::cerr << "review_sheet: " << e.what() << "\n";
    return 1;
  }
}
