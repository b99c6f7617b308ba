#pragma once
// The figure pass reads each figure, table and option of the exam document
// into a typed request before anything is cut: which source it is cut from
// (a PDF region, a page image, a picture to adopt, a drawing), its box, its
// output file and the flags that steer the cut. The cut works from these plain
// values only; the document is touched again only to record the result.
//
// A value whose reading can fail in a way that a guarded step reports (a page
// index that is not a whole number, a column edge that is not a number, a box
// holding text) is held as a Checked: the failure is raised where the cut
// needs the value, so it is reported by the step that reports it today and in
// the same order as the steps before it. Failures that stop the run (a
// reference block that is not an object, a box that is not a list) are
// raised by the readers themselves.
//
// The readers also serve tools that show where an image came from (the
// review sheet): the same rules, read in one place.
#include "common/box2d.h"
#include "common/errors.h"
#include "common/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ee {

// A value read from the document, or the description of the failure reading
// it gave. get() raises the failure as EngineError with the same text.
template <class T>
class Checked {
 public:
  Checked(T value) : value_(std::move(value)) {}  // NOLINT: a read value converts implicitly
  static Checked failure(std::string why) {
    Checked c;
    c.why_ = std::move(why);
    return c;
  }
  bool ok() const { return value_.has_value(); }
  const T& get() const {
    if (!value_) throw EngineError(why_);
    return *value_;
  }
  const std::string& why() const { return why_; }

 private:
  Checked() = default;
  std::optional<T> value_;
  std::string why_;
};

// Runs `read` and keeps what it returned, or what it failed with.
template <class F>
auto checked(F&& read) -> Checked<decltype(read())> {
  try {
    return read();
  } catch (const std::exception& e) {
    return Checked<decltype(read())>::failure(e.what());
  }
}

// How a page index read from the document is fitted to the PDF's pages.
enum class PageFit {
  kClampToDocument,   // figure vector crops: below 0 is 0, past the end the last page
  kZeroWhenOutside,   // page-image crops and tables: outside the document is page 0
  kSkipWhenOutside,   // options: a page outside the document crops nothing
};
// The 0-based page to crop, or nothing (kSkipWhenOutside only).
std::optional<int> fit_page(long long page, int page_count, PageFit fit);

// A region of a PDF page to crop.
struct PdfSource {
  std::string path;
  Checked<long long> page{0};  // as read, before fit
  PageFit fit = PageFit::kZeroWhenOutside;
  // The column range in points; absent: 0.0 and the page width.
  Checked<std::optional<double>> column_x0{std::nullopt};
  Checked<std::optional<double>> column_x1{std::nullopt};
  // Snapped as a figure and table that form one unit.
  bool unified = false;
  // The block is split's record of a page it left whole (is_column_split
  // false): its column range is the page's one column, used as recorded.
  bool one_column_page = false;
};

// The page image a figure is traced from: an image file, or a PDF whose page
// is first rendered whole.
struct RasterSource {
  std::string path;
  bool is_pdf = false;
  Checked<long long> pdf_page{0};  // is_pdf only: before fit (kZeroWhenOutside)
};

// The kinds of item of a question.
enum class ItemKind { kFigure, kTable, kOption };

// The box of one item of a question: `index` is its 0-based position in the
// merged figures, in tables or in options; `box` is its box_2d on the 0..1000
// scale of the image it was read from (for the items of one question, as a
// rule, the same column image). Items without a box of four numbers are not
// listed.
// Where an item's box stands in the PDF, read from its reference block (its
// own, else the question's, else the first figure's): the PDF, the page as
// the block names it (before any fit) and the column range.
struct ItemPlace {
  std::string pdf_path;
  long long page = 0;
  std::optional<double> column_x0, column_x1;
};

struct ItemBox {
  ItemKind kind = ItemKind::kFigure;
  std::size_t index = 0;
  Box2d box{};
  // Absent when no block names a usable PDF or its page or column edges do
  // not read as numbers.
  std::optional<ItemPlace> place{};
};

// One question on its way through the pass.
struct QuestionRequest {
  std::size_t q_idx = 0;
  std::string q_num;  // text form of number (absent: position + 1)
  std::string fig_dir;
  std::string engine_mode;
  // The boxes of every figure (after merging), table and option of the
  // question, in that order, so that the cut of one item can know its
  // neighbours (a figure's table beside it, say).
  std::vector<ItemBox> items;

  // The items other than the one named.
  std::vector<ItemBox> neighbours_of(ItemKind kind, std::size_t index) const;
};

// The way a figure's image is obtained: the source cascade.
enum class FigureSource {
  kVectorCrop,       // _vector_crop with a usable pdf_path, and a box
  kExistingPicture,  // image_path or path passes the adoption test
  kRestoredPicture,  // restored_image_path usable
  kPageImage,        // cut from the page image or PDF page
  kPlaceholder,      // nothing to cut from (also a page-image figure without
                     // a usable source or a four-item box)
};

// A figure cut from the page image or PDF page.
struct PageImageRequest {
  RasterSource raster;
  Checked<Box2d> box{Box2d{}};
  bool publisher = false;  // publisher mode: a vector crop first, from any PDF found
  // Publisher mode: the PDF found (the figure's or question's block, the
  // document's pdf_path, a PDF source), or none.
  Checked<std::optional<PdfSource>> vector_pdf{std::nullopt};
  // Other modes, on a page image: the PDF the figure's or question's block
  // or the document names (read as publisher mode reads it), which the page
  // image may have been split from; the figure is then cut from it at the
  // scan's own resolution. None, or one that cannot be read: the page image
  // alone.
  Checked<std::optional<PdfSource>> source_pdf{std::nullopt};
  bool is_table = false;   // type, flag or description say table
  bool science = false;    // the science trace
  bool noisy = false;      // the trace's noisy-page settings (scanned mode)
  bool straighten = false; // straightened before the trim
  int trim_bg_thresh = 240;
  // Printed at the wide size whatever its aspect (unified, table).
  bool wide = false;
};

struct FigureRequest {
  std::size_t index = 0;  // position in the merged figures
  FigureSource source = FigureSource::kPlaceholder;
  std::string out_file;   // figure directory joined with "fig_q{q_idx}_{i}_{hash}.png"
  std::string fig_type;   // lower-cased text forms: the placeholder's shape
  std::string desc;
  // kVectorCrop
  std::optional<PdfSource> pdf;
  Checked<Box2d> box{Box2d{}};
  // kExistingPicture, kRestoredPicture: the file adopted
  std::string picture;
  // kPageImage
  std::optional<PageImageRequest> page_image;
};

struct TableRequest {
  std::size_t index = 0;  // position in tables
  std::string out_file;   // "q{q_num}_table_{t_idx}.png"
  PdfSource pdf;
  Checked<Box2d> box{Box2d{}};
};

// The number line an option describes, its values read as drawn.
struct NumberLineRequest {
  std::string tick;       // cleaned label (or the tick's text form)
  std::string marker;     // "filled" or "open"
  std::string direction;  // "left" or "right"
};

// An option's crop: from the PDF when one is found (and its page is in the
// document), else from its page image.
struct OptionCropRequest {
  Checked<Box2d> box{Box2d{}};
  std::optional<PdfSource> pdf;
  std::optional<std::string> raster;  // usable and not a PDF
};

struct OptionRequest {
  std::size_t number = 1;  // 1-based position in options
  std::string out_file;    // "q{q_num}_opt_{k}.png"
  std::optional<OptionCropRequest> crop;       // a four-item box and no image_path yet
  std::optional<NumberLineRequest> number_line;  // no image_path yet and a number line
};

// The readers. Each reads the document as it stands when the item's turn
// comes (earlier items may have written theirs); failures that stop the run
// are raised as EngineError.

// The question's number as messages and file names use it: the text form of
// `number`, or the 1-based position when it is absent.
std::string question_number(const Json& question, std::size_t q_idx);
// The question's request, after its figures were merged.
QuestionRequest read_question_request(const Json& question, std::size_t q_idx, const std::string& fig_dir,
                                      const std::string& engine_mode);
// Figure `index` of the question (merged), with its output file.
FigureRequest read_figure_request(const Json& doc, const Json& question, const Json& figure,
                                  const QuestionRequest& q, std::size_t index, const std::string& out_file);
// Table `index`, or nothing when it is skipped without a word.
std::optional<TableRequest> read_table_request(const Json& doc, const Json& question, const Json& table,
                                               const QuestionRequest& q, std::size_t index);
// Option at 1-based position `number`.
OptionRequest read_option_request(const Json& doc, const Json& question, const Json& option,
                                  const QuestionRequest& q, std::size_t number);

}  // namespace ee
