// Links the OpenCV the engine uses from the archives: a warp (its tables are
// built at start), a least-squares solve (LAPACK), contours, a parallel loop
// (TBB) and a Mat written to memory as text (zlib in the same object).
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

int main(int argc, char**) {
  cv::Mat page(32, 32, CV_8UC1, cv::Scalar(argc * 40)), turned;
  cv::warpAffine(page, turned, cv::getRotationMatrix2D(cv::Point2f(16, 16), 3, 1), page.size());
  cv::Mat x;
  cv::solve(cv::Mat::eye(3, 3, CV_64F), cv::Mat::ones(3, 1, CV_64F), x, cv::DECOMP_SVD);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(turned > 20, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  cv::parallel_for_(cv::Range(0, 4), [&](const cv::Range&) {});
  cv::FileStorage text(".json", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
  text << "x" << x;
  return static_cast<int>(contours.size() + text.releaseAndGetString().size()) > 0 ? 0 : 1;
}
