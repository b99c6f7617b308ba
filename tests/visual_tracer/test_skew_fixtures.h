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

// A 4-pixel frame covering about a fifth of a 400 x 500 image, turned
// clockwise with the whole picture by `deg`.
inline cv::Mat fifth_frame(double deg, int background = 255) {
  cv::Mat img = blank(400, 500, background);
  draw_frame(img, {250, 200}, 200, 200, 0.0, 4);
  return deg == 0.0 ? img : turned_cw(img, deg, background);
}

}  // namespace ee::test::skew
