#include "figure_generator/number_line.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/image_io.h"
#include "common/regex.h"
#include "common/text.h"
#include "figure_generator/exam_document.h"
#include "figure_generator/label_cleaner.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ee {

const std::vector<std::string>& default_number_line_fonts() {
  static const std::vector<std::string> fonts = {
      "C:/Windows/Fonts/malgun.ttf",
      "C:/Windows/Fonts/arial.ttf",
      "C:/Windows/Fonts/gulim.ttf",
      "C:/Windows/Fonts/segoeui.ttf",
      "C:/Windows/Fonts/batang.ttf",
      "/System/Library/Fonts/Supplemental/Arial.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  };
  return fonts;
}

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 120;
constexpr int kCentreX = 210;
constexpr int kAxisY = 70;
constexpr int kRayY = 35;
constexpr int kLabelTop = 82;

const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kHatchGrey(80, 80, 80);

void draw_line(cv::Mat& img, int x0, int y0, int x1, int y1, const cv::Scalar& colour = kBlack,
               int width = 2) {
  cv::line(img, {x0, y0}, {x1, y1}, colour, width, cv::LINE_8);
}

void fill_triangle(cv::Mat& img, cv::Point a, cv::Point b, cv::Point c) {
  const cv::Point pts[3] = {a, b, c};
  cv::fillConvexPoly(img, pts, 3, kBlack, cv::LINE_8);
}

// ---- TrueType text through FreeType ----------------------------------------

struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};

// A face over the font file's bytes (read by this code so that UTF-8 paths
// work everywhere); the bytes must outlive the face.
struct FtFace {
  std::vector<std::uint8_t> bytes;
  FT_Face face = nullptr;
  ~FtFace() {
    if (face) FT_Done_Face(face);
  }
};

std::unique_ptr<FtFace> load_face(FT_Library lib, const std::string& path, int pixel_size) {
  if (!is_regular_file(path)) return nullptr;
  auto f = std::make_unique<FtFace>();
  try {
    f->bytes = read_file_bytes(path, kFontFileLimit);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (f->bytes.empty()) return nullptr;
  if (FT_New_Memory_Face(lib, f->bytes.data(), static_cast<FT_Long>(f->bytes.size()), 0, &f->face) != 0) {
    f->face = nullptr;
    return nullptr;
  }
  if (FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(pixel_size)) != 0) return nullptr;
  return f;
}

// One glyph placed on the line: its bitmap's left edge relative to the layout
// origin, and its index for drawing.
struct PlacedGlyph {
  char32_t cp = 0;
  long pen_26_6 = 0;  // pen position before the glyph, 26.6 fixed point
};

struct Layout {
  std::vector<PlacedGlyph> glyphs;
  bool measured = false;
  int left = 0, right = 0;  // ink extent of the laid-out text, origin at 0
};

Layout lay_out(FT_Face face, const std::vector<char32_t>& cps) {
  Layout out;
  long pen = 0;
  FT_UInt prev = 0;
  bool any_ink = false;
  bool ok = true;
  const bool kerning = FT_HAS_KERNING(face);
  for (char32_t cp : cps) {
    const FT_UInt gi = FT_Get_Char_Index(face, cp);
    if (kerning && prev != 0 && gi != 0) {
      FT_Vector k{};
      if (FT_Get_Kerning(face, prev, gi, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
    }
    out.glyphs.push_back({cp, pen});
    if (FT_Load_Glyph(face, gi, FT_LOAD_RENDER) != 0) {
      ok = false;
      prev = gi;
      continue;
    }
    const FT_GlyphSlot g = face->glyph;
    if (g->bitmap.width > 0 && g->bitmap.rows > 0) {
      const int x0 = static_cast<int>(pen >> 6) + g->bitmap_left;
      const int x1 = x0 + static_cast<int>(g->bitmap.width);
      if (!any_ink) {
        out.left = x0, out.right = x1;
        any_ink = true;
      } else {
        out.left = std::min(out.left, x0);
        out.right = std::max(out.right, x1);
      }
    }
    pen += g->advance.x;
    prev = gi;
  }
  if (!any_ink) {
    out.left = 0;
    out.right = static_cast<int>(pen >> 6);
  }
  out.measured = ok;
  return out;
}

// Blends the glyphs in black onto the canvas, the layout origin (top-left of
// the layout box, on the ascender line) at (ox, oy).
void draw_glyphs(cv::Mat& canvas, FT_Face face, const Layout& layout, int ox, int oy) {
  const int baseline = oy + static_cast<int>((face->size->metrics.ascender + 32) >> 6);
  for (const PlacedGlyph& pg : layout.glyphs) {
    const FT_UInt gi = FT_Get_Char_Index(face, pg.cp);
    if (FT_Load_Glyph(face, gi, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.pixel_mode != FT_PIXEL_MODE_MONO) continue;
    const int gx = ox + static_cast<int>(pg.pen_26_6 >> 6) + g->bitmap_left;
    const int gy = baseline - g->bitmap_top;
    for (int r = 0; r < static_cast<int>(bm.rows); ++r) {
      const int y = gy + r;
      if (y < 0 || y >= canvas.rows) continue;
      const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
      auto* px = canvas.ptr<cv::Vec3b>(y);
      for (int c = 0; c < static_cast<int>(bm.width); ++c) {
        const int x = gx + c;
        if (x < 0 || x >= canvas.cols) continue;
        int a;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
          a = (row[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
        } else {
          a = row[c];
        }
        if (a == 0) continue;
        for (int ch = 0; ch < 3; ++ch) {
          px[x][ch] = static_cast<std::uint8_t>((px[x][ch] * (255 - a) + 127) / 255);
        }
      }
    }
  }
}

// The label in the first TrueType candidate that loads; false when none does.
bool draw_truetype_label(cv::Mat& canvas, const std::string& t, int pixel_size,
                         const std::vector<std::string>& fonts) {
  FtLibrary ft;
  if (!ft.lib) return false;
  for (const std::string& path : fonts) {
    auto face = load_face(ft.lib, path, pixel_size);
    if (!face) continue;
    const std::vector<char32_t> cps = utf8_to_code_points(t);
    const Layout layout = lay_out(face->face, cps);
    const int tw = layout.measured ? layout.right - layout.left : 9 * static_cast<int>(cps.size());
    draw_glyphs(canvas, face->face, layout, kCentreX - tw / 2, kLabelTop);
    return true;
  }
  return false;
}

// The drawing library's own font at its own size, the last resort.
void draw_builtin_label(cv::Mat& canvas, const std::string& t) {
  try {
    const int face = cv::FONT_HERSHEY_SIMPLEX;
    const double scale = 0.5;
    const int thickness = 1;
    int baseline = 0;
    int tw;
    int th;
    try {
      const cv::Size sz = cv::getTextSize(t, face, scale, thickness, &baseline);
      tw = sz.width;
      th = sz.height;
    } catch (const cv::Exception&) {
      tw = 9 * static_cast<int>(utf8_length(t));
      th = 11;
    }
    // putText places the baseline; the layout origin is the top-left.
    cv::putText(canvas, t, {kCentreX - tw / 2, kLabelTop + th}, face, scale, kBlack, thickness,
                cv::LINE_AA);
  } catch (const cv::Exception&) {
    // No font at all: the drawing goes without its label.
  }
}

bool marker_is_open(const std::string& marker) {
  const std::string m = to_lower_full(marker);
  return contains(m, "open") || contains(m, "hollow") || contains(m, "white") || contains(m, "빈");
}

}  // namespace

std::string number_line_label(const Json& tick_value) {
  std::string t = tick_value.is_null() ? "0" : strip_ws(text_form(tick_value));
  t = clean_figure_label(t);
  if (t.empty()) t = "0";
  static const Regex frac(R"re(([+-]?)\\frac\{([^}]+)\}\{([^}]+)\})re");
  static const Regex over(R"re(\{([^}]+)\}\s*over\s*\{([^}]+)\})re");
  t = frac.replace_all(t, "$1$2/$3");
  t = over.replace_all(t, "$1/$2");
  t.erase(std::remove(t.begin(), t.end(), '$'), t.end());
  t = strip_ws(t);
  if (t.empty()) t = "0";
  return t;
}

bool render_number_line(const std::string& out_path, const Json& tick_value, const std::string& marker,
                        const std::string& direction, const NumberLineOptions& opts) {
  cv::Mat canvas(kHeight, kWidth, CV_8UC3, kWhite);

  // Axis with an arrow head at each end, and the centre tick.
  draw_line(canvas, 20, kAxisY, 400, kAxisY);
  draw_line(canvas, 32, 64, 20, kAxisY);
  draw_line(canvas, 32, 76, 20, kAxisY);
  draw_line(canvas, 388, 64, 400, kAxisY);
  draw_line(canvas, 388, 76, 400, kAxisY);
  draw_line(canvas, kCentreX, 62, kCentreX, 78);

  // Label under the tick; short labels are drawn larger.
  const std::string t = number_line_label(tick_value);
  const int pixel_size = utf8_length(t) > 4 ? 15 : 18;
  if (!draw_truetype_label(canvas, t, pixel_size, opts.font_files)) draw_builtin_label(canvas, t);

  // Stem, ray with its arrow head, and the hatching of the solution region.
  draw_line(canvas, kCentreX, kAxisY, kCentreX, kRayY);
  if (to_lower_full(direction) == "right") {
    draw_line(canvas, kCentreX, kRayY, 385, kRayY);
    fill_triangle(canvas, {375, 29}, {385, 35}, {375, 41});
    for (int h = 222; h < 380; h += 12) draw_line(canvas, h, kRayY, h - 12, kAxisY, kHatchGrey, 1);
  } else {
    draw_line(canvas, kCentreX, kRayY, 35, kRayY);
    fill_triangle(canvas, {45, 29}, {35, 35}, {45, 41});
    for (int h = 50; h < 210; h += 12) draw_line(canvas, h, kRayY, h + 12, kAxisY, kHatchGrey, 1);
  }

  // Marker: the circle inscribed in (204, 29)..(216, 41). An open one is white
  // inside a 2 px black ring; a filled one is black throughout.
  const cv::Point centre(kCentreX, kRayY);
  cv::circle(canvas, centre, 6, kBlack, cv::FILLED, cv::LINE_8);
  if (marker_is_open(marker)) cv::circle(canvas, centre, 4, kWhite, cv::FILLED, cv::LINE_8);

  write_image_file(out_path, canvas, EncodeOptions{.dpi = 300, .smallest = true}, true);
  return true;
}

}  // namespace ee
