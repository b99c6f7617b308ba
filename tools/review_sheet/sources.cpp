// Which page region each image of the rewritten document was cut from, asked
// of the figure pass's own readers, so the sheet follows the pass's rules.
#include "review_sheet.h"

#include "figure_generator/exam_document.h"

namespace review_sheet {
namespace {

// The item as the pass read it: the pass wrote image_path over what it held.
Json as_read(const Json& item) {
  Json copy = item;
  copy.erase("image_path");
  return copy;
}

Source pdf_region(const ee::PdfSource& pdf, const ee::Checked<ee::Box2d>& box) {
  Source s;
  if (!box.ok()) {
    s.note = box.why();
    return s;
  }
  s.kind = Source::kPdf;
  s.pdf = pdf;
  s.box = box.get();
  return s;
}

Source raster_region(const std::string& path, bool is_pdf, long long page, const ee::Checked<ee::Box2d>& box) {
  Source s;
  if (!box.ok()) {
    s.note = box.why();
    return s;
  }
  s.kind = Source::kRaster;
  s.path = path;
  s.raster_is_pdf = is_pdf;
  s.raster_page = page;
  s.box = box.get();
  return s;
}

}  // namespace

Source figure_source(const Json& doc, const Json& q, const Json& fig, const ee::QuestionRequest& qr,
                     std::size_t index) {
  const ee::FigureRequest r = ee::read_figure_request(doc, q, as_read(fig), qr, index, std::string());
  Source s;
  switch (r.source) {
    case ee::FigureSource::kVectorCrop: return pdf_region(*r.pdf, r.box);
    case ee::FigureSource::kExistingPicture: s.note = "adopted picture " + r.picture; return s;
    case ee::FigureSource::kRestoredPicture: s.note = "restored picture " + r.picture; return s;
    case ee::FigureSource::kPlaceholder:
      s.note = "no page region (placeholder drawing, or a picture adopted as it was)";
      return s;
    case ee::FigureSource::kPageImage: break;
  }
  const ee::PageImageRequest& p = *r.page_image;
  if (p.publisher && p.vector_pdf.ok() && p.vector_pdf.get()) return pdf_region(*p.vector_pdf.get(), p.box);
  return raster_region(p.raster.path, p.raster.is_pdf, p.raster.is_pdf ? p.raster.pdf_page.get() : 0, p.box);
}

Source table_source(const Json& doc, const Json& q, const Json& table, const ee::QuestionRequest& qr,
                    std::size_t index) {
  const std::optional<ee::TableRequest> r = ee::read_table_request(doc, q, table, qr, index);
  if (!r) {
    Source s;
    s.note = "no PDF to cut the table from, or its box_2d is not four items";
    return s;
  }
  return pdf_region(r->pdf, r->box);
}

Source option_source(PageCache& cache, const Json& doc, const Json& q, const Json& opt,
                     const ee::QuestionRequest& qr, std::size_t number) {
  Source s;
  const Json* fig = ee::member(opt, "figure");
  if (fig && fig->is_object() && ee::lower_text_form(ee::member(*fig, "type")) == "number_line") {
    s.note = "drawn number line";
    return s;
  }
  const ee::OptionRequest r = ee::read_option_request(doc, q, as_read(opt), qr, number);
  if (!r.crop) {
    s.note = "no four-number box_2d";
    return s;
  }
  if (r.crop->pdf) {
    // An option page out of range is not cut from the PDF; it goes on to the raster crop.
    int count = -1;
    try {
      count = cache.doc(r.crop->pdf->path).page_count();
    } catch (const std::exception&) {
    }
    if (count >= 0 && ee::fit_page(r.crop->pdf->page.get(), count, r.crop->pdf->fit))
      return pdf_region(*r.crop->pdf, r.crop->box);
  }
  if (r.crop->raster) return raster_region(*r.crop->raster, false, 0, r.crop->box);
  s.note = "no page region";
  return s;
}

}  // namespace review_sheet
