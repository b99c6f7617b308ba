// A figure's request: the branch of the source cascade it goes to and what
// that branch cuts it from.
#include "figure_generator/exam_document.h"
#include "figure_generator/item_requests.h"
#include "figure_generator/label_cleaner.h"
#include "read/page_rules.h"
#include "read/sources.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/text.h"

#include <string>

namespace ee {
namespace {

// The page the figure was cut from: never adopted as the figure's picture.
std::string excluded_picture(const Json& figure, const Json& question) {
  if (const Json* v = set_member(figure, "source_image")) return text_form(*v);
  if (const Json* v = set_member(question, "page_image_path")) return text_form(*v);
  return std::string();
}

// The absolute form of a path; the empty path stands for the working folder.
std::string absolute_or_cwd(const std::string& path) { return absolute_path(path.empty() ? std::string(".") : path); }

bool passes_adoption_test(const Json* v, const std::string& excluded_abs) {
  if (!is_usable_path(v) || ends_with_pdf(v)) return false;
  return absolute_or_cwd(text_form(*v)) != excluded_abs;
}

// The path branch 2 adopts (image_path, else path), or "" when neither
// passes the adoption test (usable, not a PDF, not the page it was cut from).
std::string adoptable_picture(const Json& figure, const Json& question) {
  const std::string excluded_abs = absolute_or_cwd(excluded_picture(figure, question));
  for (const char* key : {"image_path", "path"}) {
    const Json* v = member(figure, key);
    if (passes_adoption_test(v, excluded_abs)) return text_form(*v);
  }
  return std::string();
}

FigureSource choose_source(const Json& figure, const Json& question) {
  if (const Json* vc = set_member(figure, "_vector_crop")) {
    if (!vc->is_object()) throw EngineError("_vector_crop of a figure is not an object");
    if (is_usable_path(member(*vc, "pdf_path")) && is_set(figure, "box_2d")) return FigureSource::kVectorCrop;
  }
  if (!adoptable_picture(figure, question).empty()) return FigureSource::kExistingPicture;
  if (is_usable_path(member(figure, "restored_image_path"))) return FigureSource::kRestoredPicture;
  if (is_set(figure, "source_image") || is_set(question, "page_image_path") || is_set(figure, "box_2d") ||
      (is_set(figure, "image_path") && ends_with_pdf(member(figure, "image_path"))))
    return FigureSource::kPageImage;
  return FigureSource::kPlaceholder;
}

PdfSource vector_crop_source(const Json& figure, const Json& question) {
  const Json& block = figure["_vector_crop"];
  PdfSource s;
  s.path = text_form(block["pdf_path"]);
  s.page = figure_vector_crop_page(block, question);
  s.fit = PageFit::kClampToDocument;
  std::tie(s.column_x0, s.column_x1) = read_column_range(&block);
  s.one_column_page = read_one_column_page(&block);
  // A table the host lists among the figures is still a table: snapped as
  // one, its whole grid with its body rows, and printed at the table width.
  // (The description is not asked: "표시" and "표면" are no tables.)
  s.unified = is_set(figure, "is_unified_table_figure") || is_set(block, "is_unified_table_figure") ||
              lower_text_form(member(figure, "type")) == "table" || is_set(figure, "_is_table_crop");
  return s;
}

// Publisher mode's PDF for a page-image figure: the figure's block, else the
// question's, when it names a usable PDF; else the document's pdf_path; else
// a PDF source. Column range and unified flag come from the block whichever
// PDF is chosen.
std::optional<PdfSource> publisher_pdf(const Json& doc, const Json& question, const Json& figure,
                                       const std::string& src_img, bool src_is_pdf, bool is_table,
                                       const Checked<long long>& source_page) {
  const Json* vmeta = set_member(figure, "_vector_crop");
  if (!vmeta) vmeta = set_member(question, "_vector_crop");
  if (vmeta && !vmeta->is_object()) throw EngineError("_vector_crop of a question is not an object");

  PdfSource s;
  if (vmeta && is_usable_path(member(*vmeta, "pdf_path"))) {
    s.path = text_form((*vmeta)["pdf_path"]);
    s.page = figure_block_page(*vmeta);
  } else if (const Json* doc_pdf = member(doc, "pdf_path"); is_usable_path(doc_pdf)) {
    s.path = text_form(*doc_pdf);
    s.page = source_page;
  } else if (src_is_pdf) {
    s.path = src_img;
    s.page = source_page;
  } else {
    return std::nullopt;
  }
  s.fit = PageFit::kZeroWhenOutside;
  std::tie(s.column_x0, s.column_x1) = read_column_range(vmeta);
  s.one_column_page = read_one_column_page(vmeta);
  s.unified = is_set(figure, "is_unified_table_figure") || (vmeta && is_set(*vmeta, "is_unified_table_figure")) ||
              is_table;
  return s;
}

// Branch 4: nothing when the figure has no usable source or no four-item box
// (it gets the placeholder then).
std::optional<PageImageRequest> page_image_request(const Json& doc, const Json& question, const Json& figure,
                                                   const QuestionRequest& q, const std::string& fig_type,
                                                   const std::string& desc) {
  // Source: the figure's own page image, the question's, or a PDF named as
  // the figure's image.
  const Json* src_v = set_member(figure, "source_image");
  if (!src_v) src_v = set_member(question, "page_image_path");
  if (!src_v) {
    const Json* ip = member(figure, "image_path");
    if (ends_with_pdf(ip)) src_v = ip;
  }
  const bool src_usable = is_usable_path(src_v);
  const bool src_is_pdf = src_usable && ends_with_pdf(src_v);

  // Box: the figure's, or the whole page of a PDF source.
  Json box_json;
  if (const Json* b = set_member(figure, "box_2d")) {
    if (!b->is_array()) throw EngineError("box_2d of a figure in question " + q.q_num + " is not a list");
    box_json = *b;
  } else if (src_is_pdf) {
    box_json = Json::array({0, 0, 1000, 1000});
  }
  if (!src_usable || box_json.is_null() || box_json.size() != 4) return std::nullopt;

  PageImageRequest p;
  const std::string src_img = text_form(*src_v);
  const Checked<long long> source_page = figure_source_page(figure, question);
  p.raster = RasterSource{src_img, src_is_pdf, source_page};
  p.box = read_box(box_json);
  p.publisher = q.engine_mode == "publisher";
  p.is_table = fig_type == "table" || is_set(figure, "_is_table_crop") || contains(desc, "표");
  if (p.publisher) {
    p.vector_pdf = checked(
        [&] { return publisher_pdf(doc, question, figure, src_img, src_is_pdf, p.is_table, source_page); });
  } else if (!src_is_pdf) {
    p.source_pdf = checked([&] { return publisher_pdf(doc, question, figure, src_img, false, p.is_table, source_page); });
  }
  const Json* subject = member(doc, "subject");
  p.science = is_science_domain(lower_text_form(member(question, "stem")), fig_type, desc) ||
              (subject && subject->is_string() && subject->get_ref<const std::string&>() == "science");
  p.noisy = q.engine_mode == "scanned";
  p.straighten = !p.publisher && !is_set(figure, "_vector_crop") && !is_set(question, "_vector_crop");
  p.trim_bg_thresh = q.engine_mode == "scanned" ? 210 : 240;
  // The question's block does not count here, though it does for snapping.
  const Json* own_vmeta = set_member(figure, "_vector_crop");
  p.wide = is_set(figure, "is_unified_table_figure") || (own_vmeta && is_set(*own_vmeta, "is_unified_table_figure")) ||
           p.is_table;
  return p;
}

}  // namespace

FigureRequest read_figure_request(const Json& doc, const Json& question, const Json& figure,
                                  const QuestionRequest& q, std::size_t index, const std::string& out_file) {
  FigureRequest r;
  r.index = index;
  r.out_file = out_file;
  r.fig_type = lower_text_form(member(figure, "type"));
  r.desc = lower_text_form(member(figure, "description"));
  r.source = choose_source(figure, question);
  switch (r.source) {
    case FigureSource::kVectorCrop:
      r.pdf = vector_crop_source(figure, question);
      r.box = read_box(figure["box_2d"]);
      break;
    case FigureSource::kExistingPicture:
      r.picture = adoptable_picture(figure, question);
      break;
    case FigureSource::kRestoredPicture:
      r.picture = text_form(figure["restored_image_path"]);
      break;
    case FigureSource::kPageImage:
      r.page_image = page_image_request(doc, question, figure, q, r.fig_type, r.desc);
      if (!r.page_image) r.source = FigureSource::kPlaceholder;
      break;
    case FigureSource::kPlaceholder: break;
  }
  return r;
}

}  // namespace ee
