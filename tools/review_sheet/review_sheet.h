#pragma once
// The parts of the review sheet: where each image came from (asked of the
// figure pass's readers), the page regions drawn around it, the pass's log
// sorted to its questions, and the HTML that shows them.
#include "common/command_line.h"
#include "common/image.h"
#include "common/json.h"
#include "figure_generator/item_requests.h"
#include "pdf_splitter/pdf_page.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace review_sheet {

namespace fs = std::filesystem;
using ee::Json;

constexpr int kRegionDpi = 100;
// Page images are shown at most this tall or wide (an A4 page at 100 dpi).
constexpr int kMaxPageImageSide = 1170;
// Page context kept around the drawn boxes in a region image, in pixels.
constexpr int kContextPx = 100;
inline const cv::Scalar kCutColour(220, 0, 0);  // RGB order
inline const cv::Scalar kRoughColour(0, 90, 255);

// What the tool takes on its command line (main.cpp).
const ee::CommandSpec& command_spec();

// html.cpp
std::string html_escape(const std::string& s);
std::string fmt1(double v);
// A reference to `target` from a page in `page_dir`: relative when the two
// share a root, else a file URL.
std::string href_for(const std::string& target, const fs::path& page_dir);
std::string plural(int n, const std::string& one, const std::string& many);
extern const char* const kStyle;
extern const char* const kScript;

// Opened PDFs and rendered pages, each made once per run (regions.cpp).
class PageCache {
 public:
  ee::PdfDocument& doc(const std::string& path);
  const ee::RgbImage& pdf_page(const std::string& path, int page);
  // The page image scaled down to at most kMaxPageImageSide; `scale` is the
  // factor from the file's pixels to the returned ones.
  const ee::RgbImage& page_image(const std::string& path, double& scale);

 private:
  std::map<std::string, ee::PdfDocument> docs_;
  std::map<std::pair<std::string, int>, ee::RgbImage> pages_;
  std::map<std::string, std::pair<ee::RgbImage, double>> images_;
};

// Where an image was cut from, as the figure pass reads the document.
struct Source {
  enum Kind { kNone, kPdf, kRaster } kind = kNone;
  std::optional<ee::PdfSource> pdf;  // kPdf: the region the pass snaps and crops
  std::string path;                  // kRaster: the page image or the PDF rendered whole
  bool raster_is_pdf = false;
  long long raster_page = 0;         // a PDF rendered whole: its page, before fit
  ee::Box2d box{};
  std::string note;  // why there is no region
};

// sources.cpp: the region of each kind of item in the rewritten document.
Source figure_source(const Json& doc, const Json& q, const Json& fig, const ee::QuestionRequest& qr,
                     std::size_t index);
Source table_source(const Json& doc, const Json& q, const Json& table, const ee::QuestionRequest& qr,
                    std::size_t index);
Source option_source(PageCache& cache, const Json& doc, const Json& q, const Json& opt,
                     const ee::QuestionRequest& qr, std::size_t number);

// Every page an image was cut from, with the boxes of all its items, for the
// page thumbnails (pages.cpp). Keyed by the page (a PDF page or a page image).
struct PageMarks {
  struct Mark {
    cv::Rect box;  // in the page's pixels as drawn (100 dpi, or the page image shown)
    cv::Scalar colour;
    std::string label;  // "Q3 figure 1"
    bool flagged = false;
  };
  struct Page {
    std::string caption;
    ee::RgbImage canvas;  // the clean page
    std::vector<Mark> marks;
  };
  std::map<std::string, Page> pages;
  std::vector<std::string> order;  // keys in the order first met
};

// Draws the source region and writes it; returns the caption, or throws. The
// boxes drawn are added to `marks` under the item's `label` (regions.cpp).
std::string write_region(PageCache& cache, const Source& s, const std::string& out_png, PageMarks& marks,
                         const std::string& label, bool flagged);

// The pages section: each page as a thumbnail with all its boxes, which opens
// at its full 100 dpi size when clicked (pages.cpp).
void write_pages(std::ostringstream& html, const PageMarks& marks, const std::string& region_prefix,
                 const fs::path& page_dir);

// The figure pass's standard output, line by line, sorted to its questions and
// counted by branch (pass_log.cpp).
struct PassLog {
  std::map<std::string, std::vector<std::string>> by_question;  // q_num -> lines
  std::vector<std::string> other;
  int vector_crop = 0, adopted = 0, restored = 0, page_image = 0, placeholder = 0;
  int warnings = 0;
  bool finished = false;  // "Successfully processed exam figures." seen
};
PassLog read_pass_log(const std::string& path);
void write_pass_lines(std::ostringstream& html, const std::vector<std::string>& lines);

struct Counts {
  int figures = 0, tables = 0, options = 0, missing = 0;
  // Items whose image file exists.
  int figures_made = 0, tables_made = 0, options_made = 0;
};

// One line: what the pass produced and how.
std::string summary_line(const Counts& c, const PassLog& log, const std::string& seconds);

// What the pass found doubtful about an item, from its `review` list: "code:
// message" each; "no image was produced" for an item the pass gave none.
std::vector<std::pair<std::string, std::string>> doubts_of(const Json& obj);

// One item: its image at print size beside its source region, its doubts
// under it (items.cpp). `label` names it on the page ("Figure 1"), `mark`
// on the page thumbnails ("Q3 figure 1").
void write_item(std::ostringstream& html, PageCache& cache, PageMarks& marks, const Json& obj, const Source& src,
                const std::string& label, const std::string& mark, const std::string& region_png,
                const fs::path& page_dir, Counts& counts, int& made);

}  // namespace review_sheet
