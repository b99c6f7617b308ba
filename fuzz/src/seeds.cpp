#include "fuzz/seeds.h"

#include "common/image_io.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace ee::fuzz {
namespace {

std::string stream_object(const std::string& dict_extra, const std::string& data) {
  return "<< " + dict_extra + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string build_pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

cv::Mat seed_picture() {
  cv::Mat img(48, 64, CV_8UC3, cv::Scalar::all(255));
  cv::rectangle(img, cv::Rect(6, 6, 20, 30), cv::Scalar(20, 20, 20), cv::FILLED);
  cv::rectangle(img, cv::Rect(36, 10, 22, 26), cv::Scalar(40, 90, 200), 2);
  cv::line(img, cv::Point(4, 42), cv::Point(60, 40), cv::Scalar(0, 0, 0), 1);
  return img;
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
  for (int i = 0; i < 12; ++i) image += {char(40 * (i % 4)), char(255 - 20 * i), char(100)};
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
  const int row = (img.cols * 3 + 3) / 4 * 4;
  const std::uint32_t data_size = static_cast<std::uint32_t>(row * img.rows);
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
    const cv::Vec3b* p = img.ptr<cv::Vec3b>(img.rows - 1 - y);
    for (int x = 0; x < img.cols; ++x)
      for (int c = 0; c < 3; ++c) b[54 + static_cast<std::size_t>(y * row + x * 3 + c)] = p[x][2 - c];  // BGR
  }
  return b;
}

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
