// Output names of the figure pass: figure files named by position and by an
// MD5 of their content description; question numbers made safe for file names.
#include "figure_generator/exam_document.h"
#include "figure_generator/figure_pass.h"
#include "figure_generator/figure_steps.h"

#include "common/text.h"

#include <mupdf/fitz.h>

#include <string>

namespace ee {

std::string file_name_component(const std::string& q_num) {
  // The number comes from the document: a '/' or '..' in it must never lead
  // outside the figure folder, and Windows refuses these characters in names.
  std::string out = q_num;
  for (char& ch : out) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' ||
        ch == '"' || ch == '<' || ch == '>' || ch == '|')
      ch = '_';
  }
  return out;
}

std::string figure_name_text(std::size_t q_idx, std::size_t i, const std::string& fig_type,
                             const std::string& desc, const Json* box_2d,
                             const std::string& stem_str) {
  // The first 40 code points of the stem; the text is valid UTF-8 (the reader
  // refuses anything else), so lone surrogates cannot occur.
  std::string stem40;
  std::size_t count = 0, pos = 0;
  while (pos < stem_str.size() && count < 40) {
    const std::size_t start = pos;
    decode_utf8_at(stem_str, pos);
    stem40.append(stem_str, start, pos - start);
    ++count;
  }
  std::string text = std::to_string(q_idx) + "_" + std::to_string(i) + "_" + fig_type + "_" + desc +
                     "_" + (box_2d ? text_form(*box_2d) : std::string()) + "_" + stem40;
  return text;
}

std::string md5_hex(const std::string& bytes) {
  fz_md5 state;
  fz_md5_init(&state);
  fz_md5_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  unsigned char digest[16];
  fz_md5_final(&state, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string figure_file_name(std::size_t q_idx, std::size_t i, const std::string& name_text) {
  return "fig_q" + std::to_string(q_idx) + "_" + std::to_string(i) + "_" +
         md5_hex(name_text).substr(0, 6) + ".png";
}

}  // namespace ee
