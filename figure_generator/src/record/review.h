#pragma once
// What is doubtful about an item's image, said out loud: short codes, each
// with a sentence, checked once the item is cut and recorded. A doubtful item
// gets one "Warning: " line after its own lines and a `review` list of
// {"code", "message"} objects in the rewritten document; an item with nothing
// doubtful gets neither.
//
// Codes:
//   cut           an edge of the crop runs through the item's own ink (a picture, a drawing, a label)
//   neighbour_in  foreign ink reaches into the crop through an edge (question text, a neighbour)
//   duplicate     the image's pixels are those of another image of the question
//   merged        figures of the document were merged into this one
//   placeholder   nothing could be cut: a placeholder outline was drawn
//   bad_box       box_2d is not four numbers, or not in the form the pass reads
//                 (values above 1000, min above max, fractions of 1)
//   failed        the cut failed: the item has no new image
//   fell_back     the item was not cut the way the document asked (a PDF
//                 that does not exist, a crop that failed, a trim that failed):
//                 what was wanted, what was used and why
//   page_clamped  the PDF page asked for is not in the PDF: another was cut
//   misspelt_key  a key of the item looks like one the pass reads but is not
//                 ("box2d", "bbox"): it was passed over
//   not_cut       the item is not cut at all (a table outside publisher mode,
//                 or with no PDF or box to cut it by)
//   far_larger    the crop is far larger than its rough box
//   far_smaller   the crop is far smaller than its rough box
#include "common/image.h"
#include "common/json.h"
#include "cut/crop_check.h"
#include "cut/pdf_crop.h"
#include "figure_generator/pass_lines.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ee {

struct ReviewNote {
  std::string code;
  std::string message;
};

// A crop far larger than its rough box takes in more than the item; far
// smaller, it has lost some. Loose rough boxes (the usual case) give crops a
// little smaller than the box, snapped ones a little larger.
inline constexpr double kFarLargerArea = 2.0;
inline constexpr double kFarLargerSide = 1.6;
// ...and past it by more than this on a side, or more than its own size
// (a line of text is about 12 pt high).
inline constexpr double kFarLargerSlackPt = 12.0;
inline constexpr double kFarLargerSlackPx = 25.0;
inline constexpr double kFarSmallerArea = 0.3;
inline constexpr double kFarSmallerSide = 0.45;

// The review of one question's items: which figures the merge joined, and
// the images recorded so far, so a later image equal to an earlier one is
// caught.
class QuestionReview {
 public:
  // `groups` as merge_figures gives them; `figures_read` the list before the merge.
  void set_merge(const std::vector<std::vector<std::size_t>>& groups, const Json& figures_read);
  // The merge note of merged figure `index`, when others were merged into it.
  std::optional<ReviewNote> merge_note(std::size_t index) const;
  // When `pixels` equal those of an image recorded before in this question,
  // the note that says so; the image is remembered either way.
  std::optional<ReviewNote> duplicate_note(const std::string& label, const std::string& file, const RgbImage& pixels);

 private:
  struct Recorded {
    std::string label;
    std::string file;
    RgbImage pixels;
  };
  std::vector<std::vector<std::size_t>> groups_;
  std::vector<std::string> boxes_read_;  // text forms of the boxes read
  std::vector<Recorded> recorded_;
};

// A box_2d that is set and is not a list of four numbers, or whose numbers
// are plainly not [ymin, xmin, ymax, xmax] on the 0..1000 scale.
std::optional<ReviewNote> bad_box_note(const Json* box_2d);
// A PDF page asked for that the PDF does not have: which page was cut
// instead (or that none was).
ReviewNote page_fit_note(const PageFitted& fit);
// The notes of a crop's measurements: ink through its edges, and its size
// against the rough box.
std::vector<ReviewNote> crop_notes(const CropCheck& check);

// "figure 0", "table 1", "option 3": the item as the notes name it, by the
// number its file and pass lines carry (figures and tables by their 0-based
// position, options by their 1-based position).
std::string item_label(const char* kind, std::size_t number);

// Writes the notes as the item's `review` list and prints the one line that
// names them ("Warning: Doubtful image for Q{q_num} {label}: ..."). With no
// notes, an earlier run's `review` is removed and nothing is printed.
void record_review(Json& item, const std::vector<ReviewNote>& notes, const std::string& q_num,
                   const std::string& label, PassLines& lines);

}  // namespace ee
