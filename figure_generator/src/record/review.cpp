/*
 * Turns what looks wrong about a question's cuts into coded notes, and puts them in the item's
 * JSON and in one warning line. QuestionReview holds state across the items of a question:
 * set_merge has to run before merge_note can answer, and each duplicate_note call also stores its
 * picture for later calls to compare with. The other note builders depend on their arguments
 * alone. Their results are collected by the caller and handed to record_review, where an empty
 * list also has a meaning.
 */
#include "record/review.h"

#include "figure_generator/exam_document.h"
#include "common/files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace ee {
namespace {

// Pixels are rounded half up by the floor, since printf alone may round a half to the even number:
// 2.5 is shown as 3 px. Other units keep one decimal.
std::string amount(double v, const std::string& unit) {
  char buf[64];
  if (unit == "px") std::snprintf(buf, sizeof buf, "%.0f px", std::floor(v + 0.5));
  else std::snprintf(buf, sizeof buf, "%.1f %s", v, unit.c_str());
  return buf;
}

std::string size_text(double w, double h, const std::string& unit) {
  char buf[96];
  if (unit == "px") std::snprintf(buf, sizeof buf, "%.0f x %.0f px", std::floor(w + 0.5), std::floor(h + 0.5));
  else std::snprintf(buf, sizeof buf, "%.1f x %.1f %s", w, h, unit.c_str());
  return buf;
}

// Three parts read "a, b and c", two read "a and b", and one stands alone.
std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) s += i + 1 == parts.size() ? " and " : ", ";
    s += parts[i];
  }
  return s;
}

}  // namespace

// Replaces what an earlier call left. Each group is found by the merged figure's index and lists
// indices into figures_read. The boxes are kept as text, so merge_note does not need that JSON any
// more.
void QuestionReview::set_merge(const std::vector<std::vector<std::size_t>>& groups, const Json& figures_read) {
  groups_ = groups;
  boxes_read_.clear();
  for (const Json& f : figures_read) {
    const Json* b = member(f, "box_2d");
    // A figure without a box still takes a place, or the later indices would point at the wrong
    // box.
    boxes_read_.push_back(b ? text_form(*b) : std::string("none"));
  }
}

// A group of one is a figure that was not merged and gets no note, as does an index beyond the
// groups.
std::optional<ReviewNote> QuestionReview::merge_note(std::size_t index) const {
  if (index >= groups_.size() || groups_[index].size() < 2) return std::nullopt;
  std::vector<std::string> figs, boxes;
  for (std::size_t i : groups_[index]) {
    figs.push_back(std::to_string(i));
    boxes.push_back(i < boxes_read_.size() ? boxes_read_[i] : std::string("?"));
  }
  return ReviewNote{"merged", "the document's figures " + joined(figs) + " (box_2d " + joined(boxes) +
                                  ") were merged into this one, as they share at least half their height"};
}

// Compares first and records afterwards, so a picture is not matched with itself. An empty picture
// is neither compared nor recorded.
std::optional<ReviewNote> QuestionReview::duplicate_note(const std::string& label, const std::string& file,
                                                         const RgbImage& pixels) {
  std::optional<ReviewNote> note;
  if (!pixels.empty()) {
    for (const Recorded& r : recorded_) {
      // cv::norm needs two images of the same size and type, so others are passed over before it
      // is called.
      if (r.pixels.size() != pixels.size() || r.pixels.type() != pixels.type()) continue;
      // This norm is the largest difference in any channel of any pixel, so zero means the
      // pictures are identical.
      if (cv::norm(r.pixels, pixels, cv::NORM_INF) != 0) continue;
      note = ReviewNote{"duplicate", "its pixels are identical to those of " + r.label + " (" +
                                         utf8_path(fs_path(r.file).filename()) +
                                         "): one of the two was cut from the wrong place"};
      // The earliest match is named: if three pictures are the same, the third note refers to the
      // first.
      break;
    }
    recorded_.push_back({label, file, pixels});
  }
  return note;
}

// A missing box is not a bad one and gives no note. A box that is not four numbers gets one
// message and returns early, as the checks below need all four values.
std::optional<ReviewNote> bad_box_note(const Json* box) {
  if (!is_set(box)) return std::nullopt;
  bool four_numbers = box->is_array() && box->size() == 4;
  if (four_numbers)
    for (const Json& v : *box) four_numbers = four_numbers && is_number(v);
  if (!four_numbers)
    return ReviewNote{"bad_box", "box_2d " + text_form(*box) + " is not four numbers [ymin, xmin, ymax, xmax]"};
  // Four numbers in a form the pass cannot mean: said, and cut as they stand.
  double v[4];
  // number_value is reached only after each item has passed is_number.
  for (int i = 0; i < 4; ++i) v[i] = number_value((*box)[i], "box_2d value");
  std::vector<std::string> wrong;
  if (*std::max_element(v, v + 4) > 1000.0)
    wrong.push_back("values above 1000: box_2d is on the 0..1000 scale of the column image, not in pixels");
  // The findings add up: [500, 300, 200, 100] is reported both for ymin above ymax and for xmin
  // above xmax.
  if (v[0] > v[2]) wrong.push_back("ymin above ymax");
  if (v[1] > v[3]) wrong.push_back("xmin above xmax");
  // The last condition keeps a box of four zeros from being called fractions. [0.1, 0.2, 0.5, 0.9]
  // is reported.
  if (*std::min_element(v, v + 4) >= 0.0 && *std::max_element(v, v + 4) <= 1.0 && *std::max_element(v, v + 4) > 0.0)
    wrong.push_back("all values within 0..1: fractions instead of the 0..1000 scale?");
  if (wrong.empty()) return std::nullopt;
  std::string message = "box_2d " + text_form(*box) + " [ymin, xmin, ymax, xmax]: ";
  for (std::size_t i = 0; i < wrong.size(); ++i) message += (i ? "; " : "") + wrong[i];
  return ReviewNote{"bad_box", message};
}

// The pages count from 0 but page_count is a plain count, so page 5 of a 5-page file is already
// outside. An empty fit.used means that no page took its place.
ReviewNote page_fit_note(const PageFitted& fit) {
  std::string message = "page " + std::to_string(fit.asked) + " (0-based) was asked for, and " +
                        utf8_path(fs_path(fit.pdf).filename()) + " has " + std::to_string(fit.page_count) +
                        (fit.page_count == 1 ? " page" : " pages");
  if (!fit.used) return ReviewNote{"page_clamped", message + ": nothing was cut from the PDF"};
  return ReviewNote{"page_clamped", message + ": page " + std::to_string(*fit.used) + " was cut instead"};
}

// Works in two independent steps: the ink crossing each edge is grouped into notes, then the
// crop's size is compared with its rough box, which adds one note at most.
std::vector<ReviewNote> crop_notes(const CropCheck& check) {
  std::vector<ReviewNote> notes;
  // One note per kind and edge, naming everything it found there; things of
  // one kind are counted, with the most any of them reaches.
  struct Seen {
    std::string what;
    int count = 0;
    double most = 0;
    // Taken from the first crossing with this wording. Later ones raise only the count and the
    // most.
    std::string detail;
  };
  // (0 cut at the edge, 1 taken in at the edge, 2 held whole, 3 left out whole), edge
  std::map<std::pair<int, int>, std::vector<Seen>> by_edge;
  // The map sorts by kind and then by edge, so the order of the notes does not depend on the order
  // of the crossings.
  for (const EdgeCrossing& c : check.crossings) {
    const int kind = c.whole ? (c.own ? 3 : 2) : c.own ? 0 : 1;
    auto& list = by_edge[{kind, int(c.edge)}];
    // Own ink is measured by how much lies beyond the crop, foreign ink by how much lies within
    // it.
    const double reach = c.own ? c.beyond : c.within;
    // Crossings are counted together only when their wording is exactly the same.
    auto it = std::find_if(list.begin(), list.end(), [&](const Seen& s) { return s.what == c.what; });
    if (it == list.end()) list.push_back({c.what, 1, reach, c.detail});
    else ++it->count, it->most = std::max(it->most, reach);
  }
  for (const auto& [key, seen] : by_edge) {
    const std::string edge = edge_name(static_cast<CropEdge>(key.second));
    std::vector<std::string> parts;
    for (const Seen& s : seen) {
      std::string what = s.what;
      std::string it = "it";
      // "a drawing" twice is "2 drawings"; ink is ink however many pieces.
      if (s.count > 1 && what.rfind("a ", 0) == 0) {
        // The plural goes on the noun, not on the end of the phrase: "a drawing within the box"
        // seen twice becomes "2 drawings within the box".
        std::string noun = what.substr(2);
        const std::size_t end = noun.find(" within");
        noun.insert(end == std::string::npos ? noun.size() : end, "s");
        what = std::to_string(s.count) + " " + noun;
        it = "them";
      }
      // A detail takes the place of the measured amount. The amounts below are used only when it
      // is empty.
      if (!s.detail.empty()) parts.push_back(what + " (" + s.detail + ")");
      else if (key.first == 0) parts.push_back(what + " (" + amount(s.most, check.unit) + " of " + it + " beyond the edge)");
      else if (key.first == 1) parts.push_back(what + " (" + amount(s.most, check.unit) + " of " + it + " inside)");
      else if (key.first == 2)
        parts.push_back(what + " (" + amount(s.most, check.unit) + " beyond the " + edge + " of the rough box)");
      else parts.push_back(what + " (" + amount(s.most, check.unit) + " across, beyond its " + edge + " edge)");
    }
    // The four kinds share two codes: own ink cut or left out is "cut", foreign ink taken in
    // partly or whole is "neighbour_in".
    if (key.first == 0)
      notes.push_back({"cut", "the " + edge + " edge cuts through the item's own ink: " + joined(parts)});
    else if (key.first == 1)
      notes.push_back({"neighbour_in", "the " + edge + " edge takes in foreign ink: " + joined(parts)});
    else if (key.first == 2)
      notes.push_back({"neighbour_in", "the crop takes in " + joined(parts)});
    else
      notes.push_back({"cut", "the crop leaves out " + joined(parts)});
  }
  const double crop_area = check.crop_w * check.crop_h, rough_area = check.rough_w * check.rough_h;
  // An empty crop or rough box is left out, since the ratio would be meaningless or divide by
  // zero.
  if (rough_area > 0 && crop_area > 0) {
    const double ratio = crop_area / rough_area;
    const std::string sizes = " (" + size_text(check.crop_w, check.crop_h, check.unit) + " against " +
                              size_text(check.rough_w, check.rough_h, check.unit) + ")";
    // A crop standing the other way up than its rough box, or a long thin
    // box (what a figure's box with x and y in each other's places gives)
    // whose crop is far less so: the box may be [xmin, ymin, xmax, ymax].
    const bool turned = (check.rough_w >= 1.3 * check.rough_h && check.crop_h >= 1.3 * check.crop_w) ||
                        (check.rough_h >= 1.3 * check.rough_w && check.crop_w >= 1.3 * check.crop_h);
    auto elongation = [](double w, double h) { return std::max(w, h) / std::max(1e-9, std::min(w, h)); };
    const double rough_e = elongation(check.rough_w, check.rough_h);
    // A rough box of 400 x 50 has an elongation of 8. A crop of 200 x 100 has 2, which is no more
    // than half of 8, so the hint about swapped x and y is added. If the crop is also turned, that
    // wording comes first.
    const bool thin = rough_e >= 4.0 && elongation(check.crop_w, check.crop_h) <= rough_e / 2;
    const std::string hint = turned ? "; it stands the other way up: were x and y swapped? box_2d is [ymin, xmin, "
                                      "ymax, xmax]"
                             : thin ? "; its rough box is long and thin: were x and y swapped? box_2d is [ymin, xmin, "
                                      "ymax, xmax]"
                                    : "";
    char r[32];
    // A small box's crop is larger by its margins and the box's rounding
    // alone: it is far larger only when it also reaches past the box by more
    // than a line of text, or by more than the box's own size.
    const double slack = check.unit == "px" ? kFarLargerSlackPx : kFarLargerSlackPt;
    // One side is enough. The smaller of slack and the box's own side counts, so a box 10 wide
    // with a slack of at least 10 needs a crop wider than 20.
    const bool well_past = check.crop_w > check.rough_w + std::min(slack, check.rough_w) ||
                           check.crop_h > check.rough_h + std::min(slack, check.rough_h);
    // Area or a single side can trigger this, so a crop much longer in one direction is reported
    // even at a modest area. A crop that is not well past the box goes on to the test for far
    // smaller.
    if (well_past && (ratio >= kFarLargerArea || check.crop_w >= kFarLargerSide * check.rough_w ||
                      check.crop_h >= kFarLargerSide * check.rough_h)) {
      std::snprintf(r, sizeof r, "%.1f", ratio);
      notes.push_back({"far_larger", "the crop is " + std::string(r) + " times the area of its rough box" + sizes + hint});
    } else if (ratio <= kFarSmallerArea || check.crop_w <= kFarSmallerSide * check.rough_w ||
               check.crop_h <= kFarSmallerSide * check.rough_h) {
      // The ratio is shown as a whole percentage here: 0.25 reads 25 %.
      std::snprintf(r, sizeof r, "%.0f", ratio * 100.0);
      notes.push_back({"far_smaller", "the crop is " + std::string(r) + " % of the area of its rough box" + sizes + hint});
    }
  }
  return notes;
}

std::string item_label(const char* kind, std::size_t number) { return std::string(kind) + " " + std::to_string(number); }

// Writes the same notes twice, as a list in the item and as one warning line for the whole item.
void record_review(Json& item, const std::vector<ReviewNote>& notes, const std::string& q_num,
                   const std::string& label, PassLines& lines) {
  if (notes.empty()) {
    // Removes a review left from before, so an item without notes does not keep old ones. Erasing
    // by key needs an object, hence the test.
    if (item.is_object()) item.erase("review");
    return;
  }
  Json list = Json::array();
  std::string line = "Warning: Check Q" + q_num + " " + label + ": ";
  for (std::size_t i = 0; i < notes.size(); ++i) {
    Json n = Json::object();
    n["code"] = notes[i].code;
    n["message"] = notes[i].message;
    list.push_back(std::move(n));
    line += (i ? "; " : "") + notes[i].code + ": " + notes[i].message;
  }
  // Replaces any earlier list instead of adding to it.
  item["review"] = std::move(list);
  lines.line(line);
}

}  // namespace ee
