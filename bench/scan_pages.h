#pragma once
// The scanned-looking exam pages of the deskew benchmarks: two columns of
// Hershey text on grey paper, with a framed table (box), a header and a
// column rule (lines) or underlined answer rows (text).
#include "../tests/visual_tracer/test_skew_fixtures.h"

#include <opencv2/imgproc.hpp>

namespace bench {

using ee::test::skew::draw_glyph_text;
using ee::test::skew::turned_cw;

constexpr int kPageH = 2500;
constexpr int kPageW = 1768;

enum class PageKind { kBox = 0, kLines = 1, kText = 2 };
inline const char* kind_name(PageKind k) { return k == PageKind::kBox ? "box" : (k == PageKind::kLines ? "lines" : "text"); }

// An upright page of the given kind on paper of grey `paper`.
inline cv::Mat upright_page(PageKind kind, unsigned seed = 3, int paper = 244) {
  cv::Mat page(kPageH, kPageW, CV_8UC3, cv::Scalar::all(paper));
  const cv::Rect left(140, 220, 700, 2100), right(930, 220, 700, 2100);
  switch (kind) {
    case PageKind::kBox:
      draw_glyph_text(page, left, seed, false);
      draw_glyph_text(page, cv::Rect(930, 1200, 700, 1100), seed + 1, false);
      // A framed data table (10 % of the page) in the right column.
      cv::rectangle(page, cv::Rect(940, 240, 680, 660), cv::Scalar::all(30), 4);
      for (int y = 350; y < 900; y += 110) cv::line(page, {944, y}, {1616, y}, cv::Scalar::all(30), 2);
      for (int x = 1110; x < 1620; x += 170) cv::line(page, {x, 244}, {x, 896}, cv::Scalar::all(30), 2);
      break;
    case PageKind::kLines:
      draw_glyph_text(page, left, seed, false);
      draw_glyph_text(page, right, seed + 1, false);
      cv::rectangle(page, cv::Rect(140, 150, 1490, 5), cv::Scalar::all(30), cv::FILLED);   // header rule
      cv::rectangle(page, cv::Rect(882, 220, 4, 2100), cv::Scalar::all(30), cv::FILLED);   // column rule
      break;
    case PageKind::kText:
      draw_glyph_text(page, left, seed, true);
      draw_glyph_text(page, right, seed + 1, true);
      break;
  }
  return page;
}

// An upright page of the given kind, then turned clockwise by `deg` as a
// scanner would, with grey paper and sensor noise.
inline cv::Mat scanned_page(PageKind kind, double deg, unsigned seed = 3) {
  const cv::Mat page = upright_page(kind, seed);
  cv::Mat turned = deg == 0.0 ? page : turned_cw(page, deg, 244);
  cv::Mat noise(turned.size(), CV_16SC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0, 4);
  cv::Mat out;
  turned.convertTo(out, CV_16SC3);
  out += noise;
  out.convertTo(out, CV_8UC3);
  return out;
}

}  // namespace bench
