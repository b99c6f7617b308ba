// Plain text, words and styled spans from MuPDF's structured text.
#include "pdf_page_impl.h"

#include "common/text.h"

#include <algorithm>

namespace ee {
namespace {

// Ligatures stay one character, white space comes through as written, and
// characters wholly outside the media box are dropped by MuPDF itself.
constexpr int kTextFlags =
    FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;

pdf_detail::StextPtr extract(const PdfPage::Impl& pi, int flags) {
  const std::string failure = "cannot extract the text of PDF page " + std::to_string(pi.index);
  if (pi.doc->drawing_only) throw EngineError(failure + ": the document was opened for drawing only");
  fz_display_list* list = pi.list(failure);
  fz_context* ctx = pi.ctx();
  const pdf_detail::MemoryWatch watch;
  fz_stext_page* text = nullptr;
  fz_device* dev = nullptr;
  fz_var(text);
  fz_var(dev);
  fz_try(ctx) {
    text = fz_new_stext_page(ctx, pi.model_rect);
    fz_stext_options opts{};
    opts.flags = flags;
    dev = fz_new_stext_device(ctx, text, &opts);
    fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) {
    fz_drop_stext_page(ctx, text);
    pdf_detail::throw_caught(ctx, failure);
  }
  pdf_detail::StextPtr owned(text, pdf_detail::StextDeleter{ctx});
  watch.check(failure);
  return owned;
}

void put_char(std::string& s, int c) {
  // Surrogate halves and values beyond Unicode cannot be written as UTF-8.
  if (c < 0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = 0xfffd;
  char buf[FZ_UTFMAX];
  const int n = fz_runetochar(buf, c);
  s.append(buf, n);
}

// White space (the engine's one Unicode white-space class) and control
// characters end a word.
bool separates_words(int c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  return c > 0 && c <= 0x10ffff && is_unicode_space(static_cast<char32_t>(c));
}

// Well-formed UTF-8 passes unchanged; every byte that is not part of a valid,
// shortest-form sequence of a Unicode scalar value becomes U+FFFD.
std::string valid_utf8(const char* raw) {
  const std::string s = raw;
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3
              : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (int k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    if (ok && len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
    if (ok && len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ok = false;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  void add(const fz_rect& r) {
    if (!any) {
      x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
      any = true;
      return;
    }
    x0 = std::min(x0, double(r.x0));
    y0 = std::min(y0, double(r.y0));
    x1 = std::max(x1, double(r.x1));
    y1 = std::max(y1, double(r.y1));
  }
};

// Overlap in the loose sense: a zero-width character inside the page still
// lies on it; only boxes wholly beyond an edge are off the page.
bool overlaps(const fz_rect& a, const fz_rect& page) {
  return !(a.x0 >= page.x1 || a.y0 >= page.y1 || a.x1 <= page.x0 || a.y1 <= page.y0);
}

int font_flags(fz_context* ctx, fz_font* font) {
  if (!font) return 0;
  int f = 0;
  if (fz_font_is_italic(ctx, font)) f |= TextSpan::kItalic;
  if (fz_font_is_serif(ctx, font)) f |= 4;
  if (fz_font_is_monospaced(ctx, font)) f |= 8;
  if (fz_font_is_bold(ctx, font)) f |= 16;
  return f;
}

}  // namespace

std::string PdfPage::plain_text() const {
  auto text = extract(*impl_, kTextFlags);
  std::string out;
  for (fz_stext_block* b = text->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      int last = 0;
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        put_char(out, ch->c);
        last = ch->c;
      }
      if (last != '\n') out.push_back('\n');
    }
  }
  return out;
}

std::vector<Word> PdfPage::words() const {
  auto text = extract(*impl_, kTextFlags);
  const fz_rect page_rect = impl_->model_rect;
  std::vector<Word> out;
  for (fz_stext_block* b = text->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      Box box;
      std::string word;
      auto finish = [&] {
        if (!word.empty()) out.push_back(Word{box.x0, box.y0, box.x1, box.y1, std::move(word)});
        word.clear();
        box = Box{};
      };
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        if (separates_words(ch->c)) {
          finish();
          continue;
        }
        const fz_rect r = fz_rect_from_quad(ch->quad);
        if (!overlaps(r, page_rect)) continue;
        put_char(word, ch->c);
        box.add(r);
      }
      finish();
    }
  }
  return out;
}

std::vector<TextBlock> PdfPage::text_blocks() const {
  auto text = extract(*impl_, kTextFlags | FZ_STEXT_PRESERVE_IMAGES);
  fz_context* ctx = impl_->ctx();
  std::vector<TextBlock> out;
  for (fz_stext_block* b = text->first_block; b; b = b->next) {
    TextBlock block;
    block.bbox = {b->bbox.x0, b->bbox.y0, b->bbox.x1, b->bbox.y1};
    if (b->type != FZ_STEXT_BLOCK_TEXT) {
      block.is_image = true;
      out.push_back(std::move(block));
      continue;
    }
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      TextLine line;
      fz_font* font = nullptr;
      float size = 0;
      int flags = 0;
      Box box;
      TextSpan span;
      auto finish = [&] {
        if (box.any || !span.text.empty()) {
          span.bbox = {box.x0, box.y0, box.x1, box.y1};
          line.spans.push_back(std::move(span));
        }
        span = TextSpan{};
        box = Box{};
      };
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        const int f = font_flags(ctx, ch->font);
        if (ch != l->first_char && (ch->font != font || ch->size != size || f != flags)) finish();
        if (span.text.empty() && !box.any) {
          font = ch->font;
          size = ch->size;
          flags = f;
          const char* name = ch->font ? fz_font_name(ctx, ch->font) : nullptr;
          // Font names are raw bytes from the file, often in a legacy Korean
          // code page; invalid UTF-8 becomes U+FFFD so that every later
          // text operation (lower-casing, JSON) gets well-formed text.
          span.font = name ? valid_utf8(name) : "";
          span.flags = f;
          span.size = ch->size;
        }
        put_char(span.text, ch->c);
        box.add(fz_rect_from_quad(ch->quad));
      }
      finish();
      block.lines.push_back(std::move(line));
    }
    out.push_back(std::move(block));
  }
  return out;
}

}  // namespace ee
