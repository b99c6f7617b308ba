// Every page an image was cut from, small, with the boxes of all its items:
// where on the paper each image came from, at a glance. A click opens the
// page at its full 100 dpi size.
#include "review_sheet.h"

#include "common/files.h"
#include "common/image_io.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace review_sheet {
namespace {

// Draws the item boxes and names onto a copy of each marked page, saves it at full size and as a
// thumbnail, and writes a figure that refers to both. The marks are gathered while the items are
// written, so this has to run after all of them. The number in the file names follows marks.order.
constexpr int kThumbWidth = 260;
inline const cv::Scalar kFlaggedColour(255, 140, 0);  // RGB order

}  // namespace

// With no marked page there is no section at all. Each key in marks.order must also be in
// marks.pages, or at() throws.
void write_pages(std::ostringstream& html, const PageMarks& marks, const std::string& region_prefix,
                 const fs::path& page_dir) {
  if (marks.order.empty()) return;
  html << "<section id=\"pages\">\n<h2>Pages</h2>\n<p class=\"meta\">Every page an image was cut from, with the box "
          "of each item (<span class=\"cut\">red</span>: cut, <span class=\"rough\">blue</span>: box_2d, "
          "<span class=\"flag\">orange</span>: an item the pass found doubtful). Click a page to see it at its full "
          "size.</p>\n<div class=\"thumbs\">\n";
  int n = 0;
  for (const std::string& key : marks.order) {
    const PageMarks::Page& page = marks.pages.at(key);
    ++n;
    // Copying a cv::Mat shares its pixels, so without the clone the boxes would be drawn into the
    // stored canvas.
    ee::RgbImage full = page.canvas.clone();
    const int line = std::max(2, full.cols / 400);
    for (const PageMarks::Mark& m : page.marks)
      cv::rectangle(full, m.box, m.flagged && m.colour == kCutColour ? kFlaggedColour : m.colour,
                    m.colour == kCutColour ? line + 1 : line);
    // Each item's name beside its cut box.
    for (const PageMarks::Mark& m : page.marks) {
      if (m.colour != kCutColour) continue;
      // putText takes the left end of the baseline; a box at y 5 would put it at 1, so 14 keeps
      // the letters on the page.
      const cv::Point at(m.box.x, std::max(14, m.box.y - 4));
      // A thick white pass under the thin coloured one keeps the name readable over print.
      cv::putText(full, m.label, at, cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(255, 255, 255), 3, cv::LINE_AA);
      cv::putText(full, m.label, at, cv::FONT_HERSHEY_SIMPLEX, 0.45, m.flagged ? kFlaggedColour : kCutColour, 1,
                  cv::LINE_AA);
    }
    const std::string full_png = region_prefix + "page_" + std::to_string(n) + ".png";
    const std::string thumb_png = region_prefix + "page_" + std::to_string(n) + "_small.png";
    ee::write_image_file(full_png, full, {.dpi = kRegionDpi, .smallest = false}, true);
    // A page of 827 by 1169 gives s = 0.314 and a thumbnail of 260 by 367; its dpi shrinks by the
    // same factor, which keeps the physical size.
    const double s = double(kThumbWidth) / std::max(1, full.cols);
    ee::RgbImage thumb;
    cv::resize(full, thumb, cv::Size(kThumbWidth, std::max(1, int(full.rows * s))), 0, 0, cv::INTER_AREA);
    ee::write_image_file(thumb_png, thumb, {.dpi = kRegionDpi * s, .smallest = false}, true);
    int flagged = 0;
    // Counts cut boxes only, so a flagged item's rough box does not count it twice.
    for (const PageMarks::Mark& m : page.marks) flagged += m.flagged && m.colour == kCutColour;
    html << "<figure class=\"page\"><img class=\"thumb zoomable\" src=\"" << href_for(thumb_png, page_dir)
         << "\" data-full=\"" << href_for(full_png, page_dir) << "\" alt=\"" << html_escape(page.caption)
         << "\" data-file-width=\"" << thumb.cols << "\" data-file-height=\"" << thumb.rows
         << "\" data-full-width=\"" << full.cols << "\" data-full-height=\"" << full.rows << "\"><figcaption>"
         << html_escape(page.caption) << " &middot; " << plural(int(page.marks.size() / 1), "box", "boxes")
         << (flagged ? " &middot; <span class=\"problem\">" + plural(flagged, "doubtful item", "doubtful items") +
                           "</span>"
                     : std::string())
         << "</figcaption></figure>\n";
  }
  html << "</div>\n</section>\n";
}

}  // namespace review_sheet
