#pragma once
// Writes small PDFs for tests with MuPDF's own writing API.
//
// Content helpers take top-left page coordinates (y downwards, as the page
// model reports them) and emit PDF operators in PDF user space.
#include <array>
#include <string>
#include <vector>

namespace ee::test {

// Builds one content stream. Fonts available to text(): /F1 Helvetica,
// /F2 Helvetica-Oblique (a Latin italic), /F3 Helvetica under a font name
// that is not UTF-8 (legacy Korean code page bytes), /K1 a Korean CJK font.
class Content {
 public:
  explicit Content(double page_h = 842.0) : h_(page_h) {}
  // Stroked segment.
  Content& line(double x0, double y0, double x1, double y1, double width = 1.0);
  Content& rect_fill(double x0, double y0, double x1, double y1,
                     std::array<double, 3> rgb = {0, 0, 0});
  Content& rect_stroke(double x0, double y0, double x1, double y1, double width = 1.0);
  // Fill then stroke of the same path ("B").
  Content& rect_fill_stroke(double x0, double y0, double x1, double y1,
                            std::array<double, 3> rgb = {0, 0, 0});
  // UTF-8 Latin text written in WinAnsi (Latin-1 and the usual quotes,
  // dashes, bullet and euro; other characters become '?') with its baseline
  // at y; font "F1", "F2" or "F3".
  Content& text(double x, double baseline_y, const std::string& s, double size = 10.0,
                const std::string& font = "F1");
  // UTF-8 text in the Korean font (Hangul, digits, Latin, circled numbers,
  // symbols), each character advancing by its width in the font.
  Content& korean(double x, double baseline_y, const std::string& utf8, double size = 10.0);
  // Draws the page's image resource /Im1 into the rectangle.
  Content& image(double x0, double y0, double x1, double y1);
  Content& raw(const std::string& ops);
  const std::string& str() const { return s_; }

 private:
  double h_;
  std::string s_;
};

class PdfFixture {
 public:
  PdfFixture();
  ~PdfFixture();
  PdfFixture(const PdfFixture&) = delete;
  PdfFixture& operator=(const PdfFixture&) = delete;

  // Adds a page w x h points with the content stream; fonts F1, F2, F3, K1, the
  // image Im1 (a small grey raster) and the graphics state GS1 (fill and
  // stroke alpha 0.5) are in its resources.
  // `rotate` (0, 90, 180, 270) is the page's /Rotate attribute; content
  // coordinates are then those of the unrotated page.
  PdfFixture& add_page(const std::string& content, double w = 595.0, double h = 842.0,
                       int rotate = 0);
  PdfFixture& add_page(const Content& c, double w = 595.0, double h = 842.0, int rotate = 0) {
    return add_page(c.str(), w, h, rotate);
  }
  // Adds a square annotation (filled with `rgb`, with its own appearance
  // stream) to the last page; top-left page coordinates.
  PdfFixture& add_square_annotation(double x0, double y0, double x1, double y1,
                                    std::array<double, 3> rgb = {0, 0, 0});
  // Saves to `path` (UTF-8) and returns it.
  std::string save(const std::string& path);

 private:
  struct Impl;
  Impl* impl_;
};

// A fresh empty directory under the system temp folder, unique per call.
std::string make_temp_dir(const std::string& tag = "t");

// Sets an environment variable of this process (and of the engine runs it
// starts); a null value removes it.
void set_env(const char* name, const char* value);

// Path of the built executable (from the EXAM_ENGINE_BIN environment or the
// build-time default).
std::string engine_binary();

// The program that runs the engine when it is the Windows executable
// (EXAM_ENGINE_WINE names wine); empty when the engine runs by itself.
std::string engine_wine();

// Output of the Windows executable in the form the Linux one writes it:
// CR LF line ends become LF, a path separator written in a JSON string
// (a doubled backslash) becomes '/', and wine's drive Z: (the Linux root)
// goes. A line that ends in LF alone is a
// Windows fault, described in *fault when given.
std::string windows_output_as_posix(const std::string& out, std::string* fault = nullptr);

// A text file the engine wrote (a document, vector_meta.json), in the
// Linux form (windows_output_as_posix) when the engine is the Windows one.
std::string read_engine_text(const std::string& path);

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  bool timed_out = false;  // killed after the time limit
};
// Runs the engine with arguments (no shell involved) and captures both streams;
// under wine (engine_wine()), both streams as windows_output_as_posix gives
// them, a line of standard output that does not end in CR LF failing the
// calling test.
// With a positive timeout_s the run is killed once that many seconds have
// passed (timed_out is then set). A run whose standard error holds a
// sanitizer report fails the calling test.
RunResult run_engine(const std::vector<std::string>& args, double timeout_s = 0);
// The same for any program (a bare name is looked up on PATH), without the
// sanitizer check.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      double timeout_s = 0);

// True when `err` holds an AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer report.
bool has_sanitizer_report(const std::string& err);

}  // namespace ee::test
