#pragma once
// The page model: every read of a PDF goes through these types.
//
// Geometry is in PDF points with the origin at the top-left of the page as
// displayed, y downwards; the page spans (0, 0) to (width, height). MuPDF's
// single-precision coordinates are widened to double unchanged.
//
// MuPDF errors are turned into ee::EngineError here and nowhere else.
#include "common/image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ee {

struct Word;

struct PdfRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  PdfRect() = default;
  PdfRect(double a, double b, double c, double d) : x0(a), y0(b), x1(c), y1(d) {}
  explicit PdfRect(const Word& w);

  double width() const { return x1 - x0 > 0 ? x1 - x0 : 0.0; }
  double height() const { return y1 - y0 > 0 ? y1 - y0 : 0.0; }
  bool is_empty() const { return x0 >= x1 || y0 >= y1; }
  // False when either is empty; true when the common part has positive area
  // (shared edges or corners do not count).
  bool intersects(const PdfRect& r) const;
  // Inclusive on every side; a rectangle contains itself.
  bool contains(const PdfRect& r) const;
  bool operator==(const PdfRect&) const = default;
};

using RgbColor = std::array<double, 3>;  // components 0..1

struct Drawing {
  // Bounds of the path's points, not widened by the stroke width.
  PdfRect rect;
  // "f" filled only, "s" stroked only, "fs" a fill immediately followed by a
  // stroke of the same path.
  std::string type;
  // Fill colour as RGB; absent on "s".
  std::optional<RgbColor> fill;
};

struct Word {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string text;
  PdfRect rect() const { return {x0, y0, x1, y1}; }
};

struct TextSpan {
  std::array<double, 4> bbox{};
  std::string font;
  int flags = 0;  // bit 2: italic
  std::string text;
  double size = 0;  // font size in points
  // Other bits, as MuPDF reports the font: 4 serif, 8 monospaced, 16 bold.
  static constexpr int kItalic = 2;
  bool italic() const { return (flags & kItalic) != 0; }
};

struct TextLine {
  std::vector<TextSpan> spans;
};

struct TextBlock {
  bool is_image = false;  // image blocks hold no lines
  std::vector<TextLine> lines;
  std::array<double, 4> bbox{};
};

struct ImagePlacement {
  PdfRect bbox;
  int image_w = 0;  // the placed image's own size in pixels
  int image_h = 0;
};

// RGB rendering, no alpha. `image` is an RgbImage (continuous, RGB order);
// samples are height x width x n bytes, top row first.
struct PdfPixmap {
  int width = 0;
  int height = 0;
  int n = 3;
  int xres = 72;
  int yres = 72;
  RgbImage image;
  const std::uint8_t* samples() const { return image.ptr<std::uint8_t>(); }
};

class PdfDocument;

// The most pixels one rendering may have (well above a 600 dpi A3 page, 70
// million): a larger page, region or resolution is refused before any pixel
// buffer is made.
inline constexpr long long kMaxRenderPixels = 120'000'000;

// The most memory MuPDF may hold at once for the documents and pages being
// read, all threads together: work that would need more fails with "... the
// page needs more memory than the limit of 1536 MB" rather than take the
// machine's memory (a PDF of a few kilobytes can hold an image that expands
// to gigabytes). Measured on the corpus: split's eight workers hold at most
// 285 MB; the most any one page needs is 1.30 GB, an A3 page drawn whole at
// 600 dpi (four page-sized transparency groups of 265 MB and their masks).
inline constexpr std::size_t kMaxPdfWorkBytes = std::size_t{1536} << 20;

class PdfPage {
 public:
  double width() const { return width_; }
  double height() const { return height_; }
  int index() const { return index_; }

  // Vector paths as painted (page content, then annotations and form
  // fields, as renderings show them), in painting order.
  std::vector<Drawing> drawings() const;
  // Text of every line of every text block, each line followed by one "\n"
  // (none added where the line already ends with one).
  std::string plain_text() const;
  // Runs of non-white-space characters within a line, in extraction order;
  // characters off the page are skipped.
  std::vector<Word> words() const;
  // Blocks of lines of spans (runs of one font, size and flags); image
  // blocks are included, without lines.
  std::vector<TextBlock> text_blocks() const;
  // One record per time a raster image is drawn, in drawing order.
  std::vector<ImagePlacement> image_placements() const;

  // The clip intersected with the page, scaled by s and rounded outward; white
  // background, annotations included.
  PdfPixmap render_region(const PdfRect& clip, double scale) const;
  PdfPixmap render_page(double scale) const;
  // Scale dpi / 72; the pixmap records dpi as its resolution (the other two
  // record 72 x scale, rounded). All three throw EngineError for a scale that
  // is not a positive number, for an area that misses the page and for a
  // rendering of more than kMaxRenderPixels pixels.
  PdfPixmap render_page_dpi(int dpi) const;

  struct Impl;

 private:
  friend class PdfDocument;
  PdfPage(std::shared_ptr<Impl> impl, int index, double w, double h)
      : impl_(std::move(impl)), index_(index), width_(w), height_(h) {}
  std::shared_ptr<Impl> impl_;
  int index_ = 0;
  double width_ = 0, height_ = 0;
};

class PdfDocument {
 public:
  // Throws EngineError when the file is missing or is not a readable document.
  static PdfDocument open(const std::string& path);
  // The same, for one of several threads reading the file at once.
  // The same, for one of several threads that read one PDF at once, each
  // with a document of its own: its MuPDF caches (decoded images, fonts,
  // glyphs) are its own too, held to `cache_bytes`, so the threads take no
  // lock from one another. Shared caches would be smaller, but every glyph
  // drawn and every allocation would wait on locks common to all threads,
  // which on text-heavy pages costs more than the drawing.
  static PdfDocument open_for_worker(const std::string& path, std::size_t cache_bytes);
  // The same, for a document that is only drawn and then closed: its pages'
  // composite fonts are loaded without their maps from character codes to
  // Unicode, which MuPDF builds for every font it loads (for a CID font one
  // look-up per code of its encoding) and which no drawn pixel depends on.
  // Reading the text of its pages throws EngineError.
  static PdfDocument open_for_drawing(const std::string& path);
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

  int page_count() const;
  // Negative indices count from the end; out of range throws EngineError.
  PdfPage page(int index) const;
  // Releases the document and its pages. A PdfPage used afterwards throws
  // EngineError (its width and height stay readable).
  void close();
  bool is_open() const { return impl_ != nullptr; }

  struct Impl;

 private:
  explicit PdfDocument(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  static PdfDocument open_with(const std::string& path, std::size_t cache_bytes);
  std::shared_ptr<Impl> impl_;
};

// PNG encoding of a pixmap (8-bit RGB) and writing it to a file.
std::vector<std::uint8_t> pixmap_to_png(const PdfPixmap& pix);
void save_pixmap_png(const PdfPixmap& pix, const std::string& path);

}  // namespace ee
