// Vector page probes: page kind, diagram clusters and italic / upright words.
#include "pdf_splitter/page_probes.h"

#include "common/regex.h"
#include "common/text.h"

#include <algorithm>
#include <cmath>
#include <set>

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
  return cluster_drawings_to_diagram_bboxes(page.drawings(), page.width(), page.height(), opts);
}

std::vector<PdfRect> cluster_drawings_to_diagram_bboxes(const std::vector<Drawing>& drawings, double page_w,
                                                        double page_h, const DiagramClusterOptions& opts) {
  const double col_x0 = opts.column_x0;
  const double col_x1 = opts.column_x1 ? *opts.column_x1 : page_w;
  const double ph = page_h;

  std::vector<PdfRect> kept;
  for (const Drawing& d : drawings) {
    const PdfRect& r = d.rect;
    // A path without finite bounds has no place on the page (and would break
    // the ordering below).
    if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1))
      continue;
    const double w = r.x1 - r.x0, h = r.y1 - r.y0;
    if (w < 1.0 && h < 1.0) continue;  // a dot
    const double cx = (r.x0 + r.x1) / 2;
    if (cx < col_x0 || cx > col_x1) continue;
    // Long stroked rules (separators, box edges across the column) would chain
    // unrelated content into one cluster.
    if (d.type == "s" && !d.fill && w >= 0.6 * (col_x1 - col_x0)) continue;
    // A column divider is a tall thin drawing, often filled (a hairline
    // rectangle under a stroke of the same path); its bottom would pull every
    // drawing of the column into one cluster, so it is left out however it is
    // painted.
    if (w <= 3.0 && h >= 0.6 * ph) continue;
    kept.push_back(r);
  }
  if (kept.empty()) return {};
  std::stable_sort(kept.begin(), kept.end(), [](const PdfRect& a, const PdfRect& b) { return a.y0 < b.y0; });

  std::vector<Cluster> retained;
  Cluster cur{kept[0].x0, kept[0].y0, kept[0].x1, kept[0].y1, 1};
  auto close = [&](const Cluster& c) {
    if (c.count >= opts.min_cluster_drawings) retained.push_back(c);
  };
  for (std::size_t i = 1; i < kept.size(); ++i) {
    const PdfRect& r = kept[i];
    const double gap = r.y0 - cur.y1;
    if (gap <= opts.merge_gap_pt) {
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
