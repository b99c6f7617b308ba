#pragma once
// Synthetic pictures for the skew detector and deskew tests: frames, strokes
// and rows of word-sized bars drawn with OpenCV, turned by exact angles.
//
// "Clockwise" is as seen on screen (y down): the right end of a horizontal
// edge turned clockwise lies lower than its left end.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <vector>

namespace ee::test::skew {

inline cv::Mat blank(int h, int w, int value = 255) { return cv::Mat(h, w, CV_8UC3, cv::Scalar::all(value)); }

// The whole image turned clockwise on screen by `deg` about its centre, white
// where nothing was (getRotationMatrix2D turns counter-clockwise for positive
// angles, hence the minus).
inline cv::Mat turned_cw(const cv::Mat& img, double deg, int border = 255) {
  const cv::Point2f c(static_cast<float>(img.cols / 2.0), static_cast<float>(img.rows / 2.0));
  cv::Mat out;
  cv::warpAffine(img, out, cv::getRotationMatrix2D(c, -deg, 1.0), img.size(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar::all(border));
  return out;
}

// `p` turned clockwise on screen by `deg` about `c`.
inline cv::Point2d turn_cw(cv::Point2d p, cv::Point2d c, double deg) {
  const double r = deg * std::numbers::pi / 180.0;
  const double dx = p.x - c.x, dy = p.y - c.y;
  return {c.x + dx * std::cos(r) - dy * std::sin(r), c.y + dx * std::sin(r) + dy * std::cos(r)};
}

constexpr int kShift = 4;  // sub-pixel bits for the drawing calls
inline cv::Point fixed(cv::Point2d p) {
  return {static_cast<int>(std::lround(p.x * (1 << kShift))), static_cast<int>(std::lround(p.y * (1 << kShift)))};
}

inline std::vector<cv::Point2d> turned_rect(cv::Point2d centre, double w, double h, double deg) {
  std::vector<cv::Point2d> pts = {{centre.x - w / 2, centre.y - h / 2}, {centre.x + w / 2, centre.y - h / 2},
                                  {centre.x + w / 2, centre.y + h / 2}, {centre.x - w / 2, centre.y + h / 2}};
  for (auto& p : pts) p = turn_cw(p, centre, deg);
  return pts;
}

inline void fill_quad(cv::Mat& img, const std::vector<cv::Point2d>& quad, cv::Scalar colour = cv::Scalar::all(0)) {
  std::vector<cv::Point> pts;
  for (const auto& p : quad) pts.push_back(fixed(p));
  cv::fillConvexPoly(img, pts, colour, cv::LINE_8, kShift);
}

// A rectangular frame (outer size w x h, stroke `thickness`) turned
// clockwise by `deg` about its own centre.
inline void draw_frame(cv::Mat& img, cv::Point2d centre, double w, double h, double deg, double thickness = 3,
                       cv::Scalar colour = cv::Scalar::all(0)) {
  // Four filled side bars, so the stroke is exactly `thickness` wide.
  const double t = thickness;
  const std::vector<std::vector<cv::Point2d>> sides = {
      {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, -h / 2 + t}, {-w / 2, -h / 2 + t}},
      {{-w / 2, h / 2 - t}, {w / 2, h / 2 - t}, {w / 2, h / 2}, {-w / 2, h / 2}},
      {{-w / 2, -h / 2}, {-w / 2 + t, -h / 2}, {-w / 2 + t, h / 2}, {-w / 2, h / 2}},
      {{w / 2 - t, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {w / 2 - t, h / 2}},
  };
  for (const auto& s : sides) {
    std::vector<cv::Point2d> q;
    for (const auto& p : s) q.push_back(turn_cw({centre.x + p.x, centre.y + p.y}, centre, deg));
    fill_quad(img, q, colour);
  }
}

// A straight stroke from p0 to p1 (before turning), `thickness` wide, turned
// clockwise by `deg` about `pivot`.
inline void draw_stroke(cv::Mat& img, cv::Point2d p0, cv::Point2d p1, double thickness, cv::Point2d pivot,
                        double deg, cv::Scalar colour = cv::Scalar::all(0)) {
  const double len = std::hypot(p1.x - p0.x, p1.y - p0.y);
  const double nx = -(p1.y - p0.y) / len * thickness / 2, ny = (p1.x - p0.x) / len * thickness / 2;
  std::vector<cv::Point2d> q = {{p0.x + nx, p0.y + ny}, {p1.x + nx, p1.y + ny}, {p1.x - nx, p1.y - ny},
                                {p0.x - nx, p0.y - ny}};
  for (auto& p : q) p = turn_cw(p, pivot, deg);
  fill_quad(img, q, colour);
}

// Rows of word-sized bars (like text seen at a distance) filling `area`,
// the whole block turned clockwise by `deg` about the centre of `area`.
// Row pitches vary by up to `pitch_jitter` either way, as lines of real text
// do (headings, gaps), so the rows form no regular grating.
inline void draw_text_rows(cv::Mat& img, cv::Rect area, double deg, int row_pitch = 36, int bar_h = 12,
                           unsigned seed = 7, cv::Scalar colour = cv::Scalar::all(0), int pitch_jitter = 0) {
  const cv::Point2d pivot(area.x + area.width / 2.0, area.y + area.height / 2.0);
  unsigned state = seed;
  auto next = [&state](int lo, int hi) {
    state = state * 1103515245u + 12345u;
    return lo + static_cast<int>((state >> 16) % static_cast<unsigned>(hi - lo + 1));
  };
  for (int y = area.y; y + bar_h <= area.y + area.height;
       y += row_pitch + (pitch_jitter > 0 ? next(-pitch_jitter, pitch_jitter) : 0)) {
    int x = area.x;
    while (true) {
      const int wlen = next(40, 150);
      if (x + wlen > area.x + area.width) break;
      const std::vector<cv::Point2d> q = {{double(x), double(y)}, {double(x + wlen), double(y)},
                                          {double(x + wlen), double(y + bar_h)}, {double(x), double(y + bar_h)}};
      std::vector<cv::Point2d> t;
      for (const auto& p : q) t.push_back(turn_cw(p, pivot, deg));
      fill_quad(img, t, colour);
      x += wlen + next(14, 30);
    }
  }
}

// Rows of Hershey words filling `area` (one column of an exam page), of grey
// 25, underlined when asked (answer rows).
inline void draw_glyph_text(cv::Mat& page, cv::Rect area, unsigned seed, bool underline) {
  static const char* kWords[] = {"The", "function", "f(x)", "satisfies", "conditions", "below", "and", "find",
                                 "value", "of", "x", "graph", "(1)", "(2)", "answer", "points"};
  unsigned s = seed;
  for (int y = area.y + 30; y < area.y + area.height; y += 52) {
    int x = area.x;
    while (true) {
      s = s * 1103515245u + 12345u;
      const char* w = kWords[(s >> 16) % 16];
      int base = 0;
      const cv::Size sz = cv::getTextSize(w, cv::FONT_HERSHEY_SIMPLEX, 1.0, 2, &base);
      if (x + sz.width > area.x + area.width) break;
      cv::putText(page, w, {x, y}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar::all(25), 2, cv::LINE_AA);
      if (underline) cv::rectangle(page, cv::Rect(x, y + 8, sz.width, 3), cv::Scalar::all(25), cv::FILLED);
      x += sz.width + 20;
    }
  }
}

// A 4-pixel frame covering about a fifth of a 400 x 500 image, turned
// clockwise with the whole picture by `deg`.
inline cv::Mat fifth_frame(double deg, int background = 255) {
  cv::Mat img = blank(400, 500, background);
  draw_frame(img, {250, 200}, 200, 200, 0.0, 4);
  return deg == 0.0 ? img : turned_cw(img, deg, background);
}

// Where a scanner leaves its dark border around a page.
enum class ScanBorder {
  kNone,
  kLeftStraight,  // a band down the left edge, upright (the scanner bed beside a tilted page)
  kLeftTilted,    // dark beyond the page's own left edge, tilted with the page
  kAllStraight,   // bands along all four edges, upright
  kAllTilted,     // dark all round the page, whose edges are tilted with it
};

// Sensor noise of standard deviation `sigma` grey levels, the same for a seed.
inline cv::Mat with_noise(const cv::Mat& img, double sigma, unsigned seed = 5) {
  cv::Mat noise(img.size(), CV_MAKETYPE(CV_16S, img.channels()));
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
  cv::Mat wide, out;
  img.convertTo(wide, noise.type());
  wide += noise;
  wide.convertTo(out, img.type());
  return out;
}

// The upright page `page` turned clockwise by `deg` about its centre as a
// scanner sees it, with `band` pixels of dark (grey `dark`) beyond the page on
// the bordered sides, so the image is that much larger there and nothing of
// the page is covered. A straight border is an upright band along the image's
// edge; a tilted one is the dark beyond the page's own edges, turned with it.
// `paper` fills what the turn uncovers. Sensor noise of `sigma` grey levels
// is laid over the scanner's whole field, so a page's pixels get the same
// noise whatever its border.
inline cv::Mat scanned_with_border(const cv::Mat& page, double deg, ScanBorder border, int band = 100,
                                   int paper = 255, int dark = 0, double sigma = 0.0, unsigned seed = 5) {
  const int m = 300;  // wider than any corner moves in a turn of a few degrees, plus a band
  const cv::Rect on_canvas(m, m, page.cols, page.rows);
  const cv::Scalar ink = cv::Scalar::all(dark);
  const bool tilted = border == ScanBorder::kLeftTilted || border == ScanBorder::kAllTilted;
  cv::Mat canvas(page.rows + 2 * m, page.cols + 2 * m, page.type(), cv::Scalar::all(paper));
  if (border == ScanBorder::kLeftTilted) cv::rectangle(canvas, cv::Rect(0, 0, m, canvas.rows), ink, cv::FILLED);
  if (border == ScanBorder::kAllTilted) canvas.setTo(ink);
  page.copyTo(canvas(on_canvas));
  cv::Mat field = deg == 0.0 ? canvas.clone() : turned_cw(canvas, deg, tilted ? dark : paper);
  const bool left = border != ScanBorder::kNone;
  const bool all = border == ScanBorder::kAllStraight || border == ScanBorder::kAllTilted;
  const int x0 = m - (left ? band : 0), y0 = m - (all ? band : 0);
  const cv::Rect kept(x0, y0, m + page.cols + (all ? band : 0) - x0, m + page.rows + (all ? band : 0) - y0);
  if (!tilted && left) cv::rectangle(field, cv::Rect(x0, 0, band, field.rows), ink, cv::FILLED);
  if (!tilted && all) {
    cv::rectangle(field, cv::Rect(m + page.cols, 0, band, field.rows), ink, cv::FILLED);
    cv::rectangle(field, cv::Rect(0, y0, field.cols, band), ink, cv::FILLED);
    cv::rectangle(field, cv::Rect(0, m + page.rows, field.cols, band), ink, cv::FILLED);
  }
  if (sigma > 0.0) field = with_noise(field, sigma, seed);
  return field(kept).clone();
}

}  // namespace ee::test::skew
