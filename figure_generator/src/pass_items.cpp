/*
 * Turns figures, tables and options of an exam question into image files and writes their paths,
 * print sizes and review notes back into JSON. The reading functions build an ItemWork on the
 * calling thread: shared request, notes known so far, files to be written, estimated cost. Its run
 * closure later cuts and records through figure_item, table_item or option_item, leaving more
 * notes and the pixels in an ItemOutcome. review_item comes last, in item order, because it joins
 * both sets of notes and compares the image with earlier ones. Guarded failures become a warning
 * line and a note; others propagate to the caller.
 */
#include "pass_items.h"

#include "cut/cuts.h"
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/pass_print_sizes.h"
#include "record/review.h"
#include "record/write_back.h"
#include "read/key_check.h"
#include "read/sources.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ee {
namespace {

// The pixels an output file holds: those the cut kept, else the file decoded.
const RgbImage& pixels_of(CutImage& cut, const std::string& out_file) {
  // The decoded pixels are stored in the cut, so a second call for the same cut does not decode
  // the file again. The reference returned points into `cut` and is valid only while that object
  // lives.
  if (cut.pixels.empty()) cut.pixels = decode_image_file(out_file);
  return cut.pixels;
}

// The notes of a crop once recorded: what it measured; and the image, whose
// pixels are then checked against the question's other images, in turn.
void add_image_notes(ItemOutcome& out, const CutImage& cut, const RgbImage& pixels, const std::string& out_file) {
  // Each of these notes depends on a field the cut fills only when the thing happened, so a plain
  // crop without a check adds none. The order here is the order they take in the review.
  if (cut.page_fit) out.notes.push_back(page_fit_note(*cut.page_fit));
  if (!cut.pdf_crop_failed.empty())
    out.notes.push_back({"fell_back", "the 600 dpi crop from the PDF failed (" + cut.pdf_crop_failed +
                                          "): it was traced from the page image instead, at that image's resolution"});
  if (!cut.trim_failed.empty())
    out.notes.push_back({"fell_back", "straightening and trimming the crop failed (" + cut.trim_failed +
                                          "): the image is the crop as cut"});
  if (cut.check) {
    for (ReviewNote& n : crop_notes(*cut.check)) out.notes.push_back(std::move(n));
  }
  // Setting the image is what makes review_item run its duplicate check; an outcome without one
  // skips it.
  out.image = ItemOutcome::Recorded{out_file, pixels};
}

// Works only for a request whose source is the vector crop, since r.pdf is dereferenced without a
// test. It also leaves the pixels loaded in `cut`, which figure_item relies on right after.
void record_vector_crop(Json& figure, const FigureRequest& r, CutImage& cut, const std::string& q_num,
                        PassLines& lines) {
  record_image_path(figure, r.out_file);
  const RgbImage& img = pixels_of(cut, r.out_file);
  const PrintSize size = print_size_mm(img.cols, img.rows, is_wide_figure(r.pdf->unified, img.cols, img.rows));
  record_print_size(figure, size);
  // Integer division rounds the size down: 2047 bytes prints as 1KB, and anything under 1024 bytes
  // as 0KB.
  lines.line("  Q" + q_num + ": 600 DPI PDF vector crop (" + std::to_string(cut.png_bytes / 1024) + "KB, " +
             print_size_text(size) + ")");
}

// Reads cut.pixels directly instead of through pixels_of, so the adopted cut has to arrive with
// its pixels already loaded. The wide flag is passed as false: an adopted picture is not tested
// for being a wide figure.
void record_adopted_picture(Json& figure, const FigureRequest& r, const CutImage& cut, const std::string& q_num,
                            PassLines& lines) {
  record_image_path(figure, r.out_file);
  const PrintSize size = print_size_mm(cut.pixels.cols, cut.pixels.rows, false);
  record_print_size(figure, size);
  const std::string kb = std::to_string(cut.png_bytes / 1024);
  if (r.source == FigureSource::kRestoredPicture) {
    char aspect[64];
    // The divisor is held at 1 or more, so an image with no rows cannot divide by zero. An image
    // of 1200 by 800 pixels prints aspect=1.500.
    std::snprintf(aspect, sizeof aspect, "%.3f", static_cast<double>(cut.pixels.cols) / std::max(1, cut.pixels.rows));
    lines.line("  Q" + q_num + ": AI SOTA Restored figure adopted (" + kb + "KB, " + print_size_text(size) +
               ", aspect=" + aspect + ")");
  } else {
    lines.line("  Q" + q_num + ": Existing physical diagram adopted (" + kb + "KB, " + print_size_text(size) + ")");
  }
}

void record_page_image(Json& figure, const FigureRequest& r, CutImage& cut) {
  // The size is known before the path is set, so a failure here never leaves
  // a path without a size.
  const RgbImage& img = pixels_of(cut, r.out_file);
  const PrintSize size = print_size_mm(img.cols, img.rows, is_wide_figure(r.page_image->wide, img.cols, img.rows));
  record_image_path(figure, r.out_file);
  record_print_size(figure, size);
}

// Last resort for a figure with no source. The size comes from a fixed function, not from measured
// pixels, and out.image stays unset, so placeholders are not compared as duplicates of one
// another.
void placeholder_item(Json& figure, const FigureRequest& r, const std::string& q_num, PassLines& lines,
                      ItemOutcome& out) {
  try {
    cut_placeholder(r);
    record_image_path(figure, r.out_file);
    record_print_size(figure, placeholder_print_size_mm());
    lines.line("  Q" + q_num + ": Minimal Ravix geometric diagram generated (" + r.out_file + ")");
    out.notes.push_back({"placeholder", "there was no picture, page image or PDF region to cut it from (or no box of "
                                    "four numbers), so a placeholder outline was drawn in its place"});
  } catch (const std::exception& e) {
    lines.line("Warning: Minimal Ravix render failed for Q" + q_num + ": " + e.what());
    out.notes.push_back({"failed", std::string("the placeholder drawing failed: ") + e.what()});
  }
}

// The whole sequence of cutting, recording and measuring sits in one try block, so an exception
// from any of these steps costs this table alone and the run goes on.
void table_item(Json& table, const TableRequest& r, const QuestionRequest& q, PassLines& lines, ItemOutcome& out) {
  try {
    CutImage cut = cut_table(r, q, lines);
    record_image_path(table, r.out_file);
    const RgbImage& img = pixels_of(cut, r.out_file);
    const PrintSize size = table_print_size_mm(img.cols, img.rows);
    record_print_size(table, size);
    // The byte count is taken from the file on disk, not from cut.png_bytes. This overload of
    // file_size throws when the file cannot be measured, which ends in the catch below like a
    // failed cut.
    const auto bytes = std::filesystem::file_size(fs_path(r.out_file));
    lines.line("  Q" + q.q_num + ": [Publisher Mode] Table " + std::to_string(r.index) + " 600 DPI vector crop (" +
               std::to_string(bytes / 1024) + "KB, " + print_size_text(size) + ")");
    add_image_notes(out, cut, img, r.out_file);
  } catch (const std::exception& e) {
    lines.line("Warning: Publisher table crop failed for Q" + q.q_num + ": " + e.what());
    out.notes.push_back({"failed", std::string("the 600 dpi crop from the PDF failed: ") + e.what()});
  }
}

// The box an option is cut by: its own, else its figure's (as the option
// pass reads it).
const Json* option_box(const Json& option) {
  const Json* box = member(option, "box_2d");
  if (is_set(box)) return box;
  const Json* fig = member(option, "figure");
  // A null result means no box was found in either place. A figure that is text or a list counts
  // as having none, because only an object can hold the key.
  return fig && fig->is_object() ? member(*fig, "box_2d") : nullptr;
}

// Works in three stages: the crop, the notes on how the crop went, then the number line if no crop
// was recorded. `how` keeps its empty defaults when no crop was requested, so the middle stage
// adds nothing in that case.
void option_item(Json& option, const OptionRequest& r, const QuestionRequest& q, PassLines& lines,
                 ItemOutcome& out) {
  const std::string label = "Q" + q.q_num + ": [Option " + std::to_string(r.number) + "]";
  bool recorded = false;
  OptionCut how;
  // The order matters: cut_option is called only when a crop was requested, and the file is looked
  // for only after the cut reports success. If any of the three fails, the option falls through to
  // the number line.
  if (r.crop && cut_option(r, q, lines, how) && path_exists(r.out_file)) {
    // Not guarded: a crop that was written but does not decode stops the run.
    const RgbImage img = decode_image_file(r.out_file);
    const PrintSize size = option_print_size_mm(img.cols, img.rows);
    record_option_image(option, r.out_file, size, /*number_line=*/false);
    lines.line("  " + label + " Vector/Raster crop success (" + print_size_text(size) + ")");
    recorded = true;
    // The temporary CutImage leaves page_fit out on purpose of the code below, which adds that
    // note from `how` whether or not a crop was recorded; setting it here too would note it twice.
    // png_bytes is 0 because add_image_notes does not read it.
    add_image_notes(out, CutImage{.pixels = img, .png_bytes = 0, .check = how.check}, img, r.out_file);
  }
  // What the crop met on its way: the PDF page it asked for, a PDF crop that
  // failed before the page image was cut, a crop that gave no image.
  if (how.page_fit) out.notes.push_back(page_fit_note(*how.page_fit));
  // The same PDF failure is graded by how things ended: "fell_back" if the page image supplied the
  // crop, "failed" if nothing was recorded. A crop recorded without the page image adds no note
  // here.
  if (!how.pdf_failed.empty()) {
    const std::string failed = "the crop from the PDF failed (" + how.pdf_failed + ")";
    if (recorded && how.from_raster) out.notes.push_back({"fell_back", failed + ": it was cut from the page image instead"});
    else if (!recorded) out.notes.push_back({"failed", failed});
  }
  if (!how.raster_failed.empty()) out.notes.push_back({"failed", "the crop from the page image failed (" + how.raster_failed + ")"});
  // A recorded crop wins over a number line. Past this point r.number_line is known to be set,
  // which the dereference further down depends on.
  if (recorded || !r.number_line) return;
  try {
    cut_number_line(r);
  } catch (const std::exception& e) {
    lines.line("Warning: Option number line render failed for Q" + q.q_num + " opt " + std::to_string(r.number) +
               ": " + e.what());
    out.notes.push_back({"failed", std::string("the number line drawing failed: ") + e.what()});
    // Leaving here keeps the option from being given the path of a drawing that was not made.
    // Recording happens after the try block, so an exception there is not turned into a note.
    return;
  }
  record_option_image(option, r.out_file, number_line_print_size_mm(), /*number_line=*/true);
  const NumberLineRequest& n = *r.number_line;
  lines.line("  " + label + " Number Line Ravix render: " + n.tick + ", " + n.marker + ", " + n.direction + " (" +
             r.out_file + ")");
}

// Runs the cut of a figure and records it.
void figure_item(Json& figure, const FigureRequest& r, const QuestionRequest& q, PassLines& lines,
                 ItemOutcome& out) {
  // The guard differs by source: crops catch exceptions around both the cut and the record,
  // adopted pictures let them through, and the placeholder has its guard inside placeholder_item.
  switch (r.source) {
    case FigureSource::kVectorCrop:
      try {
        CutImage cut = cut_vector_crop(r, q);
        record_vector_crop(figure, r, cut, q.q_num, lines);
        // record_vector_crop has already filled the pixels, so this call normally returns them
        // without another decode.
        add_image_notes(out, cut, pixels_of(cut, r.out_file), r.out_file);
      } catch (const std::exception& e) {
        lines.line("Warning: Vector crop failed for Q" + q.q_num + ": " + e.what());
        out.notes.push_back({"failed", std::string("the 600 dpi crop from the PDF failed: ") + e.what()});
      }
      break;
    case FigureSource::kExistingPicture:
    case FigureSource::kRestoredPicture: {
      // Not guarded: a picture that vanished or does not decode stops the run.
      CutImage cut = cut_adopted_picture(r);
      record_adopted_picture(figure, r, cut, q.q_num, lines);
      add_image_notes(out, cut, cut.pixels, r.out_file);
      break;
    }
    case FigureSource::kPageImage:
      try {
        CutImage cut = cut_page_image(r, q, lines);
        record_page_image(figure, r, cut);
        // cut.pixels can be used directly only because record_page_image, called just before,
        // loaded them through pixels_of. Swapping the two calls could hand on an empty image.
        add_image_notes(out, cut, cut.pixels, r.out_file);
      } catch (const std::exception& e) {
        lines.line("Warning: Visual trace crop failed for Q" + q.q_num + ": " + e.what());
        out.notes.push_back({"failed", std::string("the crop from the page image failed: ") + e.what()});
      }
      break;
    case FigureSource::kPlaceholder:
      placeholder_item(figure, r, q.q_num, lines, out);
      break;
  }
}

// The near misses of an item's keys, its reference block's, and (options) its
// figure's and number line's, as notes.
void add_key_notes(std::vector<ReviewNote>& notes, const Json& obj, KeyPlace place, const std::string& whose = "") {
  // Calls itself for nested objects, lengthening `whose` on the way down. For an option whose
  // figure holds a number line, the prefix goes from "" to "figure's " and then "figure's
  // number_line's ", so the message names the full place of the key.
  for (const NearMiss& m : near_miss_keys(obj, place)) notes.push_back({"misspelt_key", near_miss_message(m, whose)});
  // Reference blocks and number lines are the leaves of this walk; the return here ends the
  // recursion.
  if (place == KeyPlace::kBlock || place == KeyPlace::kNumberLine) return;
  if (const Json* b = member(obj, "_vector_crop"); b && b->is_object())
    add_key_notes(notes, *b, KeyPlace::kBlock, whose + "_vector_crop's ");
  if (place == KeyPlace::kOption) {
    if (const Json* f = member(obj, "figure"); f && f->is_object()) add_key_notes(notes, *f, KeyPlace::kOptionFigure, "figure's ");
  }
  if (place == KeyPlace::kOption || place == KeyPlace::kOptionFigure) {
    if (const Json* n = member(obj, "number_line"); n && n->is_object())
      add_key_notes(notes, *n, KeyPlace::kNumberLine, whose + "number_line's ");
  }
}

// What a figure whose reference block names no PDF to cut from was cut from
// instead ("" when it had none).
std::string figure_used_instead(const FigureRequest& r) {
  switch (r.source) {
    case FigureSource::kVectorCrop: return "";
    case FigureSource::kExistingPicture:
    case FigureSource::kRestoredPicture: return "its picture \"" + r.picture + "\" was adopted as it is";
    case FigureSource::kPageImage: {
      const PageImageRequest& p = *r.page_image;
      // Two tests are needed: ok() tells whether the value was read at all, and the value itself
      // may still be empty, meaning there is no PDF.
      if (p.publisher && p.vector_pdf.ok() && p.vector_pdf.get())
        return "it was cut from \"" + p.vector_pdf.get()->path + "\" instead";
      // Outside publisher mode a PDF the page image was split from may still
      // give a scan its own resolution.
      const bool split_pdf = !p.publisher && p.source_pdf.ok() && p.source_pdf.get();
      // In publisher mode split_pdf is false, so the remark about resolution is added there. It is
      // dropped only outside that mode, when a source PDF was found.
      return "it was traced from the page image \"" + p.raster.path + "\" instead" +
             (split_pdf ? "" : ", at that image's resolution");
    }
    case FigureSource::kPlaceholder: return "there was nothing else to cut it from";
  }
  return "";
}

// A figure the document points at a PDF for, not cut from it: its own block
// names no PDF that exists, or, cut from its page image, the block it would
// take names none. (A figure without a box has nothing to cut by: its
// placeholder note says so.)
std::optional<ReviewNote> figure_fell_back_note(const Json& figure, const Json& question, const FigureRequest& r) {
  // A figure that did get its vector crop needs no explanation, whatever its block says.
  if (r.source == FigureSource::kVectorCrop) return std::nullopt;
  std::string why;
  // The figure's own block takes precedence. If it is an object, the question's block is not
  // consulted, even when the own block has no trouble; the question's block counts only for a
  // figure cut from its page image.
  if (const Json* own = set_member(figure, "_vector_crop"); own && own->is_object()) {
    if (auto t = block_pdf_trouble(own)) why = "its _vector_crop " + *t;
  } else if (r.source == FigureSource::kPageImage) {
    const Json* q_block = set_member(question, "_vector_crop");
    if (auto t = block_pdf_trouble(q_block)) why = "the question's _vector_crop " + *t;
  }
  if (why.empty()) return std::nullopt;
  return ReviewNote{"fell_back", "wanted: a 600 dpi crop from the PDF; " + why + ", so " + figure_used_instead(r)};
}

// The share of its frame a rough box covers (0 when it did not read).
double box_cost(const Checked<Box2d>& box) {
  // Dividing by 1e6 matches coordinates running from 0 to 1000 on both axes. A box of 100, 200,
  // 600, 800 gives 500 * 600 / 1e6 = 0.3. Each side is clamped at 0 separately; otherwise a box
  // reversed on both axes would multiply two negatives into a positive cost.
  if (!box.ok()) return 0.0;
  const Box2d& b = box.get();
  return std::max(0.0, b[2] - b[0]) * std::max(0.0, b[3] - b[1]) / 1e6;
}

// The name every PDF page rendered for question `q_num` starts with: the
// figures of one question that render one share it.
std::string page_render_file_prefix(const std::string& q_num, const std::string& fig_dir) {
  // This is a prefix and not a full file name. read_figure_item lists it among the files written,
  // so figures of one question that render a page name the same entry and are kept apart.
  return path_join(fig_dir, "_temp_pdf_render_q" + file_name_component(q_num) + "_");
}

// A table of publisher mode not cut from the PDF its block names (cut from
// another, or not at all), or not cut for want of a box or a PDF.
std::optional<ReviewNote> table_source_note(const Json& doc, const Json& question, const Json& table,
                                            const QuestionRequest& q, std::size_t t_idx, bool cut) {
  // `cut` tells whether a request could be read for the table, not whether the image has been
  // made: the note is written at reading time, before the run closure starts.
  const ReferenceBlock ref = table_reference_block(table, question, q.q_num, t_idx);
  const std::optional<std::string> trouble = block_pdf_trouble(ref.block);
  const std::string block_why = trouble ? ref.whose + " _vector_crop " + *trouble : "";
  if (cut) {
    if (!trouble) return std::nullopt;
    // The PDF is chosen again here only to name it in the message; the request itself was built
    // elsewhere.
    const std::optional<ItemPdf> src = choose_item_pdf(ref.block, question, doc, true);
    return ReviewNote{"fell_back", "wanted: a 600 dpi crop from the PDF of " + block_why + ", so it was cut from \"" +
                                       (src ? src->path : std::string("?")) + "\" instead"};
  }
  const Json* box = member(table, "box_2d");
  // Reasons are tried in a fixed order and the first that fits is reported: no box, no PDF, a PDF
  // that does not exist, a box of the wrong shape. A table lacking both box and PDF is therefore
  // noted for its box alone.
  if (!is_set(box)) return ReviewNote{"not_cut", "it has no box_2d to cut it by: no image was made"};
  const std::optional<ItemPdf> src = choose_item_pdf(ref.block, question, doc, true);
  std::string why;
  if (!src) {
    why = "there is no PDF to cut it from (no _vector_crop with a pdf_path that exists, no page_image_path naming "
          "a PDF, no pdf_path of the document that exists)";
    if (trouble) why += ": " + block_why;
  } else if (!path_exists(src->path)) {
    why = "the PDF \"" + src->path + "\" does not exist";
  } else if (!box->is_array() || box->size() != 4) {
    why = "its box_2d is not four numbers";
  } else {
    // None of the known reasons applies, so no note is made here.
    return std::nullopt;
  }
  return ReviewNote{"not_cut", why + ": no image was made"};
}

// An option's crop asked for by a block that names no PDF that exists: what
// it was cut from instead.
std::optional<ReviewNote> option_fell_back_note(const Json& option, const Json& question, const OptionRequest& r,
                                                const QuestionRequest& q) {
  // An option without a crop request never wanted the PDF, so a block in trouble is of no concern
  // to it.
  if (!r.crop) return std::nullopt;
  const ReferenceBlock ref = option_reference_block(option, question, q.q_num, r.number);
  const std::optional<std::string> trouble = block_pdf_trouble(ref.block);
  if (!trouble) return std::nullopt;
  std::string used = "there was nothing else to cut it from";
  // The PDF is named before the page image when the request holds both.
  if (r.crop->pdf) used = "it was cut from \"" + r.crop->pdf->path + "\" instead";
  else if (r.crop->raster) used = "it was cut from the page image \"" + *r.crop->raster + "\" instead";
  return ReviewNote{"fell_back", "wanted: a 600 dpi crop from the PDF; " + ref.whose + " _vector_crop " + *trouble +
                                     ", so " + used};
}

}  // namespace

// Gathers the notes known before cutting in a set order: merge, bad box, fallback, misspelt keys.
// The item keeps a raw pointer to `figure`, so that JSON object must stay at its address until the
// work has been finished.
ItemWork read_figure_item(const Json& doc, const Json& question, Json& figure,
                          const std::shared_ptr<const QuestionRequest>& q, const std::shared_ptr<QuestionReview>& review,
                          std::size_t index, const std::string& out_file) {
  // The request is shared and const so that the run closure can own it beyond this call and read
  // it from another thread without touching the document.
  auto r = std::make_shared<const FigureRequest>(read_figure_request(doc, question, figure, *q, index, out_file));
  ItemWork w;
  w.target = &figure;
  w.review = review;
  w.q_num = q->q_num;
  w.label = item_label("figure", index);
  if (auto m = review->merge_note(index)) w.notes.push_back(std::move(*m));
  if (auto b = bad_box_note(member(figure, "box_2d"))) w.notes.push_back(std::move(*b));
  if (auto f = figure_fell_back_note(figure, question, *r)) w.notes.push_back(std::move(*f));
  add_key_notes(w.notes, figure, KeyPlace::kFigure);
  w.writes = {r->out_file};
  // Replaces the single file name with "*", since an exception from an adopted picture is not
  // caught in figure_item.
  if (r->source == FigureSource::kExistingPicture || r->source == FigureSource::kRestoredPicture) w.writes = {"*"};
  // A PDF page rendered as the trace's source is written beside the figures
  // under the question's number: the figures of one question that render one
  // take their turns.
  if (r->source == FigureSource::kPageImage && r->page_image->raster.is_pdf)
    w.writes.push_back(page_render_file_prefix(q->q_num, q->fig_dir));
  // Only the two sources that cut by a box get a cost. Adopted pictures and placeholders keep the
  // default of 0.
  if (r->source == FigureSource::kVectorCrop) w.cost = box_cost(r->box);
  if (r->source == FigureSource::kPageImage) w.cost = box_cost(r->page_image->box);
  w.run = [r, q](Json& item, PassLines& lines, ItemOutcome& out) { figure_item(item, *r, *q, lines, out); };
  return w;
}

// A table ends in one of three ways: with a request it is cut, as an object without one it is
// submitted for its notes alone, and as anything else without one it is skipped. A missing or
// non-list "tables" yields no work.
void read_table_items(const Json& doc, Json& question, const std::shared_ptr<const QuestionRequest>& q,
                      const std::shared_ptr<QuestionReview>& review, const SubmitItem& submit) {
  Json* tables = member(question, "tables");
  if (!is_set(tables) || !tables->is_array()) return;
  for (std::size_t t_idx = 0; t_idx < tables->size(); ++t_idx) {
    Json& table = (*tables)[t_idx];
    ItemWork w;
    w.target = &table;
    w.review = review;
    w.q_num = q->q_num;
    w.label = item_label("table", t_idx);
    // Set before the request is read because the two are independent: an entry that is no object
    // goes without review notes but is still cut if a request comes back for it.
    w.reviewed = table.is_object();
    if (table.is_object()) {
      if (auto b = bad_box_note(member(table, "box_2d"))) w.notes.push_back(std::move(*b));
    }
    std::optional<TableRequest> read = read_table_request(doc, question, table, *q, t_idx);
    if (w.reviewed) {
      if (auto n = table_source_note(doc, question, table, *q, t_idx, read.has_value())) w.notes.push_back(std::move(*n));
      add_key_notes(w.notes, table, KeyPlace::kTable);
    }
    if (read) {
      auto r = std::make_shared<const TableRequest>(std::move(*read));
      w.writes = {r->out_file};
      w.cost = box_cost(r->box);
      w.run = [r, q](Json& item, PassLines& lines, ItemOutcome& out) { table_item(item, *r, *q, lines, out); };
    } else if (!w.reviewed) {
      continue;  // neither cut nor reviewed
    } else {
      // An empty std::function throws when called, so a table with nothing to cut gets a closure
      // that does nothing. It can then pass through the same steps as the others and have its
      // notes recorded.
      w.run = [](Json&, PassLines&, ItemOutcome&) {};
    }
    submit(std::move(w));
  }
}

// Submits works that write no file and cost nothing; their one note is all they carry. Entries
// that are not objects are passed over, as there is nowhere to record a review.
void note_tables_not_cut(Json& question, const std::shared_ptr<const QuestionRequest>& q,
                         const std::shared_ptr<QuestionReview>& review, const SubmitItem& submit) {
  Json* tables = member(question, "tables");
  if (!is_set(tables) || !tables->is_array()) return;
  for (std::size_t t_idx = 0; t_idx < tables->size(); ++t_idx) {
    Json& table = (*tables)[t_idx];
    if (!table.is_object()) continue;
    ItemWork w;
    w.target = &table;
    w.review = review;
    w.q_num = q->q_num;
    w.label = item_label("table", t_idx);
    w.notes.push_back({"not_cut", "tables are cut from the PDF only in publisher mode, and this pass ran in \"" +
                                      q->engine_mode + "\" mode: no image was made"});
    w.run = [](Json&, PassLines&, ItemOutcome&) {};
    submit(std::move(w));
  }
}

void read_option_items(const Json& doc, Json& question, const std::shared_ptr<const QuestionRequest>& q,
                       const std::shared_ptr<QuestionReview>& review, const SubmitItem& submit) {
  Json* options = member(question, "options");
  if (!options) return;
  // A null, number or boolean stops the reading with an exception, unlike text or an object, which
  // is passed over quietly below. A missing key has already returned above and is no error.
  if (options->is_null() || options->is_number() || options->is_boolean() || is_number(*options))
    throw EngineError("options of Q" + q->q_num + " is not a list: " + text_form(*options));
  if (!options->is_array()) return;  // text or an object holds no options
  for (std::size_t i = 0; i < options->size(); ++i) {
    Json& option = (*options)[i];
    if (!option.is_object()) continue;
    ItemWork w;
    w.target = &option;
    w.review = review;
    w.q_num = q->q_num;
    // Options are numbered from 1, in the label and in the request alike, whereas tables use their
    // index from 0.
    w.label = item_label("option", i + 1);
    // Checks the box found by option_box, so a bad box inside the option's figure is reported when
    // the option has none of its own.
    if (auto b = bad_box_note(option_box(option))) w.notes.push_back(std::move(*b));
    auto r = std::make_shared<const OptionRequest>(read_option_request(doc, question, option, *q, i + 1));
    if (auto f = option_fell_back_note(option, question, *r, *q)) w.notes.push_back(std::move(*f));
    add_key_notes(w.notes, option, KeyPlace::kOption);
    w.writes = {r->out_file};
    // An option with no crop, such as one that only draws a number line, keeps the cost of 0.
    if (r->crop) w.cost = box_cost(r->crop->box);
    w.run = [r, q](Json& item, PassLines& lines, ItemOutcome& out) { option_item(item, *r, *q, lines, out); };
    submit(std::move(w));
  }
}

// The target points into the heap object owned by `scratch`, so it stays valid when the ItemWork
// is moved. `review` stays null, which is sound because this closure sets no image and `reviewed`
// is false: review_item then has no cause to use it.
ItemWork lines_work(std::vector<std::string> lines) {
  ItemWork w;
  w.scratch = std::make_shared<Json>(Json::object());
  w.target = w.scratch.get();
  w.reviewed = false;
  w.run = [lines = std::move(lines)](Json&, PassLines& out, ItemOutcome&) {
    for (const std::string& l : lines) out.line(l);
  };
  return w;
}

// Looks at the question's own keys and, if it is an object, its reference block. Keys of figures,
// tables and options are left to add_key_notes, which turns them into review notes instead of
// lines.
std::vector<std::string> question_key_lines(const Json& question, const std::string& q_num) {
  std::vector<std::string> out;
  const std::string head = "Warning: Unread key for Q" + q_num + ": ";
  for (const NearMiss& m : near_miss_keys(question, KeyPlace::kQuestion)) out.push_back(head + near_miss_message(m));
  if (const Json* b = member(question, "_vector_crop"); b && b->is_object())
    for (const NearMiss& m : near_miss_keys(*b, KeyPlace::kBlock))
      out.push_back(head + near_miss_message(m, "_vector_crop's "));
  return out;
}

std::vector<std::string> document_key_lines(const Json& doc) {
  std::vector<std::string> out;
  for (const NearMiss& m : near_miss_keys(doc, KeyPlace::kDocument))
    out.push_back("Warning: Unread key of the document: " + near_miss_message(m));
  return out;
}

// Must be called after the item's run closure has finished and in item order, since the duplicate
// check compares against images seen before. Notes from reading come first, then those of the cut,
// then the duplicate.
void review_item(Json& item, const ItemWork& work, const ItemOutcome& outcome, PassLines& lines) {
  std::vector<ReviewNote> notes = work.notes;
  notes.insert(notes.end(), outcome.notes.begin(), outcome.notes.end());
  // This check does not depend on `reviewed`: an unreviewed table that was cut still passes its
  // image through it, and the resulting note is dropped because nothing is recorded below.
  if (outcome.image) {
    if (auto d = work.review->duplicate_note(work.label, outcome.image->file, outcome.image->pixels))
      notes.push_back(std::move(*d));
  }
  if (work.reviewed) record_review(item, notes, work.q_num, work.label, lines);
}

}  // namespace ee
