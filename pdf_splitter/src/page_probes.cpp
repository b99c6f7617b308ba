// Vector page probes: page kind, diagram clusters and italic / upright words.
#include "pdf_splitter/page_probes.h"

#include "common/regex.h"
#include "common/text.h"
#include "pdf_splitter/label_classifier.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>

namespace ee {

std::string detect_pdf_type(const PdfPage& page) {
  const std::size_t drawings = page.drawings().size();
  const std::string text = page.plain_text();
  if (drawings >= 15 || utf8_length(strip_ws(text)) >= 30) return "digital_vector";
  return "scanned";
}

namespace {

struct Cluster {
  double x0, y0, x1, y1;
  int count;
};

}  // namespace

std::vector<PdfRect> cluster_drawings_to_diagram_bboxes(const PdfPage& page,
                                                        const DiagramClusterOptions& opts) {
  const std::vector<Drawing> drawings = page.drawings();
  std::vector<TextBlock> blocks;
  try {
    blocks = page.text_blocks();
  } catch (...) {
    // Without the text the clusters come from the drawings alone.
  }
  return cluster_drawings_to_diagram_bboxes(drawings, blocks, page.width(), page.height(), opts);
}

std::vector<PdfRect> cluster_drawings_to_diagram_bboxes(const std::vector<Drawing>& drawings, double page_w,
                                                        double page_h, const DiagramClusterOptions& opts) {
  return cluster_drawings_to_diagram_bboxes(drawings, {}, page_w, page_h, opts);
}

namespace {

bool finite_rect(const PdfRect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// A tall thin rule: the divider between two columns.
bool is_divider(const PdfRect& r, double ph) { return r.x1 - r.x0 <= 3.0 && r.y1 - r.y0 >= 0.6 * ph; }

// The lines of running text of the column: lines with a word that is no
// figure label.
std::vector<PdfRect> prose_lines(const std::vector<TextBlock>& blocks, double col_x0, double col_x1) {
  static const Regex blanks(R"(\s+)");
  std::vector<PdfRect> lines;
  for (const TextBlock& block : blocks) {
    if (block.is_image) continue;
    for (const TextLine& line : block.lines) {
      std::optional<PdfRect> box;
      std::string text;
      for (const TextSpan& span : line.spans) {
        const PdfRect b(span.bbox[0], span.bbox[1], span.bbox[2], span.bbox[3]);
        if (!finite_rect(b)) continue;
        box = box ? PdfRect(std::min(box->x0, b.x0), std::min(box->y0, b.y0), std::max(box->x1, b.x1),
                            std::max(box->y1, b.y1))
                  : b;
        text += span.text;
        text += ' ';
      }
      if (!box) continue;
      const double cx = (box->x0 + box->x1) / 2;
      if (cx < col_x0 || cx > col_x1) continue;
      bool prose = false;
      std::size_t from = 0;
      auto look = [&](std::string_view piece) {
        if (!prose && !strip_ws(piece).empty() && !is_protected_diagram_text(piece)) prose = true;
      };
      for (const RegexMatch& m : blanks.find_all(text)) {
        look(std::string_view(text).substr(from, m.groups[0].start - from));
        from = m.groups[0].end;
      }
      look(std::string_view(text).substr(from));
      if (prose) lines.push_back(*box);
    }
  }
  return lines;
}

}  // namespace

std::vector<PdfRect> cluster_drawings_to_diagram_bboxes(const std::vector<Drawing>& drawings,
                                                        const std::vector<TextBlock>& blocks, double page_w,
                                                        double page_h, const DiagramClusterOptions& opts) {
  const double col_x0 = opts.column_x0;
  const double col_x1 = opts.column_x1 ? *opts.column_x1 : page_w;
  const double ph = page_h;

  // A column range reaches a little past the gutter; past a divider in that
  // margin lie the other column's drawings (the side of its frame, say),
  // which would chain this column's items together.
  double keep_x0 = col_x0, keep_x1 = col_x1;
  for (const Drawing& d : drawings) {
    const PdfRect& r = d.rect;
    if (!finite_rect(r) || !is_divider(r, ph)) continue;
    const double cx = (r.x0 + r.x1) / 2;
    if (cx < col_x0 || cx > col_x1) continue;
    const double margin = 0.2 * (col_x1 - col_x0);
    if (cx - col_x0 <= margin) keep_x0 = std::max(keep_x0, cx);
    if (col_x1 - cx <= margin) keep_x1 = std::min(keep_x1, cx);
  }

  std::vector<PdfRect> kept;
  for (const Drawing& d : drawings) {
    const PdfRect& r = d.rect;
    // A path without finite bounds has no place on the page (and would break
    // the ordering below).
    if (!finite_rect(r)) continue;
    const double w = r.x1 - r.x0, h = r.y1 - r.y0;
    if (w < 1.0 && h < 1.0) continue;  // a dot
    const double cx = (r.x0 + r.x1) / 2;
    if (cx < col_x0 || cx > col_x1) continue;
    if (cx < keep_x0 || cx > keep_x1) continue;
    // Long stroked rules (separators, box edges across the column) would chain
    // unrelated content into one cluster.
    if (d.type == "s" && !d.fill && w >= 0.6 * (col_x1 - col_x0)) continue;
    // A column divider is a tall thin drawing, often filled (a hairline
    // rectangle under a stroke of the same path); its bottom would pull every
    // drawing of the column into one cluster, so it is left out however it is
    // painted.
    if (is_divider(r, ph)) continue;
    kept.push_back(r);
  }
  if (kept.empty()) return {};
  std::stable_sort(kept.begin(), kept.end(), [](const PdfRect& a, const PdfRect& b) { return a.y0 < b.y0; });

  const std::vector<PdfRect> prose = prose_lines(blocks, col_x0, col_x1);
  // A line of running text wholly inside the white gap between the cluster and
  // the next drawing, across either of them: the next drawing is another item.
  auto text_between = [&](const Cluster& c, const PdfRect& r) {
    if (r.y0 <= c.y1) return false;
    const double x0 = std::min(c.x0, r.x0), x1 = std::max(c.x1, r.x1);
    return std::any_of(prose.begin(), prose.end(), [&](const PdfRect& l) {
      return l.y0 >= c.y1 - 0.5 && l.y1 <= r.y0 + 0.5 && l.x1 > x0 && l.x0 < x1;
    });
  };

  std::vector<Cluster> retained;
  Cluster cur{kept[0].x0, kept[0].y0, kept[0].x1, kept[0].y1, 1};
  auto close = [&](const Cluster& c) {
    if (c.count >= opts.min_cluster_drawings) retained.push_back(c);
  };
  for (std::size_t i = 1; i < kept.size(); ++i) {
    const PdfRect& r = kept[i];
    const double gap = r.y0 - cur.y1;
    if (gap <= opts.merge_gap_pt && !text_between(cur, r)) {
      cur.x0 = std::min(cur.x0, r.x0);
      cur.y1 = std::max(cur.y1, r.y1);
      cur.x1 = std::max(cur.x1, r.x1);
      ++cur.count;
    } else {
      close(cur);
      cur = Cluster{r.x0, r.y0, r.x1, r.y1, 1};
    }
  }
  close(cur);

  std::vector<PdfRect> boxes;
  for (const Cluster& c : retained) {
    if ((c.x1 - c.x0) * (c.y1 - c.y0) >= opts.min_diagram_area)
      boxes.emplace_back(c.x0, c.y0, c.x1, std::min(ph, c.y1 + opts.caption_extend_pt));
  }
  return boxes;
}

namespace {

std::vector<std::string> first_sorted(const std::set<std::string>& words, std::size_t limit) {
  // std::set of valid UTF-8 orders by code point sequence (byte order).
  std::vector<std::string> out;
  for (const auto& w : words) {
    if (out.size() >= limit) break;
    out.push_back(w);
  }
  return out;
}

}  // namespace

FontStyles extract_page_font_styles(const PdfPage& page, const FontStyleOptions& opts) {
  // Only the page width lies outside the protection of the walk.
  const double page_w = opts.x1 ? 0.0 : page.width();
  std::vector<TextBlock> blocks;
  try {
    blocks = page.text_blocks();
  } catch (...) {
    // Nothing could be read: both lists stay empty.
  }
  return extract_font_styles_from_blocks(blocks, page_w, opts);
}

FontStyles extract_font_styles_from_blocks(const std::vector<TextBlock>& blocks, double page_w,
                                           const FontStyleOptions& opts) {
  const double x0 = opts.x0;
  const double x1 = opts.x1 ? *opts.x1 : page_w;
  // White space is spelled out rather than \s: PCRE2's \s leaves out the
  // information separators U+001C..U+001F and takes in U+180E, while the words
  // are split at the same white space that strip_ws removes from the ends.
  static const Regex separators(
      R"([\x{09}-\x{0d}\x{1c}-\x{20}\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000})"
      R"(,;:~()\[\]{}]+)");
  static const Regex non_word(R"([^\w])");

  std::set<std::string> italic, upright;
  try {
    for (const TextBlock& block : blocks) {
      if (block.is_image || block.lines.empty()) continue;
      for (const TextLine& line : block.lines) {
        for (const TextSpan& span : line.spans) {
          const double cx = (span.bbox[0] + span.bbox[2]) / 2;
          if (cx < x0 || cx > x1) continue;
          const std::string font = to_lower_full(span.font);
          const bool is_italic = span.italic() || contains(font, "italic") || contains(font, "oblique");
          const std::string text = strip_ws(span.text);
          if (text.empty()) continue;
          std::set<std::string>& target = is_italic ? italic : upright;
          std::size_t from = 0;
          auto add_piece = [&](std::string_view piece) {
            std::string word = non_word.replace_all(piece, "");
            if (!word.empty()) target.insert(std::move(word));
          };
          for (const RegexMatch& m : separators.find_all(text)) {
            add_piece(std::string_view(text).substr(from, m.groups[0].start - from));
            from = m.groups[0].end;
          }
          add_piece(std::string_view(text).substr(from));
        }
      }
    }
  } catch (...) {
    // The style lists are informative only: keep what was collected.
  }
  return FontStyles{first_sorted(italic, 100), first_sorted(upright, 100)};
}

}  // namespace ee
