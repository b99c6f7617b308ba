// Column gutter detection, the shared split geometry, the size cap and the
// split-image operation.
#include "pdf_splitter/column_split.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>

#include "pdf_fixture.h"

namespace ee {
namespace {

const cv::Scalar kWhite(255, 255, 255), kBlack(0, 0, 0), kRed(200, 40, 40);

RgbImage white_page(int w, int h, cv::Scalar bg = kWhite) { return RgbImage(h, w, CV_8UC3, bg); }

// Fills columns x0..x1 and rows y0..y1, both inclusive.
void block(RgbImage& img, int x0, int x1, int y0, int y1, cv::Scalar c) {
  cv::rectangle(img, cv::Point(x0, y0), cv::Point(x1, y1), c, cv::FILLED);
}

// The two-column page: text blocks in columns 80..470 and 530..920.
RgbImage two_block_page(cv::Scalar ink = kBlack, cv::Scalar bg = kWhite) {
  RgbImage img = white_page(1000, 1400, bg);
  block(img, 80, 470, 100, 1299, ink);
  block(img, 530, 920, 100, 1299, ink);
  return img;
}

// A direct reading of the gutter rule (full sort for the percentile, a fresh
// window sum per position) to check the fast path against.
int reference_split_x(const RgbImage& img) {
  const int w = img.cols, h = img.rows;
  std::vector<double> grey;
  grey.reserve(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto p = img.at<cv::Vec3b>(y, x);
      grey.push_back(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
    }
  std::vector<double> sorted = grey;
  std::sort(sorted.begin(), sorted.end());
  const double pos = 0.95 * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const double bg = lo + 1 < sorted.size() ? sorted[lo] + (sorted[lo + 1] - sorted[lo]) * (pos - lo) : sorted[lo];
  const double thr = std::min(215.0, std::max(120.0, bg - 35.0));
  const int s0 = static_cast<int>(w * 0.45), s1 = static_cast<int>(w * 0.55);
  std::vector<long long> counts;
  for (int x = s0; x < s1; ++x) {
    long long c = 0;
    for (int y = 0; y < h; ++y) {
      const auto p = img.at<cv::Vec3b>(y, x);
      const bool red = p[0] > 120.0 && p[0] > 1.25 * p[1] && p[0] > 1.25 * p[2];
      if (grey[static_cast<std::size_t>(y) * w + x] < thr && !red) ++c;
    }
    counts.push_back(c);
  }
  const int k = std::max(5, static_cast<int>(w * 0.015)), p = k / 2, L = s1 - s0;
  auto ext = [&](int i) { return counts[static_cast<std::size_t>(std::clamp(i - p, 0, L - 1))]; };
  std::vector<double> sm(static_cast<std::size_t>(L));
  for (int j = 0; j < L; ++j) {
    long long s = 0;
    for (int i = 0; i < k; ++i) s += ext(j + i);
    sm[static_cast<std::size_t>(j)] = static_cast<double>(s) / k;
  }
  const double m = *std::max_element(sm.begin(), sm.end());
  int best = 0;
  double best_cost = 1e300;
  for (int j = 0; j < L; ++j) {
    const double d = std::abs(j - (w / 2 - s0)) / std::max(1.0, w * 0.05);
    const double cost = sm[static_cast<std::size_t>(j)] + d * d * (m * 0.35 + 1.0);
    if (cost < best_cost) {
      best_cost = cost;
      best = j;
    }
  }
  return std::max(static_cast<int>(w * 0.485), std::min(static_cast<int>(w * 0.515), s0 + best));
}

TEST(ColumnGutter, TwoBlockPageSplitsAtTheEmptyMiddle) {
  const RgbImage img = two_block_page();
  const RgbImage before = img.clone();
  const int x = detect_column_split_x(img);
  EXPECT_EQ(x, 500);
  EXPECT_TRUE(pixel_equal(img, before));  // the input is not touched

  const SplitGeometry g = compute_split_geometry(img.cols, x);
  EXPECT_EQ(g.overlap, 35);
  EXPECT_EQ(g.left_crop_x1, 535);
  EXPECT_EQ(g.right_crop_x0, 465);
  EXPECT_EQ(g.split_ratio, 0.5);
  EXPECT_EQ(left_column_view(img, g).cols, 535);
  EXPECT_EQ(right_column_view(img, g).cols, 535);
}

TEST(ColumnGutter, RedInkDoesNotMoveTheGutterButBlackInkDoes) {
  // A bar over columns 490..510: in red it is a teacher's mark and ignored.
  RgbImage red = two_block_page();
  block(red, 490, 510, 100, 1299, kRed);
  EXPECT_EQ(detect_column_split_x(red), 500);

  RgbImage black = two_block_page();
  block(black, 490, 510, 100, 1299, kBlack);
  EXPECT_NE(detect_column_split_x(black), 500);
}

TEST(ColumnGutter, AnswerIsClampedToTheMiddleBand) {
  // 1200 ink pixels in every column but an empty strip at 455..465: the least
  // cost lies near 460, below the lowest allowed answer int(1000 * 0.485).
  RgbImage img = white_page(1000, 1400);
  block(img, 0, 999, 100, 1299, kBlack);
  block(img, 455, 465, 0, 1399, kWhite);
  EXPECT_EQ(detect_column_split_x(img), 485);

  RgbImage right = white_page(1000, 1400);
  block(right, 0, 999, 100, 1299, kBlack);
  block(right, 535, 545, 0, 1399, kWhite);
  EXPECT_EQ(detect_column_split_x(right), 515);
}

TEST(ColumnGutter, EqualCostsTakeTheLeftmostColumn) {
  // A rule on columns 495..505 makes the costs symmetric about 500; the empty
  // columns 487 and 513 tie and the left one wins.
  RgbImage img = white_page(1000, 1400);
  block(img, 495, 505, 200, 1199, kBlack);
  EXPECT_EQ(detect_column_split_x(img), 487);
}

TEST(ColumnGutter, InkThresholdFollowsThePaperTone) {
  // Grey 180 is ink on white paper (threshold 215) but not on paper of grey
  // 200 (threshold 165), where the page counts as empty and the centre wins.
  RgbImage on_white = two_block_page(cv::Scalar(180, 180, 180));
  block(on_white, 495, 505, 200, 1199, cv::Scalar(180, 180, 180));
  EXPECT_EQ(detect_column_split_x(on_white), 487);

  RgbImage on_grey = two_block_page(cv::Scalar(180, 180, 180), cv::Scalar(200, 200, 200));
  block(on_grey, 495, 505, 200, 1199, cv::Scalar(180, 180, 180));
  EXPECT_EQ(detect_column_split_x(on_grey), 500);
}

TEST(ColumnGutter, WhitePageGivesTheCentreColumn) {
  for (int w : {20, 21, 37, 100, 999, 1000, 1001, 2500}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(detect_column_split_x(white_page(w, 50)), w / 2);
  }
}

TEST(ColumnGutter, GreyImageIsReadDirectly) {
  RgbImage rgb = two_block_page();
  block(rgb, 490, 510, 100, 1299, kRed);
  GrayImage grey;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  // Without a colour there is no red mask: the bar is ink now.
  EXPECT_NE(detect_column_split_x(grey), 500);
  EXPECT_EQ(detect_column_split_x(rgb), 500);
}

TEST(ColumnGutter, MatchesTheDirectReadingOnNoisyPages) {
  std::mt19937 rng(7);
  for (int w : {40, 133, 640, 1001, 1240}) {
    SCOPED_TRACE(w);
    const int h = 300;
    RgbImage img(h, w, CV_8UC3);
    cv::randu(img, cv::Scalar(150, 150, 150), cv::Scalar(256, 256, 256));
    std::uniform_int_distribution<int> xs(0, w - 1), ys(0, h - 1);
    for (int i = 0; i < 60; ++i) {
      const int x = xs(rng), y = ys(rng);
      const cv::Scalar c = i % 5 == 0 ? kRed : cv::Scalar(i % 90, i % 70, i % 50);
      block(img, x, std::min(w - 1, x + 1 + i % 9), y, std::min(h - 1, y + 20), c);
    }
    EXPECT_EQ(detect_column_split_x(img), reference_split_x(img));
  }
}

// Paper: runs of pure white beside noise and near-white pixels, so that the
// percentile falls in the white level, in a level of mixed values, or in
// one just below white, and runs end anywhere in a row.
TEST(ColumnGutter, MatchesTheDirectReadingOnPaperWithWhiteRuns) {
  std::mt19937 rng(11);
  for (double white : {0.0, 0.03, 0.04, 0.06, 0.5, 0.97, 1.0}) {
    for (int w : {41, 257, 1003}) {
      SCOPED_TRACE(testing::Message() << "white " << white << ", width " << w);
      const int h = 200;
      RgbImage img(h, w, CV_8UC3);
      cv::randu(img, cv::Scalar(140, 140, 140), cv::Scalar(256, 256, 256));
      std::uniform_int_distribution<int> start(0, w - 1);
      const int run = static_cast<int>(std::lround(white * w));
      for (int y = 0; y < h; ++y) {
        const int x0 = run >= w ? 0 : start(rng) % (w - run + 1);
        if (run > 0) block(img, x0, x0 + run - 1, y, y, kWhite);
        // Near-white pixels inside the run: one byte short of paper.
        if (run > 4 && y % 3 == 0) img.at<cv::Vec3b>(y, x0 + run / 2) = cv::Vec3b(255, 254, 255);
      }
      block(img, w / 4, w / 4 + 2, 20, h - 20, kBlack);
      EXPECT_EQ(detect_column_split_x(img), reference_split_x(img));
    }
  }
}

TEST(ColumnGutter, TooNarrowImagesFail) {
  for (int w : {1, 3, 5, 7, 9}) {
    SCOPED_TRACE(w);
    EXPECT_THROW(detect_column_split_x(white_page(w, 20)), EngineError);
  }
  EXPECT_THROW(detect_column_split_x(cv::Mat()), EngineError);
  EXPECT_EQ(detect_column_split_x(white_page(4, 20)), 1);  // band of one column
}

TEST(SplitGeometry, EdgesAndRatio) {
  struct Case {
    int width, split_x, overlap, left_x1, right_x0;
    double ratio;
  };
  const Case cases[] = {
      {1000, 500, 35, 535, 465, 0.5},
      {100, 99, 3, 100, 96, 0.99},      // the left edge stops at the image
      {100, 1, 3, 4, 0, 0.01},          // the right edge stops at 0
      {32, 1, 1, 2, 0, 0.0312},         // 0.03125: half to even, down
      {32, 3, 1, 4, 2, 0.0938},         // 0.09375: half to even, up
      {1240, 620, 43, 663, 577, 0.5},
      {3, 1, 0, 1, 1, 0.3333},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width * 10000 + c.split_x);
    const SplitGeometry g = compute_split_geometry(c.width, c.split_x);
    EXPECT_EQ(g.overlap, c.overlap);
    EXPECT_EQ(g.left_crop_x1, c.left_x1);
    EXPECT_EQ(g.right_crop_x0, c.right_x0);
    EXPECT_EQ(g.split_ratio, c.ratio);
  }
}

TEST(SizeLimit, LongerSideIsCappedAt2500) {
  struct Case {
    int w, h, new_w, new_h;
  };
  const Case cases[] = {
      {3000, 2000, 2500, 1666}, {2000, 3000, 1666, 2500}, {2501, 10, 2500, 10},
      {30000, 20, 2500, 10},  // never below 10 pixels
  };
  for (const auto& c : cases) {
    const cv::Mat out = limit_image_size(white_page(c.w, c.h));
    EXPECT_EQ(out.cols, c.new_w);
    EXPECT_EQ(out.rows, c.new_h);
  }
  const RgbImage small = white_page(2500, 1000);
  EXPECT_TRUE(same_image(limit_image_size(small), small));
}

class SplitImageFile : public ::testing::Test {
 protected:
  std::string dir = test::make_temp_dir("split_image");
  std::string write(const std::string& name, const RgbImage& img) {
    const std::string p = path_join(dir, name);
    write_image_file(p, img);
    return p;
  }
};

TEST_F(SplitImageFile, TwoColumnsWriteOverlappingHalves) {
  const RgbImage page = two_block_page();
  const std::string src = write("page.png", page);
  const std::string out = path_join(dir, "out/nested");
  const ImageSplitResult r = split_page_image_file(src, out);
  ASSERT_EQ(r.pages.size(), 2u);
  EXPECT_EQ(r.pages[0], path_join(out, "page_1_left.png"));
  EXPECT_EQ(r.pages[1], path_join(out, "page_1_right.png"));
  EXPECT_EQ(r.split_ratio, 0.5);
  const RgbImage left = decode_image_file(r.pages[0]);
  const RgbImage right = decode_image_file(r.pages[1]);
  EXPECT_TRUE(pixel_equal(left, page(cv::Rect(0, 0, 535, 1400))));
  EXPECT_TRUE(pixel_equal(right, page(cv::Rect(465, 0, 535, 1400))));
}

TEST_F(SplitImageFile, OtherColumnCountsWriteTheWholePage) {
  const RgbImage page = two_block_page();
  const std::string src = write("page.png", page);
  for (long long cols : {1LL, 0LL, 3LL, -2LL}) {
    SCOPED_TRACE(cols);
    const std::string out = path_join(dir, "whole" + std::to_string(cols));
    const ImageSplitResult r = split_page_image_file(src, out, {.source_columns = cols});
    ASSERT_EQ(r.pages, std::vector<std::string>{path_join(out, "page_1.png")});
    EXPECT_EQ(r.split_ratio, 1.0);
    EXPECT_TRUE(pixel_equal(decode_image_file(r.pages[0]), page));
    EXPECT_FALSE(path_exists(path_join(out, "page_1_left.png")));
  }
}

TEST_F(SplitImageFile, LargeImageIsReducedBeforeSplitting) {
  const std::string src = write("big.png", white_page(3000, 2000));
  const ImageSplitResult r = split_page_image_file(src, path_join(dir, "big"));
  const RgbImage left = decode_image_file(r.pages[0]);
  const RgbImage right = decode_image_file(r.pages[1]);
  // 2500 x 1666, gutter 1250, overlap 87.
  EXPECT_EQ(left.rows, 1666);
  EXPECT_EQ(left.cols, 1250 + 87);
  EXPECT_EQ(right.cols, 2500 - (1250 - 87));
  EXPECT_EQ(r.split_ratio, 0.5);
}

TEST_F(SplitImageFile, FailuresLeaveTheOutputDirectoryCreated) {
  const std::string out1 = path_join(dir, "missing_out");
  EXPECT_THROW(split_page_image_file(path_join(dir, "nope.png"), out1), EngineError);
  EXPECT_TRUE(path_exists(out1));

  const std::string junk = path_join(dir, "junk.png");
  write_file_bytes(junk, std::vector<std::uint8_t>{'n', 'o', 't'});
  EXPECT_THROW(split_page_image_file(junk, path_join(dir, "junk_out")), EngineError);

  const std::string narrow = write("narrow.png", white_page(5, 40));
  EXPECT_THROW(split_page_image_file(narrow, path_join(dir, "narrow_out")), EngineError);
  // One column needs no gutter.
  EXPECT_NO_THROW(split_page_image_file(narrow, path_join(dir, "narrow_out"), {.source_columns = 1}));
}

TEST_F(SplitImageFile, ScannedModeStraightensATurnedPage) {
  // A framed page turned by 2 degrees: only the scanned mode levels it.
  RgbImage page = white_page(1000, 1400);
  cv::rectangle(page, cv::Point(100, 100), cv::Point(900, 1300), kBlack, 6);
  for (int y = 200; y < 1200; y += 40) {
    block(page, 150, 470, y, y + 12, kBlack);
    block(page, 530, 850, y, y + 12, kBlack);
  }
  RgbImage turned;
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(500, 700), -2.0, 1.0);
  cv::warpAffine(page, turned, m, page.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, kWhite);
  const std::string src = write("turned.png", turned);

  const auto pub = split_page_image_file(src, path_join(dir, "pub"), {.source_columns = 1});
  const auto scan = split_page_image_file(src, path_join(dir, "scan"), {.source_columns = 1, .engine_mode = "scanned"});
  EXPECT_TRUE(pixel_equal(decode_image_file(pub.pages[0]), turned));
  const RgbImage straight = decode_image_file(scan.pages[0]);
  EXPECT_EQ(straight.size(), turned.size());
  EXPECT_FALSE(pixel_equal(straight, turned));

  // A level page is left as it is in scanned mode.
  const std::string level = write("level.png", page);
  const auto same = split_page_image_file(level, path_join(dir, "level"), {.source_columns = 1, .engine_mode = "scanned"});
  EXPECT_TRUE(pixel_equal(decode_image_file(same.pages[0]), page));
}

}  // namespace
}  // namespace ee
