// The white-gap trace on scanned pages, judged against boxes measured by hand
// (truth/scanned_figures.json, described in truth/README.md).
//
// Two kinds of page:
//   - copies of the digital CSAT pages of the publisher truth set, rendered at
//     split's 150 dpi and made to look like a flatbed scan (paper tone, blur,
//     sensor noise, dust; all seeded), split with `split-image --engine-mode
//     scanned`; their true boxes are the publisher set's, in points;
//   - the real scans of the corpus, split with `split --engine-mode scanned`,
//     whose boxes were measured on the column images, in pixels.
// Every item gets a loose, a shifted and a cut rough box on its column image
// and is cut by `generate-figures --engine-mode scanned`, one question per
// item. Each crop is found on the clean page (the rendering before the
// scan-like damage, or the scan's column image), turned back where the engine
// straightened it, and scored as the publisher crops are. On top:
//   - tilted copies: some pages are scanned turned by 0.3 to 1.0 degrees; no
//     crop may come out turned the wrong way or past straight;
//   - paper stays white: the paper around a shaded figure reads at least 248 in
//     every channel of the crop.
#include "real_paper_truth.h"

#include "common/files.h"
#include "common/image_io.h"
#include "cut/crop_check.h"
#include "figure_generator/exam_document.h"
#include "pdf_fixture.h"
#include "pdf_splitter/pdf_page.h"
#include "record/review.h"
#include "visual_tracer/autocrop.h"
#include "visual_tracer/raster_tracer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace ee {
namespace {

using namespace truth;
using test::run_engine;

// Pages are rendered (and the scans split) at split's default resolution.
constexpr double kScanDpi = 150.0;
constexpr double kPxPerPt = kScanDpi / 72.0;
// Two points (four pixels at 150 dpi): the blur of the copy spreads an edge by
// a pixel, the trace's crops are found to within half a pixel, and a crop the
// engine straightened is found turned back to within a twentieth of a degree.
constexpr double kTolerancePt = 2.0;
constexpr double kTolerancePx = 4.0;
constexpr double kMinMeanIou = 0.93;
// Past straight by more than this is a crop turned too far; the wrong way by
// more than kWrongWayDeg is a crop turned against its tilt.
constexpr double kPastStraightDeg = 0.2;
constexpr double kWrongWayDeg = 0.1;
// Ink of a real scan: darker than this, in pieces of at least kScanSpeckPx
// pixels (the boxes of scanned_figures.json were measured so).
constexpr int kScanInk = 180;
constexpr int kScanSpeckPx = 20;
// Paper must read at least this in every channel.
constexpr int kWhitePaper = 248;
// Crops of the copies are compared with the clean page after a light blur of
// both, so that the sensor noise does not decide where they fit.
constexpr double kSmoothPx = 1.0;

class RealScans : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!corpus_present()) GTEST_SKIP() << "the corpus of real papers is not at " << corpus_dir();
  }
};

// ---------------------------------------------------------------------------
// A flatbed copy of a clean page.

struct ScanCopy {
  RgbImage clean;  // the rendering, the reference for scoring
  RgbImage scan;   // the copy given to split-image
  cv::Mat dust;    // 255 where dust was put, in the clean page's pixels
  std::string png;
  double tilt_deg = 0;
};

// Paper of tone 240-248 (slightly warm), ink lifted to about 28, the page
// turned by `tilt_deg` (clockwise on screen), a light blur, sensor noise and
// specks of dust: as a flatbed scan of the printed page looks. Seeded, so the
// copy is the same on every run.
RgbImage flatbed_copy(const RgbImage& clean, std::uint64_t seed, double tilt_deg, cv::Mat& dust_on_clean) {
  cv::RNG rng(seed);
  const double tone = 240 + rng.uniform(0, 9);
  const double paper[3] = {tone, tone - rng.uniform(0, 2), tone - rng.uniform(1, 4)};
  // A fresh image: the clean page stays as it is, the reference of the scores.
  cv::Mat img;
  const cv::Point2f centre(clean.cols / 2.0f, clean.rows / 2.0f);
  const cv::Mat turn = cv::getRotationMatrix2D(centre, -tilt_deg, 1.0);
  if (tilt_deg != 0.0)
    cv::warpAffine(clean, img, turn, clean.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
  else
    img = clean;
  cv::Mat f;
  img.convertTo(f, CV_32FC3);
  std::vector<cv::Mat> ch;
  cv::split(f, ch);
  constexpr double kInk = 28.0;
  for (int c = 0; c < 3; ++c) ch[c] = ch[c] * ((paper[c] - kInk) / 255.0) + kInk;
  cv::merge(ch, f);
  cv::GaussianBlur(f, f, cv::Size(0, 0), 0.7);
  cv::Mat noise(f.size(), CV_32FC3);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, 3.0);
  f += noise;
  cv::Mat dust(clean.size(), CV_8U, cv::Scalar(0));
  const int specks = 60 + rng.uniform(0, 40);
  for (int i = 0; i < specks; ++i) {
    const cv::Point p(rng.uniform(0, clean.cols), rng.uniform(0, clean.rows));
    const int r = rng.uniform(0, 2);
    const double v = rng.uniform(60, 150);
    cv::circle(f, p, r, cv::Scalar(v, v, v), cv::FILLED);
    cv::circle(dust, p, r + 2, cv::Scalar(255), cv::FILLED);
  }
  // The dust as the clean page sees it.
  if (tilt_deg != 0.0)
    cv::warpAffine(dust, dust_on_clean, turn, clean.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
  else
    dust_on_clean = dust;
  cv::Mat out;
  f.convertTo(out, CV_8UC3);
  return out;
}

// ---------------------------------------------------------------------------
// Items of the scanned set.

struct ScanItem {
  Item item;
  bool digital = false;  // a copy of a digital page, boxes in points
  bool shaded = false;   // grey areas: the paper around them must stay white
  std::string mode = "scanned";
  std::string column_image;  // real scans: the column image it is measured on
  int columns_w = 0, columns_h = 0;
  Json vector_crop;  // real scans in publisher mode: a block naming a missing PDF
};

struct ScanSet {
  std::vector<ScanItem> items;
  std::map<std::pair<std::string, int>, double> tilted;  // page -> tilt
};

ScanSet read_scan_set() {
  const Json scans = read_exam_document(truth_path("scanned_figures.json"));
  const Json digital = read_exam_document(truth_path("csat_figures.json"));
  std::map<std::string, const Json*> by_id;
  for (const Json& j : digital.at("items")) by_id[j.at("id").get<std::string>()] = &j;
  ScanSet set;
  for (const Json& j : scans.at("items")) {
    ScanItem s;
    if (j.contains("from")) {
      const std::string id = j.at("id").get<std::string>();
      EXPECT_TRUE(by_id.count(id)) << id << " is not in " << j.at("from").get<std::string>();
      if (!by_id.count(id)) continue;
      Json one = *by_id.at(id);
      one.erase("known_failure");
      if (j.contains("known_failure")) one["known_failure"] = j.at("known_failure");
      const Json wrap = Json::object({{"items", Json::array({one})}});
      s.item = read_items(wrap).front();
      s.digital = true;
    } else {
      const Json wrap = Json::object({{"items", Json::array({j})}});
      s.item = read_items(wrap, "true_box_px", "outer_bound_px").front();
      s.column_image = j.at("column_image").get<std::string>();
      s.columns_w = int(to_integer(j.at("column_image_size_px").at(0), "w"));
      s.columns_h = int(to_integer(j.at("column_image_size_px").at(1), "h"));
      s.mode = j.value("engine_mode", "scanned");
      if (j.contains("_vector_crop")) s.vector_crop = j.at("_vector_crop");
    }
    s.item.raw = nullptr;
    s.shaded = j.value("shaded", false);
    set.items.push_back(std::move(s));
  }
  for (const Json& t : scans.value("tilted_pages", Json::array()))
    set.tilted[{t.at("corpus_file").get<std::string>(), int(to_integer(t.at("page_idx"), "page_idx"))}] =
        number_value(t.at("tilt_deg"), "tilt_deg");
  return set;
}

// ---------------------------------------------------------------------------
// Finding crops.

// Removes the pieces of ink smaller than `min_px` pixels from a mask.
void drop_specks(cv::Mat& ink, int min_px) {
  cv::Mat labels, stats, centres;
  const int n = cv::connectedComponentsWithStats(ink, labels, stats, centres, 8, CV_32S);
  std::vector<std::uint8_t> keep(std::size_t(n), 0);
  for (int i = 1; i < n; ++i) keep[std::size_t(i)] = stats.at<int>(i, cv::CC_STAT_AREA) >= min_px;
  for (int y = 0; y < ink.rows; ++y) {
    std::uint8_t* m = ink.ptr<std::uint8_t>(y);
    const int* l = labels.ptr<int>(y);
    for (int x = 0; x < ink.cols; ++x)
      if (m[x] && !keep[std::size_t(l[x])]) m[x] = 0;
  }
}

// Crops may come at the page image's resolution or, cut from a scan PDF, at
// the scan's own; the resolution a PNG records, when there is one.
std::optional<double> png_dpi(const std::string& path) {
  const std::vector<std::uint8_t> b = read_file_bytes(path);
  for (std::size_t i = 8; i + 12 <= b.size();) {
    const std::uint32_t len = (std::uint32_t(b[i]) << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3];
    const std::string type(reinterpret_cast<const char*>(&b[i + 4]), 4);
    if (type == "pHYs" && len >= 9 && i + 17 <= b.size()) {
      const std::uint32_t ppm = (std::uint32_t(b[i + 8]) << 24) | (b[i + 9] << 16) | (b[i + 10] << 8) | b[i + 11];
      if (b[i + 16] == 1 && ppm > 0) return ppm * 0.0254;
      return std::nullopt;
    }
    if (type == "IDAT" || type == "IEND") break;
    i += 12 + len;
  }
  return std::nullopt;
}

std::vector<double> angle_range(double from, double to, double step) {
  std::vector<double> v;
  for (double a = from; a <= to + 1e-9; a += step) v.push_back(std::round(a * 1000.0) / 1000.0);
  return v;
}

// The best placement of a crop on its clean page: straight first, then turned
// (the engine straightens scanned crops), each at the page image's scale and at
// the scale its PNG records; the angle refined to a few hundredths.
Placement find_scan_crop(const PageImage& page, const RgbImage& crop, const std::string& path, double page_dpi,
                         const Box& search, bool fine_angle) {
  std::vector<double> scales{page_dpi};
  if (const auto dpi = png_dpi(path); dpi && std::abs(*dpi - page_dpi) > 2.0 && std::abs(*dpi - 600.0) > 2.0)
    scales.push_back(*dpi);
  Placement best;
  for (const double dpi : scales) {
    PlaceOptions opt;
    opt.crop_px_per_unit = dpi / page_dpi * page.px_per_unit;
    opt.ink_from_page = true;
    opt.smooth_px = kSmoothPx;
    // Straight, near the item; a crop that reaches far past it on the whole page.
    opt.angles = {0.0};
    opt.search = search;
    Placement p = place_crop(page, crop, opt);
    if (!p.found || p.score < 0.9) {
      opt.search = {};
      const Placement q = place_crop(page, crop, opt);
      if (q.found && q.score > p.score) p = q;
    }
    // Turned: the engine straightens scanned crops. A turn of a few degrees
    // keeps the crop's middle where it was, so it is looked for near there.
    // Each finer round searches around the last one's best and is taken as it
    // comes: the rounds compare middles of different sizes, so their scores
    // do not compare.
    if (p.found && (p.score < 0.97 || fine_angle)) {
      opt.search = grown(p.rect, 12.0 / page.px_per_unit);
      for (const double step : {0.5, 0.1, 0.02}) {
        if (step < 0.05 && !fine_angle) break;
        opt.angles = step == 0.5 ? angle_range(-3.5, 3.5, step)
                                 : angle_range(p.angle_deg - 5 * step, p.angle_deg + 5 * step, step);
        const Placement q = place_crop(page, crop, opt);
        if (q.found) p = q;
      }
    }
    if (p.found && p.score > best.score) best = p;
  }
  return best;
}

// The 5th percentile of each channel of the crop where the clean page is paper
// (white, three pixels clear of ink, no dust): 95 % of the paper reads at least
// this much.
std::array<int, 3> paper_reading(const RgbImage& crop, const Placement& p, const cv::Mat& paper_on_page,
                                 double page_px_per_unit) {
  cv::Matx23d a = p.crop_to_page;
  for (int k = 0; k < 6; ++k) a.val[k] *= page_px_per_unit;
  cv::Mat paper;
  cv::warpAffine(paper_on_page, paper, cv::Mat(a), crop.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                 cv::BORDER_CONSTANT, cv::Scalar(0));
  std::array<int, 3> out{-1, -1, -1};
  std::vector<cv::Mat> ch;
  cv::split(crop, ch);
  const int n = cv::countNonZero(paper);
  if (n < 50) return out;
  for (int c = 0; c < 3; ++c) {
    int hist[256] = {0};
    for (int y = 0; y < crop.rows; ++y) {
      const std::uint8_t* m = paper.ptr<std::uint8_t>(y);
      const std::uint8_t* v = ch[c].ptr<std::uint8_t>(y);
      for (int x = 0; x < crop.cols; ++x)
        if (m[x]) ++hist[v[x]];
    }
    int seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += hist[v];
      if (seen >= 0.05 * n) {
        out[c] = v;
        break;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// One page of the set, as split gave it.

struct ScanPage {
  std::string file;
  int page_idx = 0;
  double tilt = 0;
  bool digital = false;
  ScanCopy copy;
  std::map<std::string, std::string> columns;   // "left"/"right" -> column image path
  std::map<std::string, Placement> on_page;     // where each column image lies on the clean page
  std::map<std::string, double> column_tilt;    // the turn each column image still has
  Json record;                                  // real scans: the split's record of the item's image
};

// The turn and offset that carry an image onto the clean page: patches of
// the image with ink in them are found on the page one by one, straight, near
// where `approx` (image pixels -> page pixels) puts them; the turn and offset
// that carry their middles onto the places found (least squares) are the
// image's. A fit of the image whole cannot tell a turn of a few tenths of a
// degree this well. `angle_deg` of the result is the image's content turn
// against the page, clockwise positive.
Placement fit_by_patches(const cv::Mat& img_grey, const cv::Mat& page_grey, const cv::Matx23d& approx, int grid_x,
                         int grid_y, int patch, int reach) {
  Placement out;
  std::vector<cv::Point2d> from, to;
  for (int gy = 0; gy < grid_y; ++gy)
    for (int gx = 0; gx < grid_x; ++gx) {
      const int x = int((gx + 0.5) / grid_x * img_grey.cols) - patch / 2;
      const int y = int((gy + 0.5) / grid_y * img_grey.rows) - patch / 2;
      const cv::Rect r = cv::Rect(x, y, patch, patch) & cv::Rect(0, 0, img_grey.cols, img_grey.rows);
      if (r.width < patch || r.height < patch) continue;
      cv::Scalar mean, dev;
      cv::meanStdDev(img_grey(r), mean, dev);
      if (dev[0] < 20) continue;  // paper: nothing to fit
      const double px = approx(0, 0) * r.x + approx(0, 1) * r.y + approx(0, 2);
      const double py = approx(1, 0) * r.x + approx(1, 1) * r.y + approx(1, 2);
      const cv::Rect area = cv::Rect(int(std::lround(px)) - reach, int(std::lround(py)) - reach, patch + 2 * reach,
                                     patch + 2 * reach) &
                            cv::Rect(0, 0, page_grey.cols, page_grey.rows);
      if (area.width < patch + 2 || area.height < patch + 2) continue;
      cv::Mat res;
      cv::matchTemplate(page_grey(area), img_grey(r), res, cv::TM_CCOEFF_NORMED);
      double score = 0;
      cv::Point at;
      cv::minMaxLoc(res, nullptr, &score, nullptr, &at);
      if (score < 0.6) continue;
      // Sub-pixel: a parabola through the neighbours on each axis.
      auto off = [](float a, float b, float c) {
        const double den = double(a) - 2.0 * b + c;
        return std::abs(den) < 1e-9 ? 0.0 : std::clamp(0.5 * (double(a) - c) / den, -0.5, 0.5);
      };
      double sx = 0, sy = 0;
      if (at.x > 0 && at.x + 1 < res.cols) sx = off(res.at<float>(at.y, at.x - 1), res.at<float>(at.y, at.x), res.at<float>(at.y, at.x + 1));
      if (at.y > 0 && at.y + 1 < res.rows) sy = off(res.at<float>(at.y - 1, at.x), res.at<float>(at.y, at.x), res.at<float>(at.y + 1, at.x));
      from.push_back({r.x + patch / 2.0, r.y + patch / 2.0});
      to.push_back({area.x + at.x + sx + patch / 2.0, area.y + at.y + sy + patch / 2.0});
    }
  if (from.size() < 2) return out;
  cv::Point2d fm(0, 0), tm(0, 0);
  for (std::size_t i = 0; i < from.size(); ++i) fm += from[i], tm += to[i];
  fm *= 1.0 / double(from.size()), tm *= 1.0 / double(from.size());
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const cv::Point2d a = from[i] - fm, b = to[i] - tm;
    sxy += a.x * b.y - a.y * b.x;
    sxx += a.x * b.x + a.y * b.y;
  }
  // page = R(phi) image + t, phi measured from x towards y (clockwise on
  // screen); the image's content is then turned by -phi.
  const double phi = std::atan2(sxy, sxx), c = std::cos(phi), s = std::sin(phi);
  out.found = true;
  out.score = 1.0;
  out.angle_deg = -phi * 180.0 / CV_PI;
  out.crop_to_page = cv::Matx23d(c, -s, tm.x - (c * fm.x - s * fm.y), s, c, tm.y - (s * fm.x + c * fm.y));
  out.rect = {out.crop_to_page(0, 2), out.crop_to_page(1, 2), out.crop_to_page(0, 2) + img_grey.cols,
              out.crop_to_page(1, 2) + img_grey.rows};
  return out;
}

cv::Mat smoothed_grey(const cv::Mat& rgb) {
  cv::Mat g;
  cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
  cv::GaussianBlur(g, g, cv::Size(0, 0), kSmoothPx);
  return g;
}

// Registers a column image on the clean page: its offset and the turn it still
// has (split-image straightens what it finds tilted), in the page's pixels.
Placement register_column(const RgbImage& clean, const RgbImage& column) {
  // Where the column lies, roughly: straight, at a quarter of the resolution.
  cv::Mat small;
  cv::resize(clean, small, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
  PlaceOptions opt;
  opt.crop_px_per_unit = 1.0;
  const Placement rough = place_crop(page_image_of(small, 0.25), column, opt);
  if (!rough.found) return rough;
  const Placement fit = fit_by_patches(smoothed_grey(column), smoothed_grey(clean), rough.crop_to_page, 3, 5, 160, 40);
  return fit.found ? fit : rough;
}

// A page of the set: its PDF, page index, and how it became images: "copy"
// for the flatbed copy of a digital page, else the engine mode split ran in
// on the PDF itself (real scans, and the traced column images of digital
// papers).
using PageKey = std::tuple<std::string, int, std::string>;

PageKey key_of(const ScanItem& s) { return {s.item.corpus_file, s.item.page_idx, s.digital ? "copy" : s.mode}; }

struct ScanRun {
  std::string dir;
  std::map<PageKey, ScanPage> pages;
};

std::string side_of(const ScanItem& s, double page_w) {
  if (!s.digital) return s.column_image;
  return (s.item.truth.x0 + s.item.truth.x1) / 2 < page_w / 2 ? "left" : "right";
}

// Renders, damages and splits every page of the items (digital copies), and
// splits each real scan once.
void prepare_pages(const ScanSet& set, bool tilted, ScanRun& run) {
  std::set<PageKey> wanted;
  for (const ScanItem& s : set.items) {
    if (tilted && (!s.digital || !set.tilted.count({s.item.corpus_file, s.item.page_idx}))) continue;
    wanted.insert(key_of(s));
  }
  std::mutex m;
  std::vector<std::function<void()>> tasks;
  // One split per PDF and mode for the pages measured on split's own images.
  std::map<std::pair<std::string, std::string>, std::string> splits;
  for (const PageKey& key : wanted) {
    ScanPage& pg = run.pages[key];
    pg.file = std::get<0>(key), pg.page_idx = std::get<1>(key);
    pg.digital = std::get<2>(key) == "copy";
    if (tilted) pg.tilt = set.tilted.at({pg.file, pg.page_idx});
    if (!pg.digital) {
      splits.emplace(std::make_pair(pg.file, std::get<2>(key)), "");
      continue;
    }
    tasks.push_back([&, key] {
      ScanPage& p = run.pages.at(key);
      PdfDocument doc = PdfDocument::open(path_join(corpus_dir(), p.file));
      const PdfPixmap pix = doc.page(p.page_idx).render_page(kPxPerPt);
      p.copy.clean = pix.image;
      const std::string tag = p.file.substr(0, p.file.size() - 4) + "_p" + std::to_string(p.page_idx);
      p.copy.scan = flatbed_copy(p.copy.clean, stable_hash(tag + (tilted ? "/tilted" : "")), p.tilt, p.copy.dust);
      p.copy.png = path_join(run.dir, tag + ".png");
      write_image_file(p.copy.png, p.copy.scan);
      const std::string out = path_join(run.dir, tag);
      const auto r = run_engine({"split-image", p.copy.png, out, "--engine-mode", "scanned"});
      std::lock_guard<std::mutex> lock(m);
      ASSERT_EQ(r.status, 0) << tag << ": " << r.out << r.err;
      p.columns["left"] = absolute_path(path_join(out, "page_1_left.png"));
      p.columns["right"] = absolute_path(path_join(out, "page_1_right.png"));
    });
  }
  for (auto& [fm, dir] : splits) {
    dir = path_join(run.dir, "split_" + fm.first.substr(0, fm.first.size() - 4) + "_" + fm.second);
    tasks.push_back([&, file = fm.first, mode = fm.second, dir = dir] {
      const auto r =
          run_engine({"split", path_join(corpus_dir(), file), dir, "--source-columns", "2", "--engine-mode", mode});
      std::lock_guard<std::mutex> lock(m);
      ASSERT_EQ(r.status, 0) << file << ": " << r.out << r.err;
    });
  }
  run_parallel(std::move(tasks));
  // Column images of the digital copies, placed on their clean pages.
  std::vector<std::function<void()>> reg;
  for (auto& [key, pg] : run.pages) {
    if (!pg.digital) continue;
    reg.push_back([p = &pg] {
      for (const char* side : {"left", "right"}) {
        const RgbImage col = decode_image_file(p->columns.at(side));
        // Cut straight from the copy as it was given (nothing straightened):
        // the column's place is its offset alone.
        const int x0 = std::string(side) == "left" ? 0 : p->copy.scan.cols - col.cols;
        const bool as_given = p->tilt == 0.0 && col.rows == p->copy.scan.rows && x0 >= 0 && col.cols <= p->copy.scan.cols &&
                              cv::norm(col, p->copy.scan(cv::Rect(x0, 0, col.cols, col.rows)), cv::NORM_INF) == 0;
        Placement on;
        if (as_given) {
          on.found = true;
          on.score = 1.0;
          on.crop_to_page = cv::Matx23d(1, 0, x0, 0, 1, 0);
          on.rect = {double(x0), 0, double(x0 + col.cols), double(col.rows)};
        } else {
          on = register_column(p->copy.clean, col);
        }
        p->on_page[side] = on;
        p->column_tilt[side] = on.angle_deg;
      }
    });
  }
  run_parallel(std::move(reg));
  // Pages split from their PDF: their column images and the split's records.
  for (auto& [key, pg] : run.pages) {
    if (pg.digital) continue;
    const std::string dir = splits.at({pg.file, std::get<2>(key)});
    const std::string meta_path = path_join(dir, "vector_meta.json");
    if (!path_exists(meta_path)) continue;
    const Json meta = parse_json(read_file_text(meta_path));
    for (const char* side : {"left", "right"}) {
      const std::string img = path_join(dir, "page_" + std::to_string(pg.page_idx + 1) + "_" + side + ".png");
      pg.columns[side] = absolute_path(img);
      if (meta.contains(img)) pg.record = meta.at(img);
    }
  }
}

// ---------------------------------------------------------------------------
// Documents, runs and scores.

struct ScanMade {
  const ScanItem* s;
  std::string pipeline;
  Variant variant;
  Box rough;  // in the item's units
  std::string column;
  std::string image;
  std::string note;
  std::vector<std::string> review;  // the codes the pass gave the figure
  std::string review_text;          // and its notes
};

// The rough box on the item's column image, as box_2d of that image.
Json rough_box_2d(const ScanItem& s, const ScanPage& pg, const Box& rough, std::string& column) {
  if (!s.digital) {
    column = pg.columns.at(s.column_image.find("_left") != std::string::npos ? "left" : "right");
    return box2d_in(rough, {0, 0, double(s.columns_w), double(s.columns_h)});
  }
  const std::string side = side_of(s, pg.copy.clean.cols / kPxPerPt);
  column = pg.columns.at(side);
  // The registration measures the page in its 150 dpi pixels.
  const Placement& on = pg.on_page.at(side);
  const Box in_column = page_box_in_crop(on, scaled(rough, kPxPerPt));
  const RgbImage col_size = decode_image_file(column);
  return box2d_in(in_column, {0, 0, double(col_size.cols), double(col_size.rows)});
}

std::vector<ScanMade> run_figures(const ScanSet& set, ScanRun& run, const std::string& pipeline, bool tilted) {
  std::vector<ScanMade> made;
  std::mutex m;
  std::vector<std::function<void()>> tasks;
  // One document per PDF, mode and variant; one question per item, so that
  // side-by-side items are not merged into one figure.
  std::map<std::pair<std::string, std::string>, std::vector<const ScanItem*>> groups;
  for (const ScanItem& s : set.items)
    if (run.pages.count(key_of(s))) groups[{s.item.corpus_file, s.mode}].push_back(&s);
  for (const auto& [key, list] : groups)
    for (const Variant v : kVariants)
      tasks.push_back([&, key = key, list = list, v] {
        Json doc = Json::object();
        doc["questions"] = Json::array();
        std::vector<ScanMade> mine;
        for (const ScanItem* s : list) {
          ScanPage& pg = run.pages.at(key_of(*s));
          ScanMade x{s, pipeline, v, rough_box(s->item.id, v, s->item.truth), "", "", "", {}, ""};
          Json fig = Json::object();
          fig["box_2d"] = rough_box_2d(*s, pg, x.rough, x.column);
          fig["type"] = s->item.is_table() ? "table" : "diagram";
          fig["description"] = s->item.description;
          fig["source_image"] = x.column;
          Json q = Json::object();
          q["number"] = doc["questions"].size() + 1;
          q["page_image_path"] = x.column;
          if (!s->vector_crop.is_null()) {
            Json vc = s->vector_crop;
            vc["pdf_path"] = path_join(run.dir, vc.at("pdf_path").get<std::string>());
            fig["_vector_crop"] = vc;
          } else if (!s->digital && !pg.record.is_null()) {
            // The host copies the split's record of the scan's image.
            Json vc = pg.record;
            vc["page_num"] = s->item.page_idx + 1;
            q["_vector_crop"] = vc;
          }
          q["figures"] = Json::array({fig});
          doc["questions"].push_back(q);
          mine.push_back(x);
        }
        const std::string base = path_join(run.dir, pipeline + "_" + key.first.substr(0, key.first.size() - 4) + "_" +
                                                        key.second + "_" + variant_name(v));
        write_exam_document(base + ".json", doc);
        const auto r = run_engine({"generate-figures", base + ".json", base, "--engine-mode", key.second});
        if (r.status != 0) {
          for (ScanMade& x : mine) x.note = "generate-figures failed: " + r.out + r.err;
        } else {
          const Json done = read_exam_document(base + ".json");
          for (std::size_t i = 0; i < mine.size(); ++i) {
            const Json& f = done.at("questions").at(i).at("figures").at(0);
            if (is_usable_path(member(f, "image_path"))) mine[i].image = f.at("image_path").get<std::string>();
            else mine[i].note = "no image recorded";
            if (const Json* rv = member(f, "review"))
              for (const Json& n : *rv) {
                mine[i].review.push_back(n.at("code").get<std::string>());
                mine[i].review_text += "\n    " + n.at("message").get<std::string>();
              }
          }
        }
        (void)tilted;
        std::lock_guard<std::mutex> lock(m);
        made.insert(made.end(), mine.begin(), mine.end());
      });
  run_parallel(std::move(tasks));
  return made;
}

struct ScanScore {
  Row row;
  bool digital = false;
  double residual = 0, column_tilt = 0;  // tilted copies
  bool turned_wrong = false;
  std::array<int, 3> paper{-1, -1, -1};  // shaded items
};

std::vector<ScanScore> score_scans(const std::vector<ScanMade>& made, ScanRun& run, bool tilted) {
  std::vector<ScanScore> out(made.size());
  std::map<PageKey, std::vector<std::size_t>> by_page;
  for (std::size_t i = 0; i < made.size(); ++i) by_page[key_of(*made[i].s)].push_back(i);
  std::vector<std::function<void()>> tasks;
  for (const auto& [key, list] : by_page)
    tasks.push_back([&, key = key, list = list] {
      ScanPage& pg = run.pages.at(key);
      // Digital copies are scored on the clean page in points; real scans on
      // their column image in its pixels.
      std::map<std::string, PageImage> images;
      PageModel model;
      cv::Mat paper;
      if (pg.digital) {
        images["page"] = page_image_of(pg.copy.clean, kPxPerPt);
        cv::GaussianBlur(images["page"].grey, images["page"].grey, cv::Size(0, 0), kSmoothPx);
        PdfDocument doc = PdfDocument::open(path_join(corpus_dir(), pg.file));
        model = model_of(doc.page(pg.page_idx));
        cv::Mat ink;
        cv::dilate(images["page"].ink, ink, cv::Mat(), cv::Point(-1, -1), 3);
        cv::Mat dust;
        cv::dilate(pg.copy.dust, dust, cv::Mat(), cv::Point(-1, -1), 2);
        paper = 255 - cv::max(ink, dust);
      }
      for (const std::size_t i : list) {
        const ScanMade& x = made[i];
        ScanScore& sc = out[i];
        Row& r = sc.row;
        sc.digital = x.s->digital;
        r.item = &x.s->item;
        r.pipeline = x.pipeline;
        r.variant = x.variant;
        r.rough = x.rough;
        if (const std::string* k = x.s->item.known(x.pipeline, x.variant)) r.known = *k;
        if (x.image.empty() || !path_exists(x.image)) {
          r.score.note = x.note.empty() ? "no image written" : x.note;
          continue;
        }
        std::string why;
        const std::optional<RgbImage> read = read_crop(x.image, why);
        if (!read) {
          r.score.note = why;
          continue;
        }
        const RgbImage& crop = *read;
        const double tol = x.s->digital ? kTolerancePt : kTolerancePx;
        const PageImage* page = nullptr;
        if (x.s->digital) {
          page = &images.at("page");
        } else {
          if (!images.count(x.column)) {
            const RgbImage col = decode_image_file(x.column);
            EXPECT_TRUE(col.cols == x.s->columns_w && col.rows == x.s->columns_h)
                << x.s->item.id << ": the column image is " << col.cols << " x " << col.rows << " px, its boxes were "
                << "measured on " << x.s->columns_w << " x " << x.s->columns_h;
            // Scan ink: darker than paper grain and JPEG noise, in pieces of 20
            // pixels or more (a stray dot of the pen is not a neighbour's ink).
            images[x.column] = page_image_of(col, 1.0, x.s->mode == "scanned" ? kScanInk : 250);
            if (x.s->mode == "scanned") drop_specks(images[x.column].ink, kScanSpeckPx);
            cv::GaussianBlur(images[x.column].grey, images[x.column].grey, cv::Size(0, 0), kSmoothPx);
          }
          page = &images.at(x.column);
        }
        const Box search = grown(x.s->item.outer, x.s->digital ? 60.0 : 120.0);
        Placement p = find_scan_crop(*page, crop, x.image, kScanDpi, search, tilted);
        r.score = score_crop(p, x.s->item.truth, tol);
        if (p.found && p.score < 0.3) {
          r.score.where.found = false;
          r.score.note = "not found on its page (best fit " + std::to_string(p.score) + ")";
          continue;
        }
        if (x.s->digital) r.seen = seen_on_page(model, r.score, x.s->item.truth, tol);
        if (tilted && p.found) {
          // Found with angles in steps of 0.02 degree.
          sc.residual = p.angle_deg;
          const std::string side = side_of(*x.s, pg.copy.clean.cols / kPxPerPt);
          sc.column_tilt = pg.column_tilt.count(side) ? pg.column_tilt.at(side) : 0.0;
          const double c = sc.column_tilt, t = sc.residual;
          const double lo = std::abs(c) < 0.05 ? -kPastStraightDeg : c > 0 ? -kPastStraightDeg : c - kWrongWayDeg;
          const double hi = std::abs(c) < 0.05 ? kPastStraightDeg : c > 0 ? c + kWrongWayDeg : kPastStraightDeg;
          sc.turned_wrong = t < lo || t > hi;
        }
        if (x.s->shaded && x.s->digital && p.found) sc.paper = paper_reading(crop, p, paper, page->px_per_unit);
      }
    });
  run_parallel(std::move(tasks));
  return out;
}

std::vector<Row> rows_of(const std::vector<ScanScore>& s) {
  std::vector<Row> rows;
  for (const ScanScore& x : s) rows.push_back(x.row);
  return rows;
}

std::string fixed(double v, int prec = 2) {
  std::ostringstream o;
  o << std::fixed << std::setprecision(prec) << v;
  return o.str();
}

// The scored crops in the two units: digital copies in points, scans in pixels.
void report_and_expect(const std::string& title, const std::vector<ScanScore>& scores) {
  std::vector<Row> pt, px;
  for (const ScanScore& s : scores) (s.digital ? pt : px).push_back(s.row);
  print_report(title + ": copies of the digital papers", pt, kTolerancePt, "pt");
  print_report(title + ": real scans and traced column images", px, kTolerancePx, "px");
  dump_failures(pt, kTolerancePt, "pt");
  dump_failures(px, kTolerancePx, "px");
  expect_rows(pt, kTolerancePt, kMinMeanIou, "pt");
  expect_rows(px, kTolerancePx, kMinMeanIou, "px");
}

ScanRun new_run(const std::string& tag) {
  ScanRun run;
  run.dir = test::make_temp_dir(tag);
  return run;
}

// The pass's own doubts about its traced crops against what the scoring
// found: a crop that cuts its item is to be called "cut", one that holds
// foreign ink "neighbour_in", and a clean one neither. Without a page model a
// trace sees only ink through its edges and lines of writing apart from the
// figure, so some faults go unsaid; what is said of a clean crop is counted
// and may not grow (`max_said_of_clean`), and where there are faulty crops
// enough to measure, the share said may not fall below what was measured
// (cut 3 of 18, neighbour_in 9 of 22).
void expect_trace_doubts(const std::vector<ScanMade>& made, const std::vector<ScanScore>& scores,
                         double max_said_of_clean) {
  struct Tally {
    int faulty = 0, said = 0, clean = 0, said_of_clean = 0;
  };
  std::map<std::string, Tally> tally;
  std::map<std::string, int> codes;
  int scored = 0, clean = 0, clean_flagged = 0;
  auto said = [](const std::vector<std::string>& v, const std::string& c) {
    return std::find(v.begin(), v.end(), c) != v.end();
  };
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const Row& r = scores[i].row;
    for (const std::string& c : made[i].review) ++codes[c];
    if (!r.score.produced || !r.score.where.found) continue;
    ++scored;
    const double tol = scores[i].digital ? kTolerancePt : kTolerancePx;
    const bool cut = r.score.cuts(tol), foreign = r.score.holds_foreign(tol);
    for (const auto& [code, faulty] : {std::pair<std::string, bool>{"cut", cut}, {"neighbour_in", foreign}}) {
      Tally& t = tally[code];
      if (faulty) {
        ++t.faulty;
        t.said += said(made[i].review, code);
        if (!said(made[i].review, code))
          std::cout << "[doubts] not said: " << r.item->id << " " << variant_name(r.variant) << ": " << code << " (cuts "
                    << r.score.cut << " " << r.score.cut_sides << ", foreign " << r.score.foreign << " "
                    << r.score.foreign_sides << " " << r.score.foreign_px << " px; " << r.seen << ")" << made[i].review_text << "\n";
      } else if (!cut && !foreign) {
        ++t.clean;
        if (said(made[i].review, code)) {
          ++t.said_of_clean;
          std::cout << "[doubts] said of a clean crop: " << r.item->id << " " << variant_name(r.variant) << ": " << code
                    << made[i].review_text << "\n";
        }
      }
    }
    if (!cut && !foreign) {
      ++clean;
      clean_flagged += said(made[i].review, "cut") || said(made[i].review, "neighbour_in");
    }
  }
  std::cout << "[doubts] generate-figures in scanned mode: " << scores.size() << " images, " << scored
            << " found on their pages, " << clean << " clean (" << clean_flagged << " called cut or neighbour_in)\n";
  for (const auto& [code, t] : tally)
    std::cout << "[doubts]   " << code << ": " << t.said << " of " << t.faulty << " faulty crops said, "
              << t.said_of_clean << " of " << t.clean << " clean crops said\n";
  std::string all;
  for (const auto& [c, n] : codes) all += (all.empty() ? "" : ", ") + c + " " + std::to_string(n);
  std::cout << "[doubts]   notes given: " << (all.empty() ? "none" : all) << "\n";
  if (clean > 0) {
    EXPECT_LE(double(clean_flagged) / clean, max_said_of_clean) << "clean traced crops called doubtful";
  }
  for (const auto& [code, floor] : {std::pair<std::string, double>{"cut", 0.1}, {"neighbour_in", 0.3}}) {
    const Tally& t = tally[code];
    if (t.faulty >= 10) {
      EXPECT_GE(double(t.said) / t.faulty, floor) << code << ": " << t.said << " of " << t.faulty;
    }
  }
}

TEST_F(RealScans, TracedCropsHoldTheirItems) {
  const ScanSet set = read_scan_set();
  ASSERT_GE(set.items.size(), 40u);
  ScanRun run = new_run("realscans");
  prepare_pages(set, false, run);
  const std::vector<ScanMade> made = run_figures(set, run, "scanned", false);
  const std::vector<ScanScore> scores = score_scans(made, run, false);
  report_and_expect("generate-figures in scanned mode", scores);
  expect_trace_doubts(made, scores, 0.0);

  // Paper stays white around shaded figures.
  std::ostringstream o;
  o << "\n=== paper around shaded figures (5th percentile of R, G, B; at least " << kWhitePaper << ") ===\n";
  int n = 0, white = 0;
  for (const ScanScore& s : scores) {
    if (s.paper[0] < 0) continue;
    ++n;
    const bool ok = std::min({s.paper[0], s.paper[1], s.paper[2]}) >= kWhitePaper;
    white += ok;
    const std::string key = std::string("white/") + variant_name(s.row.variant);
    const std::string* known = s.row.item->known("white", s.row.variant);
    o << "  " << std::left << std::setw(34) << s.row.item->id << std::setw(8) << variant_name(s.row.variant)
      << s.paper[0] << ", " << s.paper[1] << ", " << s.paper[2] << (ok ? "  ok" : "  TINTED")
      << (known ? "  [known failure]" : "") << (ok && known ? "  [now passes: clear its known_failure]" : "") << "\n";
    if (!known) {
      EXPECT_GE(std::min({s.paper[0], s.paper[1], s.paper[2]}), kWhitePaper)
          << s.row.item->id << " " << key << ": the paper around the shaded figure reads " << s.paper[0] << ", "
          << s.paper[1] << ", " << s.paper[2];
    }
    if (!ok)
      dump_failure(s.row.item->id, key,
                   "the paper around it reads " + std::to_string(s.paper[0]) + ", " + std::to_string(s.paper[1]) +
                       ", " + std::to_string(s.paper[2]) + " (5th percentile of R, G, B)");
  }
  o << "  " << white << " of " << n << " crops of shaded figures keep their paper white\n";
  std::cout << o.str() << std::flush;
}

TEST_F(RealScans, TiltedCopiesComeOutStraight) {
  const ScanSet set = read_scan_set();
  ASSERT_FALSE(set.tilted.empty());
  ScanRun run = new_run("realtilt");
  prepare_pages(set, true, run);
  ScanSet on_tilted;
  for (const ScanItem& s : set.items)
    if (s.digital && set.tilted.count({s.item.corpus_file, s.item.page_idx})) on_tilted.items.push_back(s);
  ASSERT_GE(on_tilted.items.size(), 12u);
  const std::vector<ScanMade> made = run_figures(on_tilted, run, "tilted", true);
  const std::vector<ScanScore> scores = score_scans(made, run, true);
  std::ostringstream o;
  o << "\n=== tilted copies: the turn each crop is left with (degrees, clockwise positive) ===\n";
  o << std::left << std::setw(34) << "item" << std::setw(8) << "variant" << std::right << std::setw(8) << "page"
    << std::setw(9) << "column" << std::setw(9) << "crop" << "  verdict\n";
  int wrong = 0;
  for (const ScanScore& s : scores) {
    const double page_tilt = run.pages.at(PageKey{s.row.item->corpus_file, s.row.item->page_idx, "copy"}).tilt;
    const std::string* known = s.row.item->known("tilted", s.row.variant);
    const bool found = s.row.score.produced && s.row.score.where.found;
    o << std::left << std::setw(34) << s.row.item->id << std::setw(8) << variant_name(s.row.variant) << std::right
      << std::setw(8) << fixed(page_tilt) << std::setw(9) << fixed(s.column_tilt) << std::setw(9)
      << (found ? fixed(s.residual) : "-") << "  "
      << (!found ? "NOT FOUND" : s.turned_wrong ? "TURNED WRONG" : "ok") << (known ? "  [known failure]" : "")
      << (found && !s.turned_wrong && known ? "  [now passes: clear its known_failure]" : "") << "\n";
    wrong += !found || s.turned_wrong;
    if (found && s.turned_wrong)
      dump_failure(s.row.item->id, std::string("tilted/") + variant_name(s.row.variant),
                   "turned to " + fixed(s.residual) + " deg; the page was tilted " + fixed(page_tilt) +
                       " deg and its column image left at " + fixed(s.column_tilt) + " deg");
    if (known) continue;
    EXPECT_TRUE(found) << s.row.item->id << " tilted/" << variant_name(s.row.variant) << ": " << s.row.score.note;
    EXPECT_FALSE(s.turned_wrong) << s.row.item->id << " tilted/" << variant_name(s.row.variant)
                                 << ": the crop is left turned " << fixed(s.residual) << " deg; its column image was "
                                 << fixed(s.column_tilt) << " deg from straight";
  }
  o << "  " << (scores.size() - wrong) << " of " << scores.size() << " crops no more turned than their column image\n";
  std::cout << o.str() << std::flush;
  // The places and sizes of the crops of tilted copies, for the record.
  std::vector<Row> rows = rows_of(scores);
  print_report("generate-figures in scanned mode on tilted copies", rows, kTolerancePt, "pt");
}

// The crop checks of traced crops on the column images of the scanned set,
// with crops cut by hand from each item's measured boxes, so that what they
// say does not hang on what the trace gets wrong: the item with a little
// paper round it (clean), each side in turn pulled 15 px (7 pt) into the item
// (a cut), and each side whose bound is foreign ink pushed 10 px (5 pt) past
// that bound (foreign ink taken in). Each crop is judged with each of the
// item's three rough boxes, as a trace of that box would be. The clean crop
// must be called neither cut nor neighbour_in; the others are counted by
// what they are called, and most must be called so. A bleed whose foreign
// ink the trim takes off again (a rule along the side) leaves a clean image
// and is not counted.
TEST_F(RealScans, CropChecksNameHandMadeCutsAndBleeds) {
  const ScanSet set = read_scan_set();
  ScanRun run = new_run("scanchecks");
  prepare_pages(set, false, run);
  struct Tally {
    int made = 0, right = 0, other_code = 0, unsaid = 0;
  };
  std::map<std::string, Tally> tally;  // "clean", "cut", "neighbour_in"
  std::vector<std::string> unsaid, wrong;
  std::map<std::string, RgbImage> columns;
  auto said = [](const std::vector<std::string>& v, const std::string& c) {
    return std::find(v.begin(), v.end(), c) != v.end();
  };
  constexpr int kCutPx = 15, kBleedPx = 10;
  for (const ScanItem& s : set.items) {
    ScanPage& pg = run.pages.at(key_of(s));
    // The boxes in the column image's pixels.
    auto in_column = [&](const Box& b) {
      if (!s.digital) return b;
      return page_box_in_crop(pg.on_page.at(side_of(s, pg.copy.clean.cols / kPxPerPt)), scaled(b, kPxPerPt));
    };
    const Box T = in_column(s.item.truth), O = in_column(s.item.outer);
    std::string column;
    rough_box_2d(s, pg, s.item.truth, column);
    if (!columns.count(column)) columns[column] = decode_image_file(column);
    const RgbImage& col = columns.at(column);
    const double edge_of_image[4] = {0.0, 0.0, double(col.cols), double(col.rows)};
    const double t[4] = {T.x0, T.y0, T.x1, T.y1}, o[4] = {O.x0, O.y0, O.x1, O.y1};
    double clean[4];
    // An item that runs nearly to the image's edge may be cut up to it.
    for (int k = 0; k < 4; ++k)
      clean[k] = std::abs(o[k] - edge_of_image[k]) < 1.0 && std::abs(o[k] - t[k]) <= 12 ? edge_of_image[k]
                                                         : t[k] + (k < 2 ? -1 : 1) * std::min(4.0, std::abs(o[k] - t[k]) / 2);
    auto rect_of = [&](const double b[4]) {
      const int x0 = std::max(0, int(std::floor(b[0]))), y0 = std::max(0, int(std::floor(b[1])));
      const int x1 = std::min(col.cols, int(std::ceil(b[2]))), y1 = std::min(col.rows, int(std::ceil(b[3])));
      return cv::Rect(x0, y0, x1 - x0, y1 - y0);
    };
    for (const Variant v : kVariants) {
      std::string unused;
      const Json b = rough_box_2d(s, pg, rough_box(s.item.id, v, s.item.truth), unused);
      const Box2d box{number_value(b[0], "y0"), number_value(b[1], "x0"), number_value(b[2], "y1"),
                      number_value(b[3], "x1")};
      // Judged with the trim the trace of that box would give its crop.
      const WhiteGapTrace trace = trace_white_gap_box(col, box, s.mode == "scanned");
      auto judge = [&](const std::string& want, const std::string& what, const double c[4]) {
        const CropCheck check =
            check_raster_crop(col, rect_of(c), box, {.bg_thresh = trace.params.trim_thresh, .padding_px = 10});
        if (want == "neighbour_in") {
          const cv::Rect cr = rect_of(c);
          const cv::Rect kp = snug_diagram_autocrop_rect(col(cr), {.bg_thresh = trace.params.trim_thresh, .padding_px = 10});
          const double kept[4] = {double(cr.x + kp.x), double(cr.y + kp.y), double(cr.x + kp.x + kp.width),
                                  double(cr.y + kp.y + kp.height)};
          bool past = false;
          for (int k = 0; k < 4; ++k) past = past || (k < 2 ? o[k] - kept[k] : kept[k] - o[k]) > kTolerancePx;
          if (!past) {
            ++tally["trimmed back"].made;
            return;
          }
        }
        std::vector<std::string> codes;
        std::string text;
        for (const ReviewNote& n : crop_notes(check))
          if (n.code == "cut" || n.code == "neighbour_in") codes.push_back(n.code), text += "\n    " + n.message;
        Tally& t = tally[want];
        ++t.made;
        const std::string where = s.item.id + " " + variant_name(v) + " " + what;
        if (want == "clean") {
          if (codes.empty()) ++t.right;
          else ADD_FAILURE() << where << ": the clean crop is called " << testing::PrintToString(codes) << text;
          return;
        }
        if (said(codes, want)) ++t.right;
        else if (!codes.empty()) ++t.other_code, wrong.push_back(where + " (" + want + "):" + text);
        else ++t.unsaid, unsaid.push_back(where + " (" + want + ")");
      };
      judge("clean", "clean", clean);
      const char* names[4] = {"left", "top", "right", "bottom"};
      for (int k = 0; k < 4; ++k) {
        const bool across = k == 0 || k == 2;
        if ((across ? T.w() : T.h()) < 3 * kCutPx) continue;
        double cut[4] = {clean[0], clean[1], clean[2], clean[3]};
        cut[k] = t[k] + (k < 2 ? 1 : -1) * kCutPx;
        judge("cut", std::string("cut at the ") + names[k], cut);
        // A bound at the image's edge has nothing foreign past it.
        if (std::abs(o[k] - edge_of_image[k]) < 1.0) continue;
        double bleed[4] = {clean[0], clean[1], clean[2], clean[3]};
        bleed[k] = o[k] + (k < 2 ? -1 : 1) * kBleedPx;
        judge("neighbour_in", std::string("past the bound at the ") + names[k], bleed);
      }
    }
  }
  std::cout << "[doubts] crop checks on hand-cut traced crops of " << set.items.size()
            << " scanned items (each with its three rough boxes):\n";
  for (const auto& [want, t] : tally)
    std::cout << "[doubts]   " << want << ": " << t.made << " crops, " << t.right << " called so, " << t.other_code
              << " called otherwise, " << t.unsaid << " not called doubtful\n";
  for (const std::string& u : wrong) std::cout << "[doubts]   called otherwise: " << u << "\n";
  for (const std::string& u : unsaid) std::cout << "[doubts]   not called doubtful: " << u << "\n";
  // The floor measured when the checks judged the ink of scans (cut 1448 of
  // 1560, neighbour_in 825 of 846): a check that says less fails here.
  const std::pair<const char*, double> floors[] = {{"cut", 0.9}, {"neighbour_in", 0.95}};
  for (const auto& [code, floor] : floors) {
    const Tally& t = tally[code];
    ASSERT_GE(t.made, 500) << code;
    EXPECT_GE(double(t.right) / t.made, floor) << code << ": " << t.right << " of " << t.made << " called so";
  }
}

}  // namespace
}  // namespace ee
