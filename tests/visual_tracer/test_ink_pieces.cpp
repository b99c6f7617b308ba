#include "visual_tracer/ink_pieces.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace ee {
namespace {

constexpr int kInk = 200;  // ink: a channel below this
constexpr int kSpeck = 8;

// Every covered pixel of `ink` against a labelling of the whole page: the
// same pieces (pixels of one piece on the page share one label in the
// window, and only they), each with the page's box and size, and the mask
// holding the ink of pieces of at least kSpeck pixels.
void expect_whole_page_pieces(const RgbImage& page, const InkPieces& ink, const std::string& what) {
  cv::Mat paper, raw, labels, stats, centroids;
  cv::inRange(page, cv::Scalar::all(kInk), cv::Scalar::all(255), paper);
  cv::compare(paper, 0, raw, cv::CMP_EQ);
  cv::connectedComponentsWithStats(raw, labels, stats, centroids, 8, CV_32S);
  const cv::Rect& win = ink.window();
  std::map<int, int> window_of_page, page_of_window;
  int wrong = 0;
  for (int y = win.y; y < win.y + win.height; ++y)
    for (int x = win.x; x < win.x + win.width; ++x) {
      const int f = labels.at<int>(y, x), l = ink.label(x, y);
      if ((f == 0) != (l == 0)) {
        ++wrong;
        continue;
      }
      if (f == 0) {
        wrong += ink.mask(x, y) != 0;
        continue;
      }
      const auto [a, fresh_a] = window_of_page.emplace(f, l);
      const auto [b, fresh_b] = page_of_window.emplace(l, f);
      if (a->second != l || b->second != f) ++wrong;
      if (fresh_a) {
        const InkPiece& p = ink.piece(l);
        EXPECT_EQ(p.x, stats.at<int>(f, cv::CC_STAT_LEFT)) << what << " at " << x << ", " << y;
        EXPECT_EQ(p.y, stats.at<int>(f, cv::CC_STAT_TOP)) << what << " at " << x << ", " << y;
        EXPECT_EQ(p.w, stats.at<int>(f, cv::CC_STAT_WIDTH)) << what << " at " << x << ", " << y;
        EXPECT_EQ(p.h, stats.at<int>(f, cv::CC_STAT_HEIGHT)) << what << " at " << x << ", " << y;
        EXPECT_EQ(p.area, stats.at<int>(f, cv::CC_STAT_AREA)) << what << " at " << x << ", " << y;
      }
      wrong += ink.mask(x, y) != (stats.at<int>(f, cv::CC_STAT_AREA) >= kSpeck ? 1 : 0);
    }
  EXPECT_EQ(wrong, 0) << what << ": pixels whose piece or mask differ from the whole page's";
}

RgbImage white_page(int w, int h) { return RgbImage(h, w, CV_8UC3, cv::Scalar::all(250)); }

struct Case {
  std::string name;
  RgbImage page;
  std::vector<cv::Rect> covers;  // asked for in turn
  bool whole = false;            // the whole page is labelled at once
};

std::vector<Case> cases() {
  std::vector<Case> out;
  {
    // A U whose two arms reach into the window from below and meet outside
    // it: one piece.
    RgbImage p = white_page(300, 300);
    cv::rectangle(p, cv::Rect(100, 120, 6, 150), cv::Scalar::all(0), cv::FILLED);
    cv::rectangle(p, cv::Rect(180, 120, 6, 150), cv::Scalar::all(0), cv::FILLED);
    cv::rectangle(p, cv::Rect(100, 264, 86, 6), cv::Scalar::all(0), cv::FILLED);
    out.push_back({"U joined outside", p, {cv::Rect(60, 60, 180, 100)}});
  }
  {
    // A rule across the whole page and a frame edge running out of the
    // window on both sides; a speck cut by the window's edge (3 of its 9
    // pixels inside) is no speck; one wholly inside is.
    RgbImage p = white_page(400, 300);
    cv::line(p, {0, 150}, {399, 150}, cv::Scalar::all(20), 2);
    cv::rectangle(p, cv::Rect(30, 40, 340, 220), cv::Scalar::all(40), 1);
    cv::rectangle(p, cv::Rect(197, 80, 3, 3), cv::Scalar::all(0), cv::FILLED);
    cv::rectangle(p, cv::Rect(150, 100, 2, 2), cv::Scalar::all(0), cv::FILLED);
    out.push_back({"rule, frame and specks", p, {cv::Rect(100, 60, 100, 120)}});
  }
  {
    // Glyph-like blobs and strokes everywhere, the window grown twice.
    RgbImage p = white_page(640, 480);
    std::mt19937 rng(7);
    for (int i = 0; i < 900; ++i) {
      const cv::Point a(int(rng() % 640), int(rng() % 480));
      const cv::Point b(a.x + int(rng() % 31) - 15, a.y + int(rng() % 31) - 15);
      const int v = int(rng() % 190);
      if (i % 3 == 0) cv::circle(p, a, int(rng() % 3), cv::Scalar::all(v), cv::FILLED);
      else cv::line(p, a, b, cv::Scalar::all(v), 1 + int(rng() % 2));
    }
    out.push_back({"blobs", p, {cv::Rect(200, 150, 120, 90), cv::Rect(150, 200, 120, 150), cv::Rect(0, 0, 30, 30)}});
  }
  {
    // Paper darker than the ink threshold: one piece over the whole page,
    // labelled whole rather than followed pixel by pixel.
    RgbImage p(300, 400, CV_8UC3, cv::Scalar::all(190));
    cv::rectangle(p, cv::Rect(150, 100, 60, 40), cv::Scalar::all(255), cv::FILLED);
    out.push_back({"dark paper", p, {cv::Rect(100, 80, 150, 100)}, true});
  }
  return out;
}

TEST(InkPieces, AWindowHoldsThePiecesOfTheWholePage) {
  for (const Case& c : cases()) {
    InkPieces ink(c.page, kInk, kSpeck);
    for (const cv::Rect& r : c.covers) {
      ink.cover(r.x, r.y, r.x + r.width, r.y + r.height);
      const cv::Rect& w = ink.window();
      EXPECT_EQ(w & r, r) << c.name << ": the window holds what was asked for";
      if (c.whole) EXPECT_EQ(w, cv::Rect(0, 0, c.page.cols, c.page.rows)) << c.name;
      else EXPECT_LT(w.area(), c.page.cols * c.page.rows) << c.name << ": only a window is labelled";
      expect_whole_page_pieces(c.page, ink, c.name);
    }
  }
}

TEST(InkPieces, CoveringWhatIsCoveredKeepsTheWindow) {
  const RgbImage page = cases()[2].page;
  InkPieces ink(page, kInk, kSpeck);
  ink.cover(200, 150, 320, 240);
  const cv::Rect before = ink.window();
  ink.cover(before.x + 5, before.y + 5, before.x + before.width - 5, before.y + before.height - 5);
  EXPECT_EQ(ink.window(), before);
  // Asked beyond the page, the window stops at its edges.
  ink.cover(-50, -50, 20, 20);
  EXPECT_EQ(ink.window().x, 0);
  EXPECT_EQ(ink.window().y, 0);
  expect_whole_page_pieces(page, ink, "grown to the corner");
}

}  // namespace
}  // namespace ee
