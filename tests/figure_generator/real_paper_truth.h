#pragma once
// Truth sets of real exam papers: items measured by hand on corpus pages, the
// rough boxes a vision model would give for them, and the scoring of the crops
// the engine makes from those rough boxes.
//
// A crop is scored by where it lands on its page: its picture is found in a
// rendering of the page (or in the clean page image of a scan), which gives
// the rectangle of the page it holds. Against the item's true box (the ink of
// the item with all its own labels) that rectangle
//   - cuts the item when one of its edges lies inside the true box by more
//     than the tolerance;
//   - holds foreign ink when the crop shows ink outside the true box widened
//     by the tolerance (a neighbour's text, rule, frame edge or picture);
// and the IoU is that of the ink the crop shows with the true box.
#include "common/image.h"
#include "common/json.h"
#include "pdf_splitter/pdf_page.h"

#include <opencv2/core.hpp>
#include <opencv2/core/matx.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ee::truth {

// [x0, y0, x1, y1]: PDF points of the page (origin top-left) or pixels of a
// page image.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double w() const { return x1 - x0; }
  double h() const { return y1 - y0; }
  bool contains(const Box& b) const { return b.x0 >= x0 && b.y0 >= y0 && b.x1 <= x1 && b.y1 <= y1; }
};
Box box_of(const Json& v);
Json json_of(const Box& b);
std::string show(const Box& b);
double iou(const Box& a, const Box& b);
Box grown(const Box& b, double d);
Box scaled(const Box& b, double s);

// Ways a vision model misses: every side out (loose), the whole box moved
// (shifted: two sides in, two out) or every side in (cut), each side by 3 to
// 12 % of the true box's width or height.
enum class Variant { loose, shifted, cut };
inline constexpr std::array<Variant, 3> kVariants{Variant::loose, Variant::shifted, Variant::cut};
const char* variant_name(Variant v);
// Deterministic per item and variant: the same id gives the same box on every
// run and machine.
Box rough_box(const std::string& id, Variant v, const Box& truth);

// A fixed 64-bit hash of a text (FNV-1a): seeds and fractions that do not
// change with the library or the machine.
std::uint64_t stable_hash(const std::string& s);

// box_2d [ymin, xmin, ymax, xmax] on the 0..1000 scale of a frame that spans
// x0..x1 across and y0..y1 down, rounded to whole numbers and kept within
// 0..1000, as a vision model writes it.
Json box2d_in(const Box& b, const Box& frame);

std::string corpus_dir();
std::string truth_path(const std::string& name);
bool corpus_present();

// One item of a truth file (see tests/figure_generator/truth/README.md).
struct Item {
  std::string id, corpus_file, role, kind, description;
  int page_idx = 0;
  int question = 0;
  std::vector<std::string> covers;
  Box truth, outer;
  // "<pipeline>/<variant>" -> what the engine does there today.
  std::map<std::string, std::string> known_failures;
  const Json* raw = nullptr;
  bool is_table() const { return role == "table"; }
  const std::string* known(const std::string& pipeline, Variant v) const;
};
std::vector<Item> read_items(const Json& truth, const char* box_key = "true_box_pt",
                             const char* outer_key = "outer_bound_pt");

// A rendering of a page or page image for finding crops on it: grey for the
// search and RGB for the ink, `dpi` pixels per inch of the item's units (72
// points per inch for PDF pages; 72 for a page image measured in its own
// pixels makes one unit one pixel).
struct PageImage {
  cv::Mat grey;   // CV_8U
  cv::Mat ink;    // CV_8U, 255 where a channel is below the ink threshold
  double px_per_unit = 1.0;
};
PageImage page_image_of(const RgbImage& rgb, double px_per_unit, int ink_below = 250);

// Where a crop lies on the page.
struct Placement {
  bool found = false;
  double score = 0;  // normalised correlation of the best fit
  Box rect;          // the page area the crop holds (page units)
  Box ink;           // the ink the crop shows (page units); empty when none
  bool has_ink = false;
  double angle_deg = 0;  // the turn that fitted best, for turned crops
  // Crop pixel (x, y) -> page units.
  cv::Matx23d crop_to_page{1, 0, 0, 0, 1, 0};
  // The crop's ink (255) in its own pixels, or the page's under it, and the
  // map of its pixels to page units.
  cv::Mat ink_mask;
  cv::Matx23d mask_to_page{1, 0, 0, 0, 1, 0};
};
struct PlaceOptions {
  // Pixels of the crop per page unit (600 DPI crop of a PDF page: 600 / 72).
  double crop_px_per_unit = 600.0 / 72.0;
  // Only placements inside this page area are looked for.
  Box search{};
  // The crop's own ink: any channel below this value.
  int ink_below = 250;
  // Turns tried (degrees, positive clockwise on screen) when the crop may have
  // been straightened; {0} for crops cut straight from the page.
  std::vector<double> angles{0.0};
  // The ink the crop shows is taken from the page (clean page image of a
  // degraded scan) rather than from the crop's own pixels.
  bool ink_from_page = false;
  // Gaussian blur (sigma, page pixels) of the crop before it is compared, for
  // crops with sensor noise; the page image should be blurred alike.
  double smooth_px = 0;
};
// Nothing found (never a failure) for a crop too small to compare at the
// page's scale.
Placement place_crop(const PageImage& page, const RgbImage& crop, const PlaceOptions& opt);
// A crop file to score: its pixels, or nothing with what is wrong with it (it
// does not decode, or it is empty: no pixel across or down), so that the row
// is reported as a crop that failed and the other crops are still scored.
std::optional<RgbImage> read_crop(const std::string& path, std::string& why);
// The bounding box, in the crop's pixels, of a box given in page units.
Box page_box_in_crop(const Placement& p, const Box& b);

// Scoring tolerance in page units, and the score of one crop.
struct Score {
  bool produced = false;  // an image came back
  Placement where;
  double cut = 0;  // deepest edge inside the true box
  std::string cut_sides;
  double foreign = 0;  // farthest ink outside the true box
  std::string foreign_sides;
  long long foreign_px = 0;  // crop pixels of ink outside the widened true box
  double iou = 0;
  std::string note;  // what went wrong when nothing could be scored
  bool cuts(double tol) const { return !produced || !where.found || cut > tol; }
  bool holds_foreign(double tol) const { return produced && where.found && foreign > tol && foreign_px > 2; }
};
Score score_crop(const Placement& p, const Box& truth, double tol);

// What a PDF page holds, for telling what a crop took in or left out.
struct PageModel {
  std::vector<Word> words;
  std::vector<Drawing> drawings;
  std::vector<ImagePlacement> pictures;
};
PageModel model_of(const PdfPage& page);
// Names what the crop took in beyond the item and what of the item it left
// out: words, rules and pictures of the page.
std::string seen_on_page(const PageModel& page, const Score& s, const Box& truth, double tol);

// One scored crop for the report.
struct Row {
  const Item* item = nullptr;
  std::string pipeline;
  Variant variant = Variant::loose;
  Box rough;
  Score score;
  std::string known;  // non-empty: a known failure, not asserted
  std::string seen;   // what the page holds where the crop goes wrong
};

struct Summary {
  int crops = 0, cut = 0, foreign = 0, whole_clean = 0, missing = 0;
  double mean_iou = 0;
  int items = 0, items_right_all = 0;
};
Summary summarise(const std::vector<Row>& rows, double tol, const std::string& pipeline,
                  const Variant* only = nullptr);
// The table item by item, then the summary per variant and over all crops.
void print_report(const std::string& title, const std::vector<Row>& rows, double tol, const std::string& unit);
// Asserts every crop that is not a known failure (whole, no foreign ink) and
// the mean IoU of those crops; reports known failures that now pass.
void expect_rows(const std::vector<Row>& rows, double tol, double min_mean_iou, const std::string& unit);
// When EE_TRUTH_FAILURES names a file, the measured failures of the rows are
// appended to it as JSON lines ({"id", "key", "what"}), ready to be reviewed
// and copied into a truth file.
void dump_failures(const std::vector<Row>& rows, double tol, const std::string& unit);
// The same for one measured failure of another check.
void dump_failure(const std::string& id, const std::string& key, const std::string& what);

// Runs the tasks on a few threads at once (the engine runs they start are
// separate processes); exceptions are rethrown after all have ended.
void run_parallel(std::vector<std::function<void()>> tasks, int threads = 3);

}  // namespace ee::truth
