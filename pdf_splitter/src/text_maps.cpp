// Dropping the Unicode maps of a page's composite fonts, for a document
// opened for drawing only.
#include "pdf_page_impl.h"

namespace ee::pdf_detail {
namespace {

// The resource dictionaries of one page still to be read, and the objects
// met so far (by number: a font or form shared by several dictionaries, or
// a form that uses itself, is read once). Plain arrays: the walk runs inside
// fz_try. Past either bound the rest is left as it is, which costs only the
// time the walk saves.
struct ResourceWalk {
  static constexpr int kMaxPending = 256;
  static constexpr int kMaxSeen = 4096;
  pdf_obj* pending[kMaxPending];
  int n_pending = 0;
  int seen[kMaxSeen];
  int n_seen = 0;

  // False for an indirect object met before (or when no more fit).
  bool first_visit(fz_context* ctx, pdf_obj* obj) {
    if (!pdf_is_indirect(ctx, obj)) return true;
    const int num = pdf_to_num(ctx, obj);
    for (int i = 0; i < n_seen; ++i)
      if (seen[i] == num) return false;
    if (n_seen == kMaxSeen) return false;
    seen[n_seen++] = num;
    return true;
  }
  void push(fz_context* ctx, pdf_obj* res) {
    if (!pdf_is_dict(ctx, res) || !first_visit(ctx, res) || n_pending == kMaxPending) return;
    pending[n_pending++] = res;
  }
  // The resources of every value of dictionary `dict` (forms, patterns).
  void push_resources_of_values(fz_context* ctx, pdf_obj* dict) {
    for (int i = 0, n = pdf_dict_len(ctx, dict); i < n; ++i) {
      pdf_obj* v = pdf_dict_get_val(ctx, dict, i);
      if (first_visit(ctx, v)) push(ctx, pdf_dict_get(ctx, v, PDF_NAME(Resources)));
    }
  }
};

}  // namespace

// Removes the ToUnicode maps of the composite (Type 0) fonts that the page's
// content, its forms, patterns, soft masks, Type 3 glyphs and annotation
// appearances use: theirs are the maps that cost (a simple font's has 256
// codes at most), and a composite font picks its glyphs by CID alone. The
// objects change in memory only; the document is never saved.
void drop_text_maps(fz_context* ctx, fz_page* page) {
  pdf_page* pp = pdf_page_from_fz_page(ctx, page);
  if (!pp) return;
  ResourceWalk w;
  w.push(ctx, pdf_dict_get_inheritable(ctx, pp->obj, PDF_NAME(Resources)));
  pdf_obj* annots = pdf_dict_get(ctx, pp->obj, PDF_NAME(Annots));
  for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
    pdf_obj* normal = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(AP)), PDF_NAME(N));
    if (pdf_is_stream(ctx, normal))
      w.push(ctx, pdf_dict_get(ctx, normal, PDF_NAME(Resources)));
    else
      w.push_resources_of_values(ctx, normal);  // one appearance per state
  }
  while (w.n_pending > 0) {
    pdf_obj* res = w.pending[--w.n_pending];
    pdf_obj* fonts = pdf_dict_get(ctx, res, PDF_NAME(Font));
    for (int i = 0, n = pdf_dict_len(ctx, fonts); i < n; ++i) {
      pdf_obj* font = pdf_dict_get_val(ctx, fonts, i);
      if (!pdf_is_dict(ctx, font) || !w.first_visit(ctx, font)) continue;
      pdf_obj* subtype = pdf_dict_get(ctx, font, PDF_NAME(Subtype));
      if (pdf_name_eq(ctx, subtype, PDF_NAME(Type0)))
        pdf_dict_del(ctx, font, PDF_NAME(ToUnicode));
      else if (pdf_name_eq(ctx, subtype, PDF_NAME(Type3)))
        w.push(ctx, pdf_dict_get(ctx, font, PDF_NAME(Resources)));
    }
    w.push_resources_of_values(ctx, pdf_dict_get(ctx, res, PDF_NAME(XObject)));
    w.push_resources_of_values(ctx, pdf_dict_get(ctx, res, PDF_NAME(Pattern)));
    pdf_obj* states = pdf_dict_get(ctx, res, PDF_NAME(ExtGState));
    for (int i = 0, n = pdf_dict_len(ctx, states); i < n; ++i) {
      pdf_obj* group = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_dict_get_val(ctx, states, i), PDF_NAME(SMask)),
                                    PDF_NAME(G));
      if (w.first_visit(ctx, group)) w.push(ctx, pdf_dict_get(ctx, group, PDF_NAME(Resources)));
    }
  }
}

}  // namespace ee::pdf_detail
