// One item of the sheet: the image at its print size beside the page region
// it was cut from.
#include "review_sheet.h"

#include "common/files.h"
#include "common/image_io.h"
#include "figure_generator/exam_document.h"

namespace review_sheet {

// Turns one figure, table or option into a block of HTML and works out why it needs a look. The
// reasons are the item's own review notes followed by a check that its image path names a file, so
// an item can be doubtful without any note. The writer takes that list first, because it decides
// the block's class, how the region is marked and whether a list of reasons closes the block. The
// caller builds the same list again for the worklist.
std::vector<std::pair<std::string, std::string>> doubts_of(const Json& obj) {
  std::vector<std::pair<std::string, std::string>> out;
  if (const Json* r = ee::member(obj, "review"); r && r->is_array()) {
    for (const Json& n : *r) {
      const Json* code = ee::member(n, "code");
      const Json* message = ee::member(n, "message");
      out.push_back({code ? ee::text_form(*code) : std::string("?"), message ? ee::text_form(*message) : std::string()});
    }
  }
  const Json* ip = ee::member(obj, "image_path");
  // An absent path, one that is not a string and an empty one all count as no image; only a
  // non-empty path reaches the file check.
  if (!ip || !ip->is_string() || ip->get<std::string>().empty())
    out.push_back({"no_image", "no image was produced"});
  else if (!ee::is_regular_file(ip->get<std::string>()))
    out.push_back({"no_image", "its image file is missing"});
  return out;
}

// Adds one to either counts.missing or made, judged by whether the file exists. The caller has
// already counted the item and passes the made counter of its kind.
void write_item(std::ostringstream& html, PageCache& cache, PageMarks& marks, const Json& obj, const Source& src,
                const std::string& label, const std::string& mark, const std::string& region_png,
                const fs::path& page_dir, Counts& counts, int& made) {
  const auto doubts = doubts_of(obj);
  html << "<div class=\"item" << (doubts.empty() ? "" : " doubtful") << "\">\n<div class=\"label\">"
       << html_escape(label) << "</div>\n";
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
    ++made;
    std::string size = "?";
    int w = 0, h = 0;
    // A file that exists but fails to decode still counts as made: the caption shows the error,
    // and w and h stay 0.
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
    // Both numbers are needed; with one missing, no style is written and the caption says so.
    if (wm && hm && ee::is_number(*wm) && ee::is_number(*hm)) {
      const double wmm = ee::number_value(*wm, "width_mm"), hmm = ee::number_value(*hm, "height_mm");
      style = " style=\"width:" + fmt1(wmm) + "mm;height:" + fmt1(hmm) + "mm\"";
      mm = fmt1(wmm) + " &times; " + fmt1(hmm) + " mm";
    }
    html << "<img class=\"crop zoomable\" src=\"" << href_for(image, page_dir) << "\" alt=\"" << html_escape(label)
         << "\" data-file-width=\"" << w << "\" data-file-height=\"" << h << "\"" << style << ">"
         << "<figcaption>" << mm << " &middot; " << size << " &middot; "
         << html_escape(fs::path(ee::fs_path(image)).filename().string()) << "</figcaption>";
  }
  html << "</figure>\n<figure class=\"source\">";
  if (src.kind == Source::kNone) {
    html << "<figcaption>" << html_escape(src.note) << "</figcaption>";
  } else {
    // The region has to be written first, since its size is read back from that file. Both calls
    // come before the first output, so a failure leaves no half-written tag ahead of the problem
    // note.
    try {
      const std::string caption = write_region(cache, src, region_png, marks, mark, !doubts.empty());
      const ee::RgbImage img = ee::decode_image_file(region_png);
      html << "<img class=\"region zoomable\" src=\"" << href_for(region_png, page_dir) << "\" alt=\"region of "
           << html_escape(label) << "\" data-file-width=\"" << img.cols << "\" data-file-height=\""
           << img.rows << "\"><figcaption>" << caption << "</figcaption>";
    } catch (const std::exception& e) {
      html << "<div class=\"problem\">source region not drawn: " << html_escape(e.what()) << "</div>";
    }
  }
  html << "</figure>\n";
  if (!doubts.empty()) {
    html << "<ul class=\"doubts\">";
    for (const auto& [code, message] : doubts)
      html << "<li><span class=\"code\">" << html_escape(code) << "</span> " << html_escape(message) << "</li>";
    html << "</ul>\n";
  }
  html << "</div>\n";
}

}  // namespace review_sheet
