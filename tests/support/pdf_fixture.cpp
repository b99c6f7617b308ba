// Test PDFs written with MuPDF's PDF writing API.
#include "pdf_fixture.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ee::test {
namespace {

// A number as a content-stream operand: plain decimal, never an exponent.
std::string num(double v) {
  // NaN and infinity would print as words, which a PDF parser does not read as numbers.
  if (!std::isfinite(v)) throw std::invalid_argument("content number must be finite");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Stripping zeros stops at the decimal point, so integer zeros survive: 100 prints as
  // "100.0000", shrinks to "100." and ends as "100", while 12.5 ends as "12.5".
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.00001 rounds to "-0.0000" and is stripped to "-0".
  if (s == "-0") s = "0";
  return s;
}

// The trailing space lets callers append the next operator directly: {1, 0, 0} with "rg" gives "1
// 0 0 rg ".
std::string rgb_op(const std::array<double, 3>& c, const char* op) {
  return num(c[0]) + " " + num(c[1]) + " " + num(c[2]) + " " + op + " ";
}

// Decodes UTF-8 to code points; a malformed byte becomes U+FFFD.
std::vector<char32_t> code_points(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The size check also catches a sequence cut off by the end of the string, so the loop below
    // never reads past it.
    if (len == 0 || i + len > s.size()) {
      out.push_back(0xfffd);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits. For ED 95 9C, len is 3 and the mask 0x0f: 0xD,
    // then 0x355, then 0xD55C.
    char32_t cp = len == 1 ? c : c & (0x7f >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const unsigned char cc = s[i + k];
      if ((cc >> 6) != 2) ok = false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    out.push_back(ok ? cp : 0xfffd);
    // After a bad sequence only the lead byte is skipped, so a valid character behind it survives:
    // C3 followed by 'A' yields U+FFFD and then 'A'.
    i += ok ? len : 1;
  }
  return out;
}

// The WinAnsi byte of a code point: Latin-1 as itself, the punctuation that
// WinAnsi keeps in 0x80..0x9F, '?' for anything else.
unsigned char win_ansi(char32_t cp) {
  // Code points 0x80 to 0x9f are left out because WinAnsi uses those bytes for punctuation; they
  // end up as '?'.
  if (cp < 0x80 || (cp >= 0xa0 && cp <= 0xff)) return static_cast<unsigned char>(cp);
  switch (cp) {
    case 0x20ac: return 0x80;  // euro
    case 0x2026: return 0x85;  // ellipsis
    case 0x2022: return 0x95;  // bullet
    case 0x2013: return 0x96;  // en dash
    case 0x2014: return 0x97;  // em dash
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201c: return 0x93;
    case 0x201d: return 0x94;
    default: return '?';
  }
}

// A PDF literal string of WinAnsi bytes.
std::string latin_literal(const std::string& utf8) {
  std::string s = "(";
  for (char32_t cp : code_points(utf8)) {
    const unsigned char b = win_ansi(cp);
    // Unescaped parentheses or backslashes could end the literal early or change its bytes.
    if (b == '(' || b == ')' || b == '\\') s += '\\';
    // Octal escapes keep the content stream ASCII. They always have three digits, so a digit that
    // follows in the text is not taken into the escape: 0xE9 becomes \351.
    if (b < 0x20 || b >= 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", b);
      s += esc;
    } else {
      s += static_cast<char>(b);
    }
  }
  return s + ")";
}

// The Korean font is written with the UniKS-UTF16-H CMap, so its strings are
// UTF-16BE code units; MuPDF maps the CIDs back to Unicode on extraction.
std::string utf16be_hex(const std::string& utf8) {
  std::string s = "<";
  auto unit = [&](unsigned u) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", u & 0xffff);
    s += buf;
  };
  for (char32_t cp : code_points(utf8)) {
    // Code points above the BMP need a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
    // DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xd800 + (cp >> 10));
      unit(0xdc00 + (cp & 0x3ff));
    } else {
      unit(cp);
    }
  }
  return s + ">";
}

}  // namespace

// The vertical flip uses h_, so the height given to Content has to match the height of the page it
// is added to, or everything shifts. With 842, y = 100 is written as 742. The q/Q pair keeps the
// line width from leaking into later operators.
Content& Content::line(double x0, double y0, double x1, double y1, double width) {
  s_ += "q " + num(width) + " w " + num(x0) + " " + num(h_ - y0) + " m " + num(x1) + " " +
        num(h_ - y1) + " l S Q\n";
  return *this;
}

// The re operator wants the lower-left corner and a size, so the bottom edge y1 supplies the
// origin. With h = 842, the corners (50, 100) and (150, 120) give "50 722 100 20 re ".
static std::string re(double h, double x0, double y0, double x1, double y1) {
  return num(x0) + " " + num(h - y1) + " " + num(x1 - x0) + " " + num(y1 - y0) + " re ";
}

Content& Content::rect_fill(double x0, double y0, double x1, double y1, std::array<double, 3> rgb) {
  s_ += "q " + rgb_op(rgb, "rg") + re(h_, x0, y0, x1, y1) + "f Q\n";
  return *this;
}

Content& Content::rect_stroke(double x0, double y0, double x1, double y1, double width) {
  s_ += "q " + num(width) + " w " + re(h_, x0, y0, x1, y1) + "S Q\n";
  return *this;
}

// Only the fill colour is set; the stroke uses the current stroking colour and line width, which
// are black and 1 unless raw() changed them.
Content& Content::rect_fill_stroke(double x0, double y0, double x1, double y1,
                                   std::array<double, 3> rgb) {
  s_ += "q " + rgb_op(rgb, "rg") + re(h_, x0, y0, x1, y1) + "B Q\n";
  return *this;
}

// The font name is written unchanged as a resource name, so it must be a key of the Font
// dictionary that add_page() builds. BT resets the text matrix, which makes the Td operands
// absolute positions.
Content& Content::text(double x, double baseline_y, const std::string& s, double size,
                       const std::string& font) {
  s_ += "BT /" + font + " " + num(size) + " Tf " + num(x) + " " + num(h_ - baseline_y) + " Td " +
        latin_literal(s) + " Tj ET\n";
  return *this;
}

Content& Content::korean(double x, double baseline_y, const std::string& utf8, double size) {
  s_ += "BT /K1 " + num(size) + " Tf " + num(x) + " " + num(h_ - baseline_y) + " Td " +
        utf16be_hex(utf8) + " Tj ET\n";
  return *this;
}

// An image fills the unit square, so the matrix scales it to the rectangle's size and moves it to
// the lower-left corner. Without q/Q the matrix would also apply to everything drawn afterwards.
Content& Content::image(double x0, double y0, double x1, double y1) {
  s_ += "q " + num(x1 - x0) + " 0 0 " + num(y1 - y0) + " " + num(x0) + " " + num(h_ - y1) +
        " cm /Im1 Do Q\n";
  return *this;
}

// Nothing is flipped or wrapped in q/Q here: coordinates are PDF user space, and state changes
// persist into later content. The added newline keeps the last token apart from the next operator.
Content& Content::raw(const std::string& ops) {
  s_ += ops;
  if (!ops.empty() && ops.back() != '\n') s_ += '\n';
  return *this;
}

// MuPDF writes the Korean font without a width table, so every glyph would
// advance one em and a narrow one ("1", "<", "(") would leave a gap that text
// extraction reads as a space. The table written here gives each character
// that is not one em wide its advance in the font MuPDF draws it with.
void add_cjk_widths(fz_context* ctx, pdf_obj* font_ref, fz_font* font) {
  // The font is a composite one, and its widths belong to the descendant CIDFont, not to the
  // top-level dictionary.
  pdf_obj* desc = pdf_array_get(ctx, pdf_dict_get(ctx, font_ref, PDF_NAME(DescendantFonts)), 0);
  if (!desc) return;
  // The table is the same for every fixture: worked out once per process.
  // (Plain arrays: nothing here may allocate in C++ between MuPDF calls.)
  static int cid_of[0x10000];
  // Both tables are indexed by UTF-16 code unit; a zero in cid_of means that no width entry is
  // written.
  static int width_of[0x10000];
  static bool ready = false;
  if (!ready) {
    pdf_cmap* cmap = pdf_load_system_cmap(ctx, "UniKS-UTF16-H");
    fz_try(ctx) {
      for (int u = 0; u <= 0xffff; ++u) {
        cid_of[u] = width_of[u] = 0;
        if (u < 0x20 || (u >= 0xd800 && u <= 0xdfff)) continue;
        const int cid = pdf_lookup_cmap(cmap, static_cast<unsigned>(u));
        if (cid <= 0) continue;
        const int gid = fz_encode_character(ctx, font, u);
        if (gid <= 0) continue;
        // The advance comes in ems and PDF widths are thousandths of an em, rounded here: 0.5 em
        // becomes 500.
        const int adv = static_cast<int>(fz_advance_glyph(ctx, font, gid, 0) * 1000.0f + 0.5f);
        // 1000 is the PDF default width, so those characters need no entry.
        if (adv <= 0 || adv == 1000) continue;
        cid_of[u] = cid;
        width_of[u] = adv;
      }
      // Set only after the full loop, so a failure midway makes the next call compute the tables
      // again.
      ready = true;
    }
    fz_always(ctx) { pdf_drop_cmap(ctx, cmap); }
    // The error goes on to the caller's fz_try, so this function has to be called inside one.
    fz_catch(ctx) { fz_rethrow(ctx); }
  }
  // Each entry has the form "cid [width]". The arrays returned by the put and push calls are
  // borrowed from their parent and must not be dropped here.
  pdf_obj* w = pdf_dict_put_array(ctx, desc, PDF_NAME(W), 256);
  for (int u = 0; u <= 0xffff; ++u) {
    if (cid_of[u] <= 0) continue;
    pdf_array_push_int(ctx, w, cid_of[u]);
    pdf_obj* one = pdf_array_push_array(ctx, w, 1);
    pdf_array_push_int(ctx, one, width_of[u]);
  }
}

struct PdfFixture::Impl {
  fz_context* ctx = nullptr;
  pdf_document* doc = nullptr;
  pdf_obj* f1 = nullptr;
  pdf_obj* f2 = nullptr;
  pdf_obj* k1 = nullptr;
  pdf_obj* f3 = nullptr;
  pdf_obj* im1 = nullptr;

  // Drops every MuPDF object and the context, then the record itself.
  static void release(Impl* im) {
    // Each drop needs the context, so it goes last. After a failed setup some members are still
    // null, which the MuPDF drop functions accept.
    fz_context* ctx = im->ctx;
    pdf_drop_obj(ctx, im->f1);
    pdf_drop_obj(ctx, im->f2);
    pdf_drop_obj(ctx, im->k1);
    pdf_drop_obj(ctx, im->f3);
    pdf_drop_obj(ctx, im->im1);
    pdf_drop_document(ctx, im->doc);
    fz_drop_context(ctx);
    delete im;
  }
};

namespace {

// Call this only after the fz_try/fz_catch blocks have finished: a C++ exception leaving an fz_try
// body would skip MuPDF's own unwinding. That is why the methods record failure in a flag first.
[[noreturn]] void fail(fz_context* ctx, const char* what) {
  throw std::runtime_error(std::string(what) + ": " + fz_caught_message(ctx));
}

}  // namespace

PdfFixture::PdfFixture() : impl_(new Impl) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) {
    delete impl_;
    throw std::runtime_error("cannot create a MuPDF context");
  }
  impl_->ctx = ctx;
  Impl* im = impl_;
  fz_font* helv = nullptr;
  fz_font* oblique = nullptr;
  fz_font* korean = nullptr;
  fz_pixmap* pix = nullptr;
  fz_image* img = nullptr;
  // MuPDF errors unwind with longjmp; without fz_var, locals assigned inside fz_try could hold
  // stale values when fz_always drops them.
  fz_var(helv);
  fz_var(oblique);
  fz_var(korean);
  fz_var(pix);
  fz_var(img);
  bool ok = true;
  fz_try(ctx) {
    im->doc = pdf_create_document(ctx);
    helv = fz_new_base14_font(ctx, "Helvetica");
    oblique = fz_new_base14_font(ctx, "Helvetica-Oblique");
    im->f1 = pdf_add_simple_font(ctx, im->doc, helv, PDF_SIMPLE_ENCODING_LATIN);
    im->f2 = pdf_add_simple_font(ctx, im->doc, oblique, PDF_SIMPLE_ENCODING_LATIN);
    // F3: Helvetica under a name in the legacy Korean code page (CP949 bytes
    // of "한양신명조"), as Korean word processors write them.
    pdf_obj* f3 = pdf_copy_dict(ctx, pdf_resolve_indirect(ctx, im->f1));
    // The copied dictionary is separate from F1's, so only F3 gets this name.
    pdf_dict_put_name(ctx, f3, PDF_NAME(BaseFont), "\xC7\xD1\xBE\xE7\xBD\xC5\xB8\xED\xC1\xB6");
    im->f3 = pdf_add_object(ctx, im->doc, f3);
    pdf_drop_obj(ctx, f3);
    korean = fz_new_cjk_font(ctx, FZ_ADOBE_KOREA);
    im->k1 = pdf_add_cjk_font(ctx, im->doc, korean, FZ_ADOBE_KOREA, 0, 0);
    add_cjk_widths(ctx, im->k1, korean);
    // A 4 x 4 grey ramp: enough to be a real raster image with a placement.
    pix = fz_new_pixmap(ctx, fz_device_gray(ctx), 4, 4, nullptr, 0);
    unsigned char* s = fz_pixmap_samples(ctx, pix);
    for (int i = 0; i < 16; ++i) s[i] = static_cast<unsigned char>(i * 16);
    img = fz_new_image_from_pixmap(ctx, pix, nullptr);
    im->im1 = pdf_add_image(ctx, im->doc, img);
  }
  fz_always(ctx) {
    fz_drop_image(ctx, img);
    fz_drop_pixmap(ctx, pix);
    fz_drop_font(ctx, korean);
    fz_drop_font(ctx, oblique);
    fz_drop_font(ctx, helv);
  }
  fz_catch(ctx) { ok = false; }
  if (!ok) {
    // The message is copied before release() because its text lives in the context.
    const std::string msg = std::string("cannot set up the PDF fixture: ") + fz_caught_message(ctx);
    // The destructor does not run for a throwing constructor: release here.
    Impl::release(impl_);
    impl_ = nullptr;
    throw std::runtime_error(msg);
  }
}

PdfFixture::~PdfFixture() {
  if (impl_) Impl::release(impl_);
}

PdfFixture& PdfFixture::add_page(const std::string& content, double w, double h, int rotate) {
  fz_context* ctx = impl_->ctx;
  Impl* im = impl_;
  const fz_rect mediabox{0, 0, float(w), float(h)};
  pdf_obj* res = nullptr;
  pdf_obj* page = nullptr;
  fz_buffer* buf = nullptr;
  fz_var(res);
  fz_var(page);
  fz_var(buf);
  bool ok = true;
  fz_try(ctx) {
    res = pdf_new_dict(ctx, im->doc, 2);
    pdf_obj* fonts = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 3);
    pdf_dict_puts(ctx, fonts, "F1", im->f1);
    pdf_dict_puts(ctx, fonts, "F2", im->f2);
    pdf_dict_puts(ctx, fonts, "K1", im->k1);
    pdf_dict_puts(ctx, fonts, "F3", im->f3);
    pdf_obj* gs = pdf_dict_put_dict(ctx, res, PDF_NAME(ExtGState), 1);
    pdf_obj* gs1 = pdf_dict_puts_dict(ctx, gs, "GS1", 2);
    pdf_dict_put_real(ctx, gs1, PDF_NAME(ca), 0.5);
    pdf_dict_put_real(ctx, gs1, PDF_NAME(CA), 0.5);
    pdf_obj* xobj = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1);
    pdf_dict_puts(ctx, xobj, "Im1", im->im1);
    // The bytes are copied, so the caller's string need not outlive this call.
    buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()),
                                         content.size());
    page = pdf_add_page(ctx, im->doc, mediabox, rotate, res, buf);
    // pdf_add_page only creates the page object; this links it into the page tree, with -1 meaning
    // at the end. add_square_annotation() relies on that order to find the latest page.
    pdf_insert_page(ctx, im->doc, -1, page);
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, page);
    pdf_drop_obj(ctx, res);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) { ok = false; }
  if (!ok) fail(ctx, "cannot add a fixture page");
  return *this;
}

PdfFixture& PdfFixture::add_square_annotation(double x0, double y0, double x1, double y1,
                                              std::array<double, 3> rgb) {
  fz_context* ctx = impl_->ctx;
  pdf_document* doc = impl_->doc;
  pdf_page* page = nullptr;
  pdf_annot* annot = nullptr;
  fz_var(page);
  fz_var(annot);
  const float color[3] = {float(rgb[0]), float(rgb[1]), float(rgb[2])};
  // No flip here, unlike in Content: MuPDF takes annotation rectangles in its own top-left page
  // space and converts them itself.
  const fz_rect r{float(x0), float(y0), float(x1), float(y1)};
  bool ok = true;
  fz_try(ctx) {
    const int n = pdf_count_pages(ctx, doc);
    // Thrown inside fz_try, this reaches the catch below and surfaces as a std::runtime_error.
    if (n == 0) fz_throw(ctx, FZ_ERROR_GENERIC, "no page to annotate");
    page = pdf_load_page(ctx, doc, n - 1);
    annot = pdf_create_annot(ctx, page, PDF_ANNOT_SQUARE);
    pdf_set_annot_rect(ctx, annot, r);
    pdf_set_annot_color(ctx, annot, 3, color);
    pdf_set_annot_interior_color(ctx, annot, 3, color);
    // Builds the appearance stream from the rectangle and colours, so it has to follow the
    // setters.
    pdf_update_annot(ctx, annot);
  }
  fz_always(ctx) {
    // The annotation belongs to the page and is dropped before it.
    pdf_drop_annot(ctx, annot);
    if (page) fz_drop_page(ctx, &page->super);
  }
  fz_catch(ctx) { ok = false; }
  if (!ok) fail(ctx, "cannot add a fixture annotation");
  return *this;
}

std::string PdfFixture::save(const std::string& path) {
  fz_context* ctx = impl_->ctx;
  pdf_document* doc = impl_->doc;
  bool ok = true;
  fz_try(ctx) {
    pdf_write_options opts = pdf_default_write_options;
    pdf_save_document(ctx, doc, path.c_str(), &opts);
  }
  fz_catch(ctx) { ok = false; }
  if (!ok) fail(ctx, ("cannot save fixture PDF " + path).c_str());
  return path;
}

}  // namespace ee::test
