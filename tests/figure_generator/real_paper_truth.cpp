/*
 * Measures crops of page figures against the true boxes of a JSON truth list. read_items loads the
 * items, rough_box derives a displaced box from a true one, place_crop finds by template matching
 * where on the page a crop lies, and score_crop turns that placement into distances cut off,
 * foreign ink and overlap. The scores travel in Row records to summarise, print_report,
 * expect_rows and dump_failures, while seen_on_page names the words, drawings and pictures behind
 * a bad score. Placements and true boxes are compared in page units; px_per_unit leads from those
 * to the pixels of a PageImage.
 */
#include "real_paper_truth.h"

#include "truth_draw.h"

#include "common/files.h"
#include "common/image_io.h"
#include "figure_generator/exam_document.h"
#include "pdf_splitter/pdf_page.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace ee::truth {

// The array order is x0, y0, x1, y1. json_of writes the same order but rounds to a tenth, so a box
// that makes the round trip can move by up to 0.05 on each side.
Box box_of(const Json& v) {
  return {number_value(v.at(0), "x0"), number_value(v.at(1), "y0"), number_value(v.at(2), "x1"),
          number_value(v.at(3), "y1")};
}

Json json_of(const Box& b) {
  auto r1 = [](double v) { return std::round(v * 10.0) / 10.0; };
  return Json::array({r1(b.x0), r1(b.y0), r1(b.x1), r1(b.y1)});
}

std::string show(const Box& b) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(1) << "[" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << "]";
  return s.str();
}

// Shared area divided by the area of the union. Extents are clamped at 0, since two negative ones
// would otherwise multiply into a positive overlap; two boxes without area give 0 instead of a
// division by zero. Example: [0, 0, 10, 10] and [5, 0, 15, 10] share 50 of 150, which gives 0.33.
double iou(const Box& a, const Box& b) {
  const double ix = std::max(0.0, std::min(a.x1, b.x1) - std::max(a.x0, b.x0));
  const double iy = std::max(0.0, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
  const double inter = ix * iy;
  const double uni = std::max(0.0, a.w()) * std::max(0.0, a.h()) + std::max(0.0, b.w()) * std::max(0.0, b.h()) - inter;
  return uni > 0 ? inter / uni : 0.0;
}

// A negative d shrinks the box by that much on each side; seen_on_page uses this to forgive one
// unit.
Box grown(const Box& b, double d) { return {b.x0 - d, b.y0 - d, b.x1 + d, b.y1 + d}; }
Box scaled(const Box& b, double s) { return {b.x0 * s, b.y0 * s, b.x1 * s, b.y1 * s}; }

// These names are more than labels: they are part of the known_failures keys and of the strings
// rough_box draws from, so renaming one changes its boxes and detaches its recorded failures.
const char* variant_name(Variant v) {
  switch (v) {
    case Variant::loose: return "loose";
    case Variant::shifted: return "shifted";
    case Variant::cut: return "cut";
  }
  return "?";
}

std::uint64_t stable_hash(const std::string& s) { return fnv1a(s); }

// Moves the sides of the true box t by fractions of its width and height, drawn from the item id,
// the variant and the name of the side. The loose variant moves every side outwards, cut moves
// every side inwards, and shifted moves the whole box and keeps its size.
Box rough_box(const std::string& id, Variant v, const Box& t) {
  // Another draw of boxes on request; the default draw is the one the known
  // failures were measured on.
  const char* draw = std::getenv("EE_TRUTH_DRAW");
  // An unset variable and an empty one give the same string, so both mean the default draw.
  const std::string base = id + "/" + variant_name(v) + "/" + (draw ? draw : "");
  const double l = miss_fraction(base + "left") * t.w(), r = miss_fraction(base + "right") * t.w();
  const double tp = miss_fraction(base + "top") * t.h(), bt = miss_fraction(base + "bottom") * t.h();
  switch (v) {
    case Variant::loose: return {t.x0 - l, t.y0 - tp, t.x1 + r, t.y1 + bt};
    case Variant::cut: return {t.x0 + l, t.y0 + tp, t.x1 - r, t.y1 - bt};
    case Variant::shifted: {
      // The lowest bit of a separate hash picks the direction. The distances are the left and top
      // draws; those for right and bottom play no part in a shift.
      const double dx = (fnv1a(base + "dx") & 1) ? l : -l;
      const double dy = (fnv1a(base + "dy") & 1) ? tp : -tp;
      return {t.x0 + dx, t.y0 + dy, t.x1 + dx, t.y1 + dy};
    }
  }
  return t;
}

// Gives the box as whole thousandths of the frame in the order y0, x0, y1, x1, with y first,
// unlike json_of. In a frame from x 100 to 300, x 150 becomes 250. The frame must have a width and
// a height, as both are divisors.
Json box2d_in(const Box& b, const Box& frame) {
  auto scale = [](double v, double lo, double len) {
    const double s = std::round((v - lo) / len * 1000.0);
    // Clamped while still a double, so a side outside the frame becomes 0 or 1000 before the
    // conversion to an integer.
    return static_cast<long long>(std::clamp(s, 0.0, 1000.0));
  };
  return Json::array({scale(b.y0, frame.y0, frame.h()), scale(b.x0, frame.x0, frame.w()),
                      scale(b.y1, frame.y0, frame.h()), scale(b.x1, frame.x0, frame.w())});
}

std::string corpus_dir() {
  const char* env = std::getenv("EXAM_ENGINE_CORPUS");
  // An empty variable counts as unset and falls through to the directory beside the source tree.
  if (env && *env) return env;
  return utf8_path(fs_path(EXAM_ENGINE_SOURCE_DIR) / ".." / "shared" / "corpus");
}

std::string truth_path(const std::string& name) {
  return utf8_path(fs_path(EXAM_ENGINE_SOURCE_DIR) / "tests" / "figure_generator" / "truth" / name);
}

// One file stands for the whole corpus; the presence of the others is not checked here.
bool corpus_present() { return path_exists(path_join(corpus_dir(), "csat2026_physics1.pdf")); }

// The key has the form pipeline/variant, the same that dump_failures writes. The pointer returned
// leads into this item's map, so it must not outlive the item; nullptr means that no failure is
// recorded.
const std::string* Item::known(const std::string& pipeline, Variant v) const {
  const auto it = known_failures.find(pipeline + "/" + variant_name(v));
  return it == known_failures.end() ? nullptr : &it->second;
}

// The two keys choose which boxes of each entry serve as the true and the outer one, so one truth
// file can hold boxes in several frames of reference.
std::vector<Item> read_items(const Json& truth, const char* box_key, const char* outer_key) {
  std::vector<Item> out;
  for (const Json& j : truth.at("items")) {
    Item it;
    // Points into the caller's JSON, which must therefore stay alive and unchanged for as long as
    // the items are used.
    it.raw = &j;
    it.id = j.at("id").get<std::string>();
    it.corpus_file = j.at("corpus_file").get<std::string>();
    it.page_idx = static_cast<int>(to_integer(j.at("page_idx"), "page_idx"));
    // 0 stands for an item that names no question.
    it.question = j.contains("question") ? static_cast<int>(to_integer(j.at("question"), "question")) : 0;
    it.role = j.value("role", "figure");
    it.kind = j.value("kind", "");
    it.description = j.value("description", "");
    if (j.contains("covers"))
      for (const Json& c : j.at("covers")) it.covers.push_back(c.get<std::string>());
    it.truth = box_of(j.at(box_key));
    it.outer = box_of(j.at(outer_key));
    if (j.contains("known_failure"))
      for (const auto& [k, v] : j.at("known_failure").items()) it.known_failures[k] = v.get<std::string>();
    out.push_back(std::move(it));
  }
  return out;
}

// Prepares the two views of a page that place_crop needs: grey values for the matching and a mask
// of the ink for measuring what a crop holds.
PageImage page_image_of(const RgbImage& rgb, double px_per_unit, int ink_below) {
  PageImage p;
  cv::cvtColor(rgb, p.grey, cv::COLOR_RGB2GRAY);
  std::vector<cv::Mat> ch;
  cv::split(rgb, ch);
  // The darkest channel decides, so coloured strokes count as ink too: pure red (255, 0, 0) has a
  // minimum of 0, though its grey value is about 76.
  cv::Mat m = cv::min(cv::min(ch[0], ch[1]), ch[2]);
  // Yields 255 for ink and 0 elsewhere. The comparison is strict, so a pixel exactly at ink_below
  // is not ink.
  cv::compare(m, ink_below, p.ink, cv::CMP_LT);
  p.px_per_unit = px_per_unit;
  return p;
}

namespace {

// Sub-pixel peak of a correlation map by a parabola through the best value
// and its two neighbours along each axis.
cv::Point2d refined_peak(const cv::Mat& res, cv::Point at) {
  // For the values 0.8, 1.0, 0.9 the denominator is -0.3 and the offset 0.5 * -0.1 / -0.3 = 0.17,
  // towards the higher neighbour. Three values in a line have no peak and give 0; the clamp keeps
  // the result within half a pixel of the best one.
  auto offset = [](float a, float b, float c) {
    const double den = double(a) - 2.0 * b + c;
    return std::abs(den) < 1e-9 ? 0.0 : std::clamp(0.5 * (double(a) - c) / den, -0.5, 0.5);
  };
  double dx = 0, dy = 0;
  // At the edge of the map one neighbour is lacking, so that axis keeps its whole-pixel position.
  if (at.x > 0 && at.x + 1 < res.cols)
    dx = offset(res.at<float>(at.y, at.x - 1), res.at<float>(at.y, at.x), res.at<float>(at.y, at.x + 1));
  if (at.y > 0 && at.y + 1 < res.rows)
    dy = offset(res.at<float>(at.y - 1, at.x), res.at<float>(at.y, at.x), res.at<float>(at.y + 1, at.x));
  return {at.x + dx, at.y + dy};
}

// A rectangle wholly outside the matrix comes back empty, which is why callers test its size or
// area before they use it.
cv::Rect clip_rect(cv::Rect r, const cv::Mat& m) { return r & cv::Rect(0, 0, m.cols, m.rows); }

}  // namespace

namespace {

cv::Point2d apply(const cv::Matx23d& a, double x, double y) {
  return {a(0, 0) * x + a(0, 1) * y + a(0, 2), a(1, 0) * x + a(1, 1) * y + a(1, 2)};
}

// The bounding box of a w x h pixel frame mapped by `a`.
Box mapped_frame(const cv::Matx23d& a, double w, double h) {
  // Starts inside out so that the first corner replaces all four values. All corners are needed,
  // because after a turn any of them can be the outermost.
  Box b{1e300, 1e300, -1e300, -1e300};
  for (const cv::Point2d q : {apply(a, 0, 0), apply(a, w, 0), apply(a, 0, h), apply(a, w, h)}) {
    b.x0 = std::min(b.x0, q.x), b.y0 = std::min(b.y0, q.y), b.x1 = std::max(b.x1, q.x), b.y1 = std::max(b.y1, q.y);
  }
  return b;
}

cv::Matx23d inverse(const cv::Matx23d& a) {
  cv::Matx23d inv;
  cv::invertAffineTransform(a, inv);
  return inv;
}

}  // namespace

// Folds a decoding exception and an image without pixels into one result: nullopt with the reason
// in why. On success why is left as it was.
std::optional<RgbImage> read_crop(const std::string& path, std::string& why) {
  RgbImage crop;
  try {
    crop = decode_image_file(path);
  } catch (const std::exception& e) {
    why = std::string("the crop does not decode: ") + e.what();
    return std::nullopt;
  }
  if (crop.cols <= 0 || crop.rows <= 0) {
    why = "the crop is empty (" + std::to_string(crop.cols) + " x " + std::to_string(crop.rows) + " px)";
    return std::nullopt;
  }
  return crop;
}

// Brings the crop to the page's resolution, tries every angle with a coarse and then a fine
// search, and keeps the place with the highest correlation. From it come the map from crop pixels
// to page units and the box of the ink. found stays unset if the crop is too small, blank or does
// not fit the page, or if opt.angles is empty.
Placement place_crop(const PageImage& page, const RgbImage& crop, const PlaceOptions& opt) {
  Placement best;
  if (crop.empty() || page.grey.empty()) return best;
  const double f = page.px_per_unit / opt.crop_px_per_unit;  // page pixels per crop pixel
  // A crop a few pixels across at the page's scale shows nothing to compare
  // (and would be resized to nothing).
  if (!(crop.cols * f >= 4.0 && crop.rows * f >= 4.0)) return best;
  cv::Mat cgrey;
  cv::cvtColor(crop, cgrey, cv::COLOR_RGB2GRAY);
  cv::Mat small;
  // Area averaging keeps thin strokes when shrinking, where linear sampling could skip them;
  // enlarging needs interpolation instead.
  cv::resize(cgrey, small, cv::Size(), f, f, f < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
  if (small.cols < 4 || small.rows < 4) return best;
  if (opt.smooth_px > 0) cv::GaussianBlur(small, small, cv::Size(0, 0), opt.smooth_px);

  // Every angle tried compares the same middle part of the crop: the corners
  // a turn of the largest angle would leave white are left out for all, so
  // that no angle fits better merely by comparing more of the picture.
  double widest = 0;
  for (const double a : opt.angles) widest = std::max(widest, std::abs(a));
  const double s_max = std::sin(widest * CV_PI / 180.0);
  // A turn shifts the crop's edge sideways by up to the sine times the height. At 2 degrees and
  // 300 rows that is 10.5 pixels, so 12 columns are left out on the left and on the right.
  const int keep_x = widest > 0 ? int(std::ceil(s_max * small.rows)) + 1 : 0;
  const int keep_y = widest > 0 ? int(std::ceil(s_max * small.cols)) + 1 : 0;
  for (const double angle : opt.angles) {
    // Turn the crop back by the angle tried (a positive angle undoes a
    // clockwise tilt) about its middle. M maps the crop's pixels (at the
    // page's scale) onto the template's frame.
    cv::Matx23d M(1, 0, 0, 0, 1, 0);
    cv::Mat templ = small;
    int mx = 0, my = 0;
    // If the only angle is 0, nothing is turned and the whole crop serves as the template, with M
    // as the identity and no margin.
    if (widest > 0) {
      if (small.cols - 2 * keep_x < 4 || small.rows - 2 * keep_y < 4) continue;
      M = cv::Matx23d(cv::getRotationMatrix2D(cv::Point2f(small.cols / 2.0f, small.rows / 2.0f), angle, 1.0));
      cv::Mat turned;
      cv::warpAffine(small, turned, cv::Mat(M), small.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
      mx = keep_x, my = keep_y;
      templ = turned(cv::Rect(mx, my, small.cols - 2 * mx, small.rows - 2 * my));
    }
    cv::Rect area(int(std::floor(opt.search.x0 * page.px_per_unit)), int(std::floor(opt.search.y0 * page.px_per_unit)),
                  int(std::ceil(opt.search.w() * page.px_per_unit)), int(std::ceil(opt.search.h() * page.px_per_unit)));
    // A search box without width or height means the whole page.
    if (opt.search.w() <= 0 || opt.search.h() <= 0) area = cv::Rect(0, 0, page.grey.cols, page.grey.rows);
    // Wide enough for the template whatever the search area says.
    if (area.width < templ.cols + 8) {
      // The missing width is spread over both sides. A template of 100 columns in an area of 60
      // gives d = 48: the area starts 25 pixels further left and becomes 110 wide.
      const int d = templ.cols + 8 - area.width;
      area.x -= d / 2 + 1, area.width += d + 2;
    }
    if (area.height < templ.rows + 8) {
      const int d = templ.rows + 8 - area.height;
      area.y -= d / 2 + 1, area.height += d + 2;
    }
    area = clip_rect(area, page.grey);
    // Clipping to the page can undo the widening above. matchTemplate needs an image at least as
    // large as the template, so such an angle is skipped.
    if (area.width < templ.cols || area.height < templ.rows) continue;
    cv::Scalar mean, dev;
    cv::meanStdDev(templ, mean, dev);
    if (dev[0] < 1.0) continue;  // a blank picture fits everywhere
    // A coarse search at half the resolution, then the best place refined
    // within a few pixels at full resolution.
    cv::Mat page_half, templ_half, res;
    cv::resize(page.grey(area), page_half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    cv::resize(templ, templ_half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    if (templ_half.cols < 2 || templ_half.rows < 2 || templ_half.cols > page_half.cols || templ_half.rows > page_half.rows)
      continue;
    cv::matchTemplate(page_half, templ_half, res, cv::TM_CCOEFF_NORMED);
    // The few best places of the coarse search, each refined: pictures that
    // look alike at half the resolution (rows of answer options, repeated
    // table cells) are told apart at the full one.
    double score = -1;
    cv::Point at;
    cv::Rect best_area;
    cv::Mat best_res;
    for (int k = 0; k < 4; ++k) {
      double coarse = 0;
      cv::Point c;
      // Places taken in earlier passes have been overwritten with -2, below any correlation, so
      // each pass finds a new one.
      cv::minMaxLoc(res, nullptr, &coarse, nullptr, &c);
      // The first place is refined however weak it is; the others only if they reach 0.5.
      if (!std::isfinite(coarse) || (k > 0 && coarse < 0.5)) break;
      // Not this place again, nor one that overlaps it by most of the picture.
      cv::rectangle(res, cv::Rect(c.x - templ_half.cols / 3, c.y - templ_half.rows / 3, 2 * (templ_half.cols / 3) + 1,
                                  2 * (templ_half.rows / 3) + 1),
                    cv::Scalar(-2), cv::FILLED);
      // Coarse positions count double at full resolution, with 5 pixels of slack on each side.
      // With area.x 100 and a coarse x of 30, the fine search starts at 155 and has at most 11
      // positions along each axis.
      const cv::Rect fine = clip_rect(
          cv::Rect(area.x + 2 * c.x - 5, area.y + 2 * c.y - 5, templ.cols + 10, templ.rows + 10), page.grey);
      if (fine.width < templ.cols || fine.height < templ.rows) continue;
      cv::Mat r2;
      cv::matchTemplate(page.grey(fine), templ, r2, cv::TM_CCOEFF_NORMED);
      double s2 = 0;
      cv::Point a2;
      cv::minMaxLoc(r2, nullptr, &s2, nullptr, &a2);
      // Assigning a cv::Mat shares its pixels. r2 is a new matrix in every pass, so best_res is
      // not overwritten by the next one.
      if (std::isfinite(s2) && s2 > score) score = s2, at = a2, best_area = fine, best_res = r2;
    }
    // A negative correlation is no match, and on equal scores the angle tried earlier stays.
    if (score < 0 || score <= best.score) continue;
    // The peak in at counts from the fine rectangle, so area must become that rectangle before the
    // shift is computed.
    area = best_area;
    res = best_res;
    const cv::Point2d p = refined_peak(res, at);
    best.found = true;
    best.score = score;
    best.angle_deg = angle;
    // Crop pixel -> page units: scale to the page, turn onto the canvas, move
    // the canvas to where its middle fitted, divide by the page's pixels per unit.
    cv::Matx23d A = M;
    // M expects pixels of the resized crop. Multiplying only the 2 x 2 part by f lets the map take
    // pixels of the original crop, while the shift is already in page pixels.
    A(0, 0) *= f, A(0, 1) *= f, A(1, 0) *= f, A(1, 1) *= f;
    // The template starts mx pixels inside the canvas, so its position is moved back by that much:
    // area.x 155, p.x 5.2 and mx 12 put the canvas at 148.2.
    A(0, 2) += area.x + p.x - mx;
    A(1, 2) += area.y + p.y - my;
    for (int k = 0; k < 6; ++k) A.val[k] /= page.px_per_unit;
    best.crop_to_page = A;
    // For a turned crop this is the upright box around it, which is larger than the crop itself.
    best.rect = mapped_frame(A, crop.cols, crop.rows);
  }
  if (!best.found) return best;

  // The ink the crop shows, from its own pixels or from the page under it.
  cv::Mat mask;
  cv::Matx23d mask_to_page = best.crop_to_page;
  // With ink_from_page the mask is the part of the page's ink under the placed crop, in page
  // pixels, and needs a map of its own. Otherwise it is made from the crop's pixels, and
  // crop_to_page serves for both.
  if (opt.ink_from_page) {
    const cv::Rect r = clip_rect(cv::Rect(int(std::floor(best.rect.x0 * page.px_per_unit)),
                                          int(std::floor(best.rect.y0 * page.px_per_unit)),
                                          int(std::round(best.rect.w() * page.px_per_unit)),
                                          int(std::round(best.rect.h() * page.px_per_unit))),
                                 page.ink);
    // A view into the page's mask, not a copy, so it must not be written to. It stays empty if the
    // placement lies off the page.
    if (r.area() > 0) mask = page.ink(r);
    const double u = 1.0 / page.px_per_unit;
    mask_to_page = cv::Matx23d(u, 0, r.x * u, 0, u, r.y * u);
  } else {
    std::vector<cv::Mat> ch;
    cv::split(crop, ch);
    cv::compare(cv::min(cv::min(ch[0], ch[1]), ch[2]), opt.ink_below, mask, cv::CMP_LT);
  }
  best.ink_mask = mask;
  best.mask_to_page = mask_to_page;
  // Without ink has_ink stays unset, and score_crop then skips all measures of foreign ink and the
  // overlap.
  if (!mask.empty() && cv::countNonZero(mask) > 0) {
    const cv::Rect b = cv::boundingRect(mask);
    Box ink{1e300, 1e300, -1e300, -1e300};
    // x + width is the far edge of the last ink column, so the box includes that column in full.
    for (const cv::Point2d q : {apply(mask_to_page, b.x, b.y), apply(mask_to_page, b.x + b.width, b.y),
                                apply(mask_to_page, b.x, b.y + b.height),
                                apply(mask_to_page, b.x + b.width, b.y + b.height)}) {
      ink.x0 = std::min(ink.x0, q.x), ink.y0 = std::min(ink.y0, q.y);
      ink.x1 = std::max(ink.x1, q.x), ink.y1 = std::max(ink.y1, q.y);
    }
    best.has_ink = true;
    best.ink = ink;
  }
  return best;
}

// Maps all four corners back through the placement and returns the upright box around them in crop
// pixels. It is not clipped, so it can reach beyond the crop where the crop cuts the box off.
Box page_box_in_crop(const Placement& p, const Box& b) {
  const cv::Matx23d inv = inverse(p.crop_to_page);
  Box r{1e300, 1e300, -1e300, -1e300};
  for (const cv::Point2d q : {apply(inv, b.x0, b.y0), apply(inv, b.x1, b.y0), apply(inv, b.x0, b.y1), apply(inv, b.x1, b.y1)}) {
    r.x0 = std::min(r.x0, q.x), r.y0 = std::min(r.y0, q.y), r.x1 = std::max(r.x1, q.x), r.y1 = std::max(r.y1, q.y);
  }
  return r;
}

// Compares the placed crop with the true box t in two ways. What is cut off is judged by the
// crop's frame, what is foreign by its ink, so a white margin around the item costs nothing. The
// overlap also uses the ink box and not the frame.
Score score_crop(const Placement& p, const Box& t, double tol) {
  Score s;
  s.produced = true;
  s.where = p;
  if (!p.found) {
    s.note = "not found on its page";
    return s;
  }
  static const char* kSide[4] = {"left", "top", "right", "bottom"};
  // Positive where the crop ends inside the true box: a true left side at 50 and a crop starting
  // at 53 give 3.
  const double cut[4] = {p.rect.x0 - t.x0, p.rect.y0 - t.y0, t.x1 - p.rect.x1, t.y1 - p.rect.y1};
  for (int i = 0; i < 4; ++i) {
    // The largest distance is kept even within the tolerance; only sides beyond it are named.
    s.cut = std::max(s.cut, cut[i]);
    if (cut[i] > tol) s.cut_sides += std::string(s.cut_sides.empty() ? "" : "+") + kSide[i];
  }
  if (p.has_ink) {
    const double out[4] = {t.x0 - p.ink.x0, t.y0 - p.ink.y0, p.ink.x1 - t.x1, p.ink.y1 - t.y1};
    for (int i = 0; i < 4; ++i) {
      s.foreign = std::max(s.foreign, out[i]);
      if (out[i] > tol) s.foreign_sides += std::string(s.foreign_sides.empty() ? "" : "+") + kSide[i];
    }
    s.iou = iou(p.ink, t);
    // Ink pixels of the crop outside the widened true box.
    const cv::Matx23d inv = inverse(p.mask_to_page);
    const Box g = grown(t, tol);
    Box m{1e300, 1e300, -1e300, -1e300};
    for (const cv::Point2d q : {apply(inv, g.x0, g.y0), apply(inv, g.x1, g.y0), apply(inv, g.x0, g.y1), apply(inv, g.x1, g.y1)}) {
      m.x0 = std::min(m.x0, q.x), m.y0 = std::min(m.y0, q.y), m.x1 = std::max(m.x1, q.x), m.y1 = std::max(m.y1, q.y);
    }
    // Cut down to the mask's own bounds, because taking a part that reaches outside a cv::Mat
    // throws.
    const cv::Rect inside = cv::Rect(int(std::ceil(m.x0)), int(std::ceil(m.y0)), int(std::floor(m.w())),
                                     int(std::floor(m.h()))) &
                            cv::Rect(0, 0, p.ink_mask.cols, p.ink_mask.rows);
    s.foreign_px = cv::countNonZero(p.ink_mask) - (inside.area() > 0 ? cv::countNonZero(p.ink_mask(inside)) : 0);
  }
  return s;
}

// Counts the rows of one pipeline, for one variant or, if only is null, for all of them. An item
// is right only if none of the rows counted cuts it or holds foreign ink.
Summary summarise(const std::vector<Row>& rows, double tol, const std::string& pipeline, const Variant* only) {
  Summary m;
  std::map<std::string, bool> item_ok;
  double sum = 0;
  for (const Row& r : rows) {
    if (r.pipeline != pipeline || (only && r.variant != *only)) continue;
    ++m.crops;
    const bool missing = !r.score.produced || !r.score.where.found;
    const bool cut = r.score.cuts(tol), foreign = r.score.holds_foreign(tol);
    m.missing += missing;
    // A crop that was not produced or not found is counted as missing and not a second time as
    // cut.
    m.cut += cut && !missing;
    m.foreign += foreign;
    m.whole_clean += !cut && !foreign;
    sum += r.score.iou;
    // emplace leaves an existing entry alone, so an item starts as right and a single bad variant
    // marks it wrong for good.
    auto [it, fresh] = item_ok.emplace(r.item->id, true);
    it->second = it->second && !cut && !foreign;
  }
  m.mean_iou = m.crops ? sum / m.crops : 0.0;
  m.items = int(item_ok.size());
  for (const auto& [id, ok] : item_ok) m.items_right_all += ok;
  return m;
}

namespace {

std::string fixed(double v, int prec = 1) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(prec) << v;
  return s.str();
}

// A missing image or place comes before any measure, as there is nothing to measure then; CUT and
// FOREIGN can appear together.
std::string verdict(const Row& r, double tol) {
  if (!r.score.produced) return "NO IMAGE";
  if (!r.score.where.found) return "NOT FOUND";
  std::string v;
  if (r.score.cuts(tol)) v += "CUT";
  if (r.score.holds_foreign(tol)) v += std::string(v.empty() ? "" : "+") + "FOREIGN";
  return v.empty() ? "ok" : v;
}

std::string what_happens(const Row& r, double tol, const std::string& unit) {
  std::ostringstream s;
  if (!r.score.produced || !r.score.where.found) {
    s << (r.score.note.empty() ? "no crop" : r.score.note);
    return s.str();
  }
  if (r.score.cuts(tol))
    s << "cuts " << fixed(r.score.cut) << " " << unit << " (" << r.score.cut_sides << ")";
  // tellp is above 0 only if the part about the cut was written, so the semicolon appears just
  // between the two.
  if (r.score.holds_foreign(tol))
    s << (s.tellp() > 0 ? "; " : "") << "takes in ink " << fixed(r.score.foreign) << " " << unit << " past the item ("
      << r.score.foreign_sides << ")";
  if (!r.seen.empty()) s << ": " << r.seen;
  s << " (crop " << show(r.score.where.rect) << ", IoU " << fixed(r.score.iou, 2) << ")";
  return s.str();
}

}  // namespace

// Prints one table for each pipeline, followed by a summary over all variants and one for each
// variant. It only reports; the assertions are in expect_rows.
void print_report(const std::string& title, const std::vector<Row>& rows, double tol, const std::string& unit) {
  std::set<std::string> pipelines;
  for (const Row& r : rows) pipelines.insert(r.pipeline);
  std::ostringstream o;
  o << "\n=== " << title << " (tolerance " << fixed(tol) << " " << unit << ") ===\n";
  for (const std::string& pl : pipelines) {
    o << "--- " << pl << " ---\n";
    o << std::left << std::setw(34) << "item" << std::setw(8) << "variant" << std::setw(12) << "verdict" << std::right
      << std::setw(7) << "cut" << std::setw(9) << "foreign" << std::setw(7) << "IoU" << "  crop / what happens\n";
    std::vector<const Row*> sorted;
    for (const Row& r : rows)
      if (r.pipeline == pl) sorted.push_back(&r);
    // Orders by the address of the item, which is the order of the list when the items share one
    // vector, and then by variant.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Row* a, const Row* b) {
      return a->item != b->item ? a->item < b->item : int(a->variant) < int(b->variant);
    });
    for (const Row* rp : sorted) {
      const Row& r = *rp;
      o << std::left << std::setw(34) << r.item->id << std::setw(8) << variant_name(r.variant) << std::setw(12)
        << verdict(r, tol) << std::right << std::setw(7) << fixed(r.score.cut) << std::setw(9) << fixed(r.score.foreign)
        << std::setw(7) << fixed(r.score.iou, 3) << "  " << show(r.score.where.rect)
        << (r.known.empty() ? "" : "  [known failure]");
      const bool bad = r.score.cuts(tol) || r.score.holds_foreign(tol);
      if (bad && !r.seen.empty()) o << "  " << r.seen;
      // A recorded failure that passes is only pointed out here, since expect_rows skips such
      // rows.
      if (!bad && !r.known.empty()) o << "  [now passes: clear its known_failure]";
      o << "\n";
    }
    // k = -1 is the line for all variants and passes a null pointer; the max only keeps the array
    // index valid for it.
    for (int k = -1; k < 3; ++k) {
      const Variant v = kVariants[std::max(k, 0)];
      const Summary m = summarise(rows, tol, pl, k < 0 ? nullptr : &v);
      o << "  " << std::left << std::setw(9) << (k < 0 ? "all" : variant_name(v)) << std::right << m.crops
        << " crops: mean IoU " << fixed(m.mean_iou, 3) << ", " << m.cut << " cut, " << m.foreign << " with foreign ink, "
        << m.missing << " missing, " << m.whole_clean << " whole and clean";
      if (k < 0) o << "; " << m.items_right_all << " of " << m.items << " items right in every variant";
      o << "\n";
    }
  }
  std::cout << o.str() << std::flush;
}

// Rows with a known failure are left out of the assertions and of the mean. The EXPECT macros do
// not stop the test, so one run reports every failing row.
void expect_rows(const std::vector<Row>& rows, double tol, double min_mean_iou, const std::string& unit) {
  std::map<std::string, std::pair<double, int>> iou_sum;
  for (const Row& r : rows) {
    if (!r.known.empty()) continue;
    auto& [sum, n] = iou_sum[r.pipeline];
    sum += r.score.iou;
    ++n;
    const std::string where = r.item->id + " " + r.pipeline + "/" + variant_name(r.variant) + ": ";
    EXPECT_TRUE(r.score.produced && r.score.where.found) << where << what_happens(r, tol, unit);
    // The failure has been reported above and the distances mean nothing without a placement. The
    // row's overlap already counts towards the mean, so missing crops weigh on it.
    if (!r.score.produced || !r.score.where.found) continue;
    EXPECT_LE(r.score.cut, tol) << where << what_happens(r, tol, unit);
    EXPECT_FALSE(r.score.holds_foreign(tol)) << where << what_happens(r, tol, unit);
  }
  for (const auto& [pl, s] : iou_sum) {
    if (s.second > 0) {
      EXPECT_GE(s.first / s.second, min_mean_iou) << pl << ": mean IoU of the crops asserted";
    }
  }
}

// Appends one JSON object per line to the file named by EE_TRUTH_FAILURES and does nothing if the
// variable is unset or empty.
void dump_failure(const std::string& id, const std::string& key, const std::string& what) {
  const char* path = std::getenv("EE_TRUTH_FAILURES");
  if (!path || !*path) return;
  // Shared by all calls, so that lines written from several threads do not mix within the process.
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  std::ofstream f(path, std::ios::app);
  Json j = Json::object();
  j["id"] = id;
  j["key"] = key;
  j["what"] = what;
  f << j.dump() << "\n";
}

// Rows with a known failure are written too, under the key that Item::known looks up.
void dump_failures(const std::vector<Row>& rows, double tol, const std::string& unit) {
  for (const Row& r : rows)
    if (r.score.cuts(tol) || r.score.holds_foreign(tol))
      dump_failure(r.item->id, r.pipeline + "/" + variant_name(r.variant), what_happens(r, tol, unit));
}

PageModel model_of(const PdfPage& page) {
  PageModel m;
  m.words = page.words();
  m.drawings = page.drawings();
  m.pictures = page.image_placements();
  return m;
}

namespace {

Box rect_box(const PdfRect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// The comparisons are strict: boxes that only touch do not overlap, nor does a box without height
// or width overlap anything.
bool overlaps(const Box& a, const Box& b) {
  return std::min(a.x1, b.x1) > std::max(a.x0, b.x0) && std::min(a.y1, b.y1) > std::max(a.y0, b.y0);
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// Puts into words what score_crop measured, without changing the score. Foreign ink is traced to
// words, drawings and pictures inside the crop, a cut to words and pictures of the item outside
// it. The result is empty if there is no placement or nothing matches.
std::string seen_on_page(const PageModel& f, const Score& s, const Box& truth, double tol) {
  if (!s.produced || !s.where.found) return "";
  std::vector<std::string> in, out;
  const Box held = s.where.rect, item = grown(truth, tol);
  auto drawing_name = [](const Box& b) {
    std::ostringstream o;
    o.precision(1);
    o << std::fixed;
    // Up to 3 units thick and longer than that counts as a rule, named by its position and extent.
    if (b.h() <= 3 && b.w() > 3) o << "rule y " << b.y0 << " (x " << b.x0 << "-" << b.x1 << ")";
    else if (b.w() <= 3 && b.h() > 3) o << "rule x " << b.x0 << " (y " << b.y0 << "-" << b.y1 << ")";
    else o << "drawing " << show(b);
    return o.str();
  };
  if (s.holds_foreign(tol)) {
    for (const Word& w : f.words) {
      const Box b{w.x0, w.y0, w.x1, w.y1};
      // A word is foreign only if it does not touch the true box at all; one that straddles the
      // edge is not named.
      if (overlaps(b, held) && !item.contains(b) && !overlaps(b, truth)) in.push_back(quoted(w.text));
    }
    for (const Drawing& d : f.drawings) {
      Box b = rect_box(d.rect);
      // Widened by half a unit because a rule without thickness would overlap nothing. The name
      // still shows the box as drawn.
      b = {b.x0 - 0.5, b.y0 - 0.5, b.x1 + 0.5, b.y1 + 0.5};
      if (overlaps(b, held) && !item.contains(b)) in.push_back(drawing_name(rect_box(d.rect)));
    }
    for (const ImagePlacement& p : f.pictures) {
      const Box b = rect_box(p.bbox);
      if (overlaps(b, held) && !overlaps(b, truth)) in.push_back("picture " + show(b));
    }
  }
  if (s.cuts(tol)) {
    const Box kept = grown(held, tol);
    for (const Word& w : f.words) {
      const Box b{w.x0, w.y0, w.x1, w.y1};
      // The word is shrunk by one unit so that one reaching slightly over the true box still
      // belongs to the item.
      if (truth.contains(grown(b, -1.0)) && !kept.contains(b)) out.push_back(quoted(w.text));
    }
    for (const ImagePlacement& p : f.pictures) {
      const Box b = rect_box(p.bbox);
      if (overlaps(b, truth) && !kept.contains(grown(b, -1.0))) out.push_back("part of picture " + show(b));
    }
  }
  // Duplicates (a rule drawn twice) and long lists say nothing more.
  auto listed = [](std::vector<std::string> v) {
    std::vector<std::string> u;
    for (auto& x : v)
      if (std::find(u.begin(), u.end(), x) == u.end()) u.push_back(x);
    std::string r;
    // Shows the first four different entries: six of them end with "and 2 more".
    for (std::size_t i = 0; i < u.size() && i < 4; ++i) r += (i ? ", " : "") + u[i];
    if (u.size() > 4) r += " and " + std::to_string(u.size() - 4) + " more";
    return r;
  };
  std::string r;
  if (!in.empty()) r += "takes in " + listed(in);
  if (!out.empty()) r += std::string(r.empty() ? "" : "; ") + "leaves out " + listed(out);
  return r;
}


// Runs the tasks on at least one thread, even if threads is 0 or negative, and returns when all
// have ended. Tasks can run at the same time and in any order, so they must guard what they share.
void run_parallel(std::vector<std::function<void()>> tasks, int threads) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex m;
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, threads); ++t)
    pool.emplace_back([&] {
      // The atomic increment hands each index to exactly one thread; a thread ends when the index
      // it draws is past the last task.
      for (std::size_t i; (i = next++) < tasks.size();) {
        try {
          tasks[i]();
        } catch (...) {
          std::lock_guard<std::mutex> lock(m);
          // Only the first exception is kept, and the remaining tasks still run.
          if (!failure) failure = std::current_exception();
        }
      }
    });
  // All threads are joined before failure is read, so that needs no lock; destroying an unjoined
  // thread would end the program.
  for (auto& th : pool) th.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ee::truth
