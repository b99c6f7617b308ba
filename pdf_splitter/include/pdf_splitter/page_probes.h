#pragma once
// Vector page probes: facts the page splitter records for each page image.
#include "pdf_splitter/pdf_page.h"

#include <optional>
#include <string>
#include <vector>

namespace ee {

// "digital_vector" for a page with at least 15 drawings or at least 30
// characters of text (white space at both ends not counted), else "scanned".
// Page-model failures reach the caller.
std::string detect_pdf_type(const PdfPage& page);

struct DiagramClusterOptions {
  double column_x0 = 0.0;
  std::optional<double> column_x1{};  // absent: the page width
  int min_cluster_drawings = 8;
  double merge_gap_pt = 30.0;
  double min_diagram_area = 3000.0;  // square points, before the caption extension
  double caption_extend_pt = 25.0;   // room for a caption such as (가) below
};

// Groups the drawings of one column into vertical clusters and returns the
// boxes of clusters large and busy enough to be diagrams, top to bottom, each
// extended downwards by caption_extend_pt (not past the page bottom). Dots,
// long stroked horizontal rules and vertical rules (at most 3 pt wide and at
// least 0.6 of the page height tall, however painted) take no part.
std::vector<PdfRect> cluster_drawings_to_diagram_bboxes(const PdfPage& page,
                                                        const DiagramClusterOptions& opts = {});

// Clusters hold one item each: a line of text standing in the white gap
// between two drawings (a question's stem, the title of the next table; not a
// line of figure labels such as "(가)  (나)") ends the cluster above it, and
// the drawings of the neighbouring column that the range takes in past a
// column divider take no part. The page's text is read for the first; a page
// whose text cannot be read is clustered by its drawings alone.

// The same over drawings and text blocks already read from a page of that
// width and height (the page splitter reads them once for both columns).
std::vector<PdfRect> cluster_drawings_to_diagram_bboxes(const std::vector<Drawing>& drawings,
                                                        const std::vector<TextBlock>& blocks, double page_w,
                                                        double page_h, const DiagramClusterOptions& opts = {});

// The same without the page's text: only the gap and the divider part
// clusters.
std::vector<PdfRect> cluster_drawings_to_diagram_bboxes(const std::vector<Drawing>& drawings, double page_w,
                                                        double page_h, const DiagramClusterOptions& opts = {});

struct FontStyleOptions {
  double x0 = 0.0;
  std::optional<double> x1{};  // absent: the page width
};

struct FontStyles {
  // At most 100 distinct words each, in code-point order. A word may be in both.
  std::vector<std::string> italic_words;
  std::vector<std::string> upright_words;
};

// Words of the column set in italic and in upright type. A failure while
// reading the spans ends the walk; what was collected is still returned.
FontStyles extract_page_font_styles(const PdfPage& page, const FontStyleOptions& opts = {});

// The same over text blocks already read from a page of width page_w.
FontStyles extract_font_styles_from_blocks(const std::vector<TextBlock>& blocks, double page_w,
                                           const FontStyleOptions& opts = {});

}  // namespace ee
