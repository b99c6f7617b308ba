// An option's request: a crop when it has a four-item box and no image yet,
// and the number line it describes when it still has no image after that.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/item_requests.h"
#include "figure_generator/label_cleaner.h"
#include "read/sources.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/text.h"

#include <string>

namespace ee {
namespace {

// The option's figure when it is an object.
const Json* option_figure(const Json& option) {
  const Json* fig = member(option, "figure");
  return (fig && fig->is_object()) ? fig : nullptr;
}

// Gathers the sources only and opens neither. The PDF and the page image are looked up
// independently of each other, so a request can carry both, one or none.
OptionCropRequest crop_request(const Json& doc, const Json& question, const Json& option, const Json& box,
                               const QuestionRequest& q, std::size_t k) {
  OptionCropRequest c;
  // The result is a checked value, so a box item that is not a number does not stop the reading
  // here. The failure stays with c.box.
  c.box = read_box(box);

  // The PDF: the option's block, else its figure's, else the question's.
  const Json* block = option_reference_block(option, question, q.q_num, k).block;
  // The page may still be negative here, as raise_negative is off: a page of -2 is passed on as -2
  // with the fit kSkipWhenOutside. A path taken from page_image_path was only tested for its PDF
  // ending, which is why path_exists is asked next.
  const std::optional<ItemPdf> src = choose_item_pdf(block, question, doc, /*raise_negative=*/false);
  if (src && path_exists(src->path)) {
    PdfSource pdf;
    pdf.path = src->path;
    pdf.page = src->page;
    pdf.fit = PageFit::kSkipWhenOutside;
    // The column comes from the reference block even when the path was taken from the question or
    // the document. Without a block both edges are absent.
    std::tie(pdf.column_x0, pdf.column_x1) = read_column_range(block);
    pdf.one_column_page = read_one_column_page(block);
    pdf.unified = false;
    c.pdf = std::move(pdf);
  }

  // The page image: the option's, else its figure's, else the question's.
  const Json* raster = set_member(option, "source_image");
  if (!raster) {
    const Json* fig = option_figure(option);
    const Json* fig_src = fig ? set_member(*fig, "source_image") : nullptr;
    raster = fig_src ? fig_src : member(question, "page_image_path");
  }
  // A PDF never becomes the raster, since choose_item_pdf has already considered a page_image_path
  // of that kind.
  if (is_usable_path(raster) && !ends_with_pdf(raster)) c.raster = text_form(*raster);
  return c;
}

// The number-line block the option describes, or nothing.
std::optional<Json> number_line_block(const Json& option) {
  // A figure object decides alone: if it is not a number line, the option's own number_line is not
  // looked at.
  if (const Json* fig = option_figure(option)) {
    const Json* type = member(*fig, "type");
    const bool is_line = (type && type->is_string() && type->get_ref<const std::string&>() == "number_line") ||
                         fig->contains("number_line") || fig->contains("point");
    if (!is_line) return std::nullopt;
    const Json* nl = member(*fig, "number_line");
    // Without a nested object the figure itself is the block, so tick_value, point and the rest
    // are read straight from it.
    return (nl && nl->is_object()) ? *nl : *fig;
  }
  const Json* nl = member(option, "number_line");
  if (!is_set(nl)) return std::nullopt;
  // A set value that is not an object, such as true, still asks for a line. The empty block then
  // yields the defaults: tick 0, a filled marker, direction right.
  return nl->is_object() ? *nl : Json::object();
}

// Null counts as absent here, but a value that is_set would refuse still counts as present. The
// is_closed test needs that difference to tell "open" from "not said".
const Json* present_not_null(const Json& block, const char* key) {
  const Json* v = member(block, key);
  return (v && !v->is_null()) ? v : nullptr;
}

// Works on any object, however empty, because each value has a default.
NumberLineRequest number_line_values(const Json& block) {
  NumberLineRequest n;
  const Json* tick = present_not_null(block, "tick_value");
  if (!tick) tick = present_not_null(block, "point");
  const std::string tick_text = tick ? text_form(*tick) : std::string("0");
  n.tick = clean_figure_label(tick_text);
  // Cleaning can strip a label to nothing. The raw text is then used in its place.
  if (n.tick.empty()) n.tick = tick_text;

  n.marker = "filled";
  // A non-null is_closed settles the marker, and the marker text is not consulted.
  if (const Json* closed = present_not_null(block, "is_closed")) {
    n.marker = is_set(closed) ? "filled" : "open";
  } else {
    const Json* marker = member(block, "marker");
    // A missing marker becomes an empty text, which matches no word and leaves "filled". A marker
    // of another type is skipped, because get_ref needs a string.
    if (!marker || marker->is_string()) {
      const std::string m = marker ? to_lower_full(marker->get_ref<const std::string&>()) : std::string();
      if (contains(m, "open") || contains(m, "hollow") || contains(m, "white") || contains(m, "빈")) n.marker = "open";
    }
  }

  // Words are searched for inside the text, so "x < 3" gives left. The Korean words mean "at most"
  // and "less than". Text with none of the four gives right.
  const Json* direction = member(block, "direction");
  const std::string d = direction ? lower_text_form(direction) : std::string("right");
  const bool left = contains(d, "left") || contains(d, "<") || contains(d, "이하") || contains(d, "미만");
  n.direction = left ? "left" : "right";
  return n;
}

}  // namespace

// The crop and the number line are decided separately, and an existing image_path rules out both.
OptionRequest read_option_request(const Json& doc, const Json& question, const Json& option,
                                  const QuestionRequest& q, std::size_t number) {
  OptionRequest r;
  r.number = number;
  r.out_file = path_join(q.fig_dir, "q" + file_name_component(q.q_num) + "_opt_" + std::to_string(number) + ".png");

  const Json* box = member(option, "box_2d");
  if (!is_set(box)) {
    const Json* fig = option_figure(option);
    box = fig ? member(*fig, "box_2d") : nullptr;
  }
  const bool has_image = is_set(option, "image_path");
  if (is_set(box) && !has_image) {
    if (!box->is_array())
      throw EngineError("box_2d of option " + std::to_string(number) + " of Q" + q.q_num +
                        " is not a list: " + text_form(*box));
    // A list of another length is no error: the option just gets no crop.
    if (box->size() == 4) r.crop = crop_request(doc, question, option, *box, q, number);
  }
  // This does not look at r.crop, so an option with both a box and a number line carries both
  // requests.
  if (!has_image) {
    if (const std::optional<Json> block = number_line_block(option)) r.number_line = number_line_values(*block);
  }
  return r;
}

}  // namespace ee
