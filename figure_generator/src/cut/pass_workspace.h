#pragma once
// What a thread that cuts items of the figure pass keeps while the pass runs:
// the PDFs it has open, so the items it cuts from one PDF share one open
// document instead of opening it each, and the last PDF page it rendered
// whole as a trace's source. (The page images they share are kept decoded by
// the page-image cut itself, one per thread.)
#include "common/image.h"
#include "pdf_splitter/pdf_page.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ee {

// Opens this thread's workspace for a pass run on `threads` threads, which
// share the MuPDF cache one document would have. It lasts as long as what is
// returned, which must be dropped on this thread.
std::shared_ptr<void> open_pass_workspace(int threads);

// A PDF for one cut: the copy this thread's workspace keeps open, or, outside
// a pass, one opened for this handle alone and closed with it.
class PassDocument {
 public:
  explicit PassDocument(const std::string& path);
  ~PassDocument();
  PassDocument(const PassDocument&) = delete;
  PassDocument& operator=(const PassDocument&) = delete;
  PdfDocument& get() { return *doc_; }

 private:
  std::optional<PdfDocument> own_;
  PdfDocument* doc_ = nullptr;
  int* in_use_ = nullptr;  // the workspace's count of handles on doc_
};

// The renderings of the pass's threads together are held to two thirds of
// the memory MuPDF may take, each counted at what drawing a page with
// transparency groups takes at worst, so a rendering that would succeed alone
// is not refused for the ones beside it (a larger one waits to run alone).
// Holds the gate for the rendering of `width_px` x `height_px` pixels.
class PassRender {
 public:
  PassRender(double width_px, double height_px);
  ~PassRender();
  PassRender(const PassRender&) = delete;
  PassRender& operator=(const PassRender&) = delete;

 private:
  double bytes_;
};

// A PDF page rendered whole for the trace, with its PNG.
struct RenderedPage {
  std::string path;
  int page = -1;
  RgbImage pixels;
  std::vector<std::uint8_t> png;
};
// This thread's last such page in the pass, or null outside a pass.
RenderedPage* pass_rendered_page();

}  // namespace ee
