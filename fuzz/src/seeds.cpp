/*
 * Builds the starting inputs for the fuzz targets: a small PDF, a set of image files and two JSON
 * texts. The image seeds come from one drawn picture, which goes either through the project's
 * encoders or through byte-level writers here for palette TIFF, GIF, BMP and extended WebP. The
 * palette writers first turn the picture into indices with a shared 16-colour table, while the PDF
 * is assembled from numbered object strings so that its offsets and lengths come out right. There
 * is no shared mutable state: a call builds its result afresh and returns it by value.
 */
#include "fuzz/seeds.h"

#include "common/image_io.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace ee::fuzz {
namespace {

// Wraps data as a PDF stream object. Length counts the data bytes alone, so the line break before
// endstream is left out of it. dict_extra is pasted straight in front of /Length, so it must be
// empty or end in a space.
std::string stream_object(const std::string& dict_extra, const std::string& data) {
  return "<< " + dict_extra + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Joins the object bodies into a complete PDF, noting the byte offset of each one as it is
// appended. Element i becomes object i + 1, so references inside the bodies must count from 1, and
// the first element must be the catalog because the trailer names 1 0 R as the root.
std::string build_pdf(const std::vector<std::string>& objects) {
  // The second line is a comment of bytes above 127, the customary sign that the file holds binary
  // data. The two lines take 15 bytes, so object 1 starts at offset 15.
  std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // Taken before the table is appended, because startxref must point at the word xref itself. The
  // table has one entry more than there are objects: entry 0 is the head of the free list.
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    // A cross-reference entry is exactly 20 bytes, including the space before the newline, since
    // readers find an entry by multiplying its number by 20. Offset 15 is written as 0000000015.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Draws a white 64 x 48 picture with a filled box, an outlined box and a thin line. Channels are
// in R, G, B order, as the later conversions assume. The default line type does not blend edges,
// so exactly four colours occur, and they are the first four entries of seed_palette.
cv::Mat seed_picture() {
  cv::Mat img(48, 64, CV_8UC3, cv::Scalar::all(255));
  cv::rectangle(img, cv::Rect(6, 6, 20, 30), cv::Scalar(20, 20, 20), cv::FILLED);
  cv::rectangle(img, cv::Rect(36, 10, 22, 26), cv::Scalar(40, 90, 200), 2);
  cv::line(img, cv::Point(4, 42), cv::Point(60, 40), cv::Scalar(0, 0, 0), 1);
  return img;
}

using Colour = std::array<std::uint8_t, 3>;

// The picture's own colours and a grey ramp: the palette of the palette formats.
std::vector<Colour> seed_palette() {
  std::vector<Colour> p = {{255, 255, 255}, {20, 20, 20}, {40, 90, 200}, {0, 0, 0}};
  for (int i = 0; p.size() < 16; ++i) {
    // Twelve greys follow the four fixed colours, so i runs from 0 to 11 and the values from 30 to
    // 228, which fit a byte. The table must have 16 entries: both palette writers declare that
    // size and use 4-bit indices.
    const auto v = static_cast<std::uint8_t>(30 + 18 * i);
    p.push_back({v, v, v});
  }
  return p;
}

// The picture as indices of its nearest palette colours, row by row.
Bytes palette_indices(const cv::Mat& img, const std::vector<Colour>& palette) {
  Bytes out;
  for (int y = 0; y < img.rows; ++y) {
    for (int x = 0; x < img.cols; ++x) {
      const cv::Vec3b px = img.at<cv::Vec3b>(y, x);
      // Distance is the sum of the absolute channel differences, at most 765, so the starting
      // value is always beaten. The strict comparison keeps the lowest index on a tie.
      std::size_t best = 0;
      int best_d = 1 << 30;
      for (std::size_t i = 0; i < palette.size(); ++i) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(int{px[c]} - int{palette[i][static_cast<std::size_t>(c)]});
        if (d < best_d) best = i, best_d = d;
      }
      out.push_back(static_cast<std::uint8_t>(best));
    }
  }
  return out;
}

void push_le16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, which together with push_le16 gives the four bytes in little-endian
// order.
void push_le32(Bytes& b, std::uint32_t v) {
  push_le16(b, v & 0xFFFFu);
  push_le16(b, v >> 16);
}

// Uncompressed little-endian TIFF, 4-bit palette, one strip.
Bytes palette_tiff(const cv::Mat& img) {
  const auto palette = seed_palette();
  const Bytes idx = palette_indices(img, palette);
  // Two pixels share a byte and a row starts on a fresh byte, so an odd width rounds up: 64 pixels
  // take 32 bytes, and 63 would take 32 as well.
  const std::uint32_t row = static_cast<std::uint32_t>(img.cols + 1) / 2;
  const std::uint32_t data_size = row * static_cast<std::uint32_t>(img.rows);
  constexpr std::uint32_t kEntries = 10;
  // The layout is fixed before anything is written: 8 header bytes, a 2-byte count, ten 12-byte
  // entries and the 4-byte link put the colour map at 134, and its 96 bytes put the pixels at 230.
  // kEntries must match the number of entry calls below, or both offsets go wrong.
  const std::uint32_t colormap_at = 8 + 2 + 12 * kEntries + 4, data_at = colormap_at + 3 * 16 * 2;
  Bytes b = {'I', 'I', 42, 0};
  push_le32(b, 8);
  push_le16(b, kEntries);
  auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
    push_le16(b, tag);
    push_le16(b, type);
    push_le32(b, count);
    push_le32(b, value);  // a short sits in the low half, as little-endian files store it
  };
  // TIFF wants directory entries in ascending tag order, so a new tag has to go in its numeric
  // place.
  entry(256, 3, 1, static_cast<std::uint32_t>(img.cols));
  entry(257, 3, 1, static_cast<std::uint32_t>(img.rows));
  entry(258, 3, 1, 4);                   // bits per sample
  entry(259, 3, 1, 1);                   // no compression
  entry(262, 3, 1, 3);                   // palette
  entry(273, 4, 1, data_at);             // strip offset
  entry(277, 3, 1, 1);                   // samples per pixel
  entry(278, 3, 1, static_cast<std::uint32_t>(img.rows));
  entry(279, 4, 1, data_size);           // strip byte count
  entry(320, 3, 3 * 16, colormap_at);    // colour map: reds, greens, blues
  push_le32(b, 0);                       // no next directory
  // The map holds all reds, then all greens, then all blues, as 16-bit values. Multiplying by 257
  // stretches a byte over the full range: 255 becomes 65535.
  for (int c = 0; c < 3; ++c)
    for (const Colour& col : palette) push_le16(b, col[static_cast<std::size_t>(c)] * 257u);
  for (int y = 0; y < img.rows; ++y) {
    for (std::uint32_t k = 0; k < row; ++k) {
      const std::size_t x = 2 * k, at = static_cast<std::size_t>(y * img.cols) + x;
      // The left pixel goes in the high four bits, so indices 3 and 0 give 0x30. With an odd width
      // the last byte of a row has no second pixel and gets 0 there.
      const std::uint8_t hi = idx[at], lo = x + 1 < static_cast<std::size_t>(img.cols) ? idx[at + 1] : 0;
      b.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
  }
  return b;
}

// GIF89a with a 16-colour global table and a graphic control extension that
// makes `transparent` clear. 5-bit LZW codes: a clear code before every eight
// literals keeps the code table from growing a wider code.
Bytes gif_with_transparency(const cv::Mat& img, int transparent) {
  const auto palette = seed_palette();
  const Bytes idx = palette_indices(img, palette);
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  push_le16(b, static_cast<std::uint32_t>(img.cols));
  push_le16(b, static_cast<std::uint32_t>(img.rows));
  b.insert(b.end(), {0xB3, 0, 0});  // global table of 16 entries
  for (const Colour& c : palette) b.insert(b.end(), c.begin(), c.end());
  b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<std::uint8_t>(transparent), 0});
  b.push_back(0x2C);
  push_le16(b, 0);
  push_le16(b, 0);
  push_le16(b, static_cast<std::uint32_t>(img.cols));
  push_le16(b, static_cast<std::uint32_t>(img.rows));
  b.push_back(0);
  b.push_back(4);  // minimum code size
  // The codes are packed into one run first, because the sub-blocks that carry them are cut by
  // byte count and not at code boundaries.
  Bytes data;
  std::uint32_t acc = 0;
  int bits = 0;
  auto emit = [&](std::uint32_t code) {
    // Codes fill bytes from the lowest bit up. At most 7 bits wait between calls, so a call
    // completes at most one byte. The first two codes, 16 and 0, make 10 bits: byte 0x10 goes out
    // and 2 bits stay behind.
    acc |= code << bits;
    for (bits += 5; bits >= 8; bits -= 8, acc >>= 8) data.push_back(static_cast<std::uint8_t>(acc));
  };
  for (std::size_t i = 0; i < idx.size(); ++i) {
    // With a minimum code size of 4, code 16 clears the table and 17 ends the data. Eight literals
    // after a clear add at most seven entries, 18 to 24, well short of the 32 at which codes would
    // need 6 bits.
    if (i % 8 == 0) emit(16);
    emit(idx[i]);
  }
  emit(17);
  // The end code may leave a partly filled byte, which must be written too; its unused high bits
  // are zero.
  if (bits > 0) data.push_back(static_cast<std::uint8_t>(acc));
  // A sub-block's length is a single byte, so it carries at most 255 bytes. The 3072 pixels give
  // 3457 codes, or 2161 bytes: eight full blocks and one of 121.
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    b.push_back(static_cast<std::uint8_t>(n));
    b.insert(b.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
  }
  // A zero-length sub-block ends the image data, and 0x3B ends the file.
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

// A VP8X chunk (canvas size, no features) in front of a simple WebP's image chunk.
Bytes extended_webp(const Bytes& simple, int w, int h) {
  // Keeps the 12 bytes of RIFF tag, size and WEBP tag; simple must be at least that long. Its size
  // field is stale until it is rewritten at the end.
  Bytes b(simple.begin(), simple.begin() + 12);
  static constexpr std::uint8_t vp8x[] = {'V', 'P', '8', 'X', 10, 0, 0, 0, 0, 0, 0, 0};
  for (std::uint8_t v : vp8x) b.push_back(v);
  // The canvas sides are stored less one, as 24-bit little-endian numbers, so 64 x 48 is written
  // as 63 and 47. These six bytes complete the 10-byte payload begun by the four zeros above.
  for (int v : {w - 1, h - 1})
    for (int k = 0; k < 3; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  b.insert(b.end(), simple.begin() + 12, simple.end());
  // The RIFF size leaves out its own tag and size field, 8 bytes in all, and has to count the 18
  // bytes of the added chunk.
  const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
  for (int k = 0; k < 4; ++k) b[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(riff >> (8 * k));
  return b;
}

Bytes text_bytes(const std::string& header, const Bytes& body = {}) {
  Bytes b(header.begin(), header.end());
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

}  // namespace

Bytes seed_pdf() {
  // Page 1: a figure of boxes and lines, a long rule, a column divider drawn
  // as a filled and stroked hairline, text, an image and a form.
  const std::string page1 =
      "q 0.2 0.3 0.8 rg 50 600 100 60 re f 60 610 m 140 650 l S 50 590 m 150 590 l 150 680 l h B Q\n"
      "50 500 m 550 500 l S\n"
      "0.5 w 297 40 0.9 760 re B\n"
      "BT /F1 10 Tf 60 700 Td (1. Which figure) Tj 0 -12 Td (shows x, y\\(t\\)?) Tj ET\n"
      "BT /F2 9 Tf 320 700 Td (f\\(x\\)=2x) Tj ET\n"
      "q 40 0 0 30 320 600 cm /Im1 Do Q\n"
      "q 1 0 0 1 320 400 cm /Fm1 Do Q\n";
  const std::string page2 = "0 0 1 RG 2 w 100 100 m 200 200 l 300 100 l s BT /F1 12 Tf 72 720 Td (Page 2) Tj ET\n";
  const std::string form = "0 g 0 0 80 60 re f 1 g 10 10 60 40 re f";
  std::string image;  // 4 x 3 RGB
  // Red steps through 0, 40, 80 and 120 along a row, and green falls by 20 a pixel from 255 to 35,
  // so no two pixels are alike. The result is 36 raw bytes, matching the width, height and depth
  // declared for the image object.
  for (int i = 0; i < 12; ++i) image += {char(40 * (i % 4)), char(255 - 20 * i), char(100)};
  // Position decides the object number, so the references in these strings depend on the order:
  // the fifth element is the 5 0 R that both pages use for resources. Add new objects at the end,
  // or renumber the references. The second page overrides the inherited MediaBox and is rotated.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R /Resources 5 0 R /Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Rotate 90 /Resources 5 0 R /Contents 7 0 R >>",
      "<< /Font << /F1 8 0 R /F2 9 0 R >> /XObject << /Im1 10 0 R /Fm1 11 0 R >> >>",
      stream_object("", page1),
      stream_object("", page2),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique >>",
      stream_object("/Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 ",
                    image),
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 80 60] ", form),
  };
  return to_bytes(build_pdf(objects));
}

Bytes seed_png() { return encode_png(seed_picture()); }

Bytes seed_jpeg() { return encode_image(seed_picture(), ".jpg"); }

Bytes seed_bmp() {
  // 24-bit bottom-up BMP, rows padded to four bytes.
  const cv::Mat img = seed_picture();
  // 64 pixels take 192 bytes, already a multiple of four; 63 would take 189 and be padded to 192.
  const int row = (img.cols * 3 + 3) / 4 * 4;
  const std::uint32_t data_size = static_cast<std::uint32_t>(row * img.rows);
  // The two headers take 54 bytes. Starting from zeros covers the row padding and the header
  // fields not set below, including the compression field, where 0 means uncompressed.
  Bytes b(54 + data_size, 0);
  auto le32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le32(2, static_cast<std::uint32_t>(b.size()));
  le32(10, 54);
  le32(14, 40);
  le32(18, static_cast<std::uint32_t>(img.cols));
  le32(22, static_cast<std::uint32_t>(img.rows));
  b[26] = 1;
  b[28] = 24;
  le32(34, data_size);
  for (int y = 0; y < img.rows; ++y) {
    // A positive height in the header means the bottom row comes first, so file row 0 is taken
    // from the picture's last row.
    const cv::Vec3b* p = img.ptr<cv::Vec3b>(img.rows - 1 - y);
    for (int x = 0; x < img.cols; ++x)
      for (int c = 0; c < 3; ++c) b[54 + static_cast<std::size_t>(y * row + x * 3 + c)] = p[x][2 - c];  // BGR
  }
  return b;
}

std::vector<ImageSeed> image_seeds() {
  const cv::Mat img = seed_picture();
  cv::Mat grey, bilevel, rgba, small;
  cv::cvtColor(img, grey, cv::COLOR_RGB2GRAY);
  // Grey values above 128 become 255 and the rest 0, so the white ground stays white and both
  // boxes and the line turn black.
  cv::threshold(grey, bilevel, 128, 255, cv::THRESH_BINARY);
  cv::cvtColor(img, rgba, cv::COLOR_RGB2RGBA);
  // The lowest alpha is 255 - 3 * 63 = 66, so the value does not wrap at this width; past 86
  // columns it would.
  for (int y = 0; y < rgba.rows; ++y)  // alpha fading across the picture
    for (int x = 0; x < rgba.cols; ++x) rgba.at<cv::Vec4b>(y, x)[3] = static_cast<std::uint8_t>(255 - 3 * x);
  cv::resize(img, small, cv::Size(16, 12), 0, 0, cv::INTER_AREA);

  Bytes grey16;  // big-endian samples, as PGM stores them
  for (int y = 0; y < grey.rows; ++y)
    for (int x = 0; x < grey.cols; ++x) {
      // The factor 257 repeats the byte in both halves of the sample: grey 20 becomes 5140, or
      // 0x1414.
      const unsigned v = grey.at<std::uint8_t>(y, x) * 257u;
      grey16.push_back(static_cast<std::uint8_t>(v >> 8));
      grey16.push_back(static_cast<std::uint8_t>(v));
    }
  // The header size must agree with the 16 x 12 reduction above. The comment line inside the
  // header gives the reader one more piece of syntax to skip.
  std::string plain = "P3\n# a plain PPM\n16 12\n255\n";
  for (int y = 0; y < small.rows; ++y) {
    for (int x = 0; x < small.cols; ++x)
      for (int c = 0; c < 3; ++c) plain += std::to_string(small.at<cv::Vec3b>(y, x)[c]) + (c < 2 ? " " : "  ");
    plain += "\n";
  }
  // Encoded once and used twice below, as it is and as the source of the extended file.
  const Bytes webp = encode_image(img, ".webp");
  return {
      {"seed.png", SeedKind::kPng, seed_png()},
      {"seed.jpg", SeedKind::kJpeg, seed_jpeg()},
      {"seed.bmp", SeedKind::kBmp, seed_bmp()},
      {"seed.tif", SeedKind::kTiff, encode_image(img, ".tif")},
      {"seed_palette.tif", SeedKind::kTiff, palette_tiff(img)},
      {"seed.webp", SeedKind::kWebp, webp},
      {"seed_lossy.webp", SeedKind::kWebp, encode_image(img, ".webp", {.smallest = true})},
      {"seed_extended.webp", SeedKind::kWebp, extended_webp(webp, img.cols, img.rows)},
      {"seed.gif", SeedKind::kGif, gif_with_transparency(img, 0)},
      {"seed.ppm", SeedKind::kPnm, encode_image(img, ".ppm")},
      {"seed_16bit.pgm", SeedKind::kPnm, text_bytes("P5\n" + std::to_string(grey.cols) + " " + std::to_string(grey.rows) + "\n65535\n", grey16)},
      {"seed.pbm", SeedKind::kPnm, encode_image(bilevel, ".pbm")},
      {"seed.pam", SeedKind::kPnm, encode_image(rgba, ".pam")},
      {"seed_plain.ppm", SeedKind::kPnm, text_bytes(plain)},
  };
}

// Two records for the halves of one split page. The column ranges overlap, 276.8 to 318.2, around
// the middle at 297.5. The left record has boxes and font words, while the right one has an empty
// box list and an empty style object, so both filled and empty forms are present.
std::string seed_vector_meta() {
  return R"({
  "out/page_1_left.png": {
    "pdf_type": "digital_vector",
    "page_idx": 0,
    "page_w_pt": 595.0,
    "page_h_pt": 842.0,
    "vector_bboxes_pt": [
      [
        50.0,
        162.0,
        150.0,
        277.0
      ],
      [
        320.5,
        242.0,
        400.0,
        332.0
      ]
    ],
    "pdf_path": "exam.pdf",
    "column_x0_pt": 0.0,
    "column_x1_pt": 318.2,
    "split_ratio": 0.5,
    "is_column_split": true,
    "font_styles": {
      "italic_words": [
        "f",
        "x"
      ],
      "upright_words": [
        "Which",
        "figure"
      ]
    }
  },
  "out/page_1_right.png": {
    "pdf_type": "scanned",
    "page_idx": 0,
    "page_w_pt": 595.0,
    "page_h_pt": 842.0,
    "vector_bboxes_pt": [],
    "pdf_path": "exam.pdf",
    "column_x0_pt": 276.8,
    "column_x1_pt": 595.0,
    "split_ratio": 0.5,
    "is_column_split": true,
    "font_styles": {}
  }
})";
}

// fuzz_exam_document requires a parsed document to equal itself after a rewrite, so this text
// carries values that are easy to lose: a 23-digit integer too big for 64 bits, a negative zero,
// an exponent, text outside ASCII, and numbers given both as integers and as strings. Nested extra
// keys and empty lists are here for the same purpose.
std::string seed_exam_document() {
  return R"({
  "subject": "science",
  "pdf_path": "exam.pdf",
  "questions": [
    {
      "number": 1,
      "stem": "그림은 물체의 운동을 나타낸 것이다.",
      "stem_parts": ["그림은", "[FIGURE_1]"],
      "page_image_path": "out/page_1_left.png",
      "_sourcePage": 0,
      "_vector_crop": {
        "pdf_path": "exam.pdf",
        "page_idx": 0,
        "column_x0_pt": 0.0,
        "column_x1_pt": 318.2,
        "page_num": 1,
        "is_unified_table_figure": false
      },
      "figures": [
        {"box_2d": [120, 80, 330.5, 460], "type": "graph", "description": "v-t 그래프"}
      ],
      "tables": [{"box_2d": [400, 50, 520, 900]}],
      "options": [
        {"number": "①", "text": "-3 ≤ x < 2", "box_2d": [600, 50, 640, 300]},
        {"number": 2, "text": 12345678901234567890123, "value": -0.0}
      ]
    },
    {"number": "2", "figures": [], "extra": {"kept": [true, false, null, 1e-05]}}
  ]
})";
}

}  // namespace ee::fuzz
