/*
 * Builds PDF files as plain strings, with no PDF library involved. The bomb's samples are made by
 * deflated_zeros, deflated again by zlib_compress and placed in an image object; raw_pdf then
 * joins the objects and works out the byte offsets. Objects refer to each other by number, and a
 * number is the object's place in the list, so inserting one means renumbering the references.
 * Nothing is kept between calls.
 */
#include "hostile_pdf.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace ee::test {

std::string raw_pdf(const std::vector<std::string>& objects, int root) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's number. The first is 9,
    // the length of the header line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Entry 0 is the head of the free list, hence one more entry than there are objects.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[32];
    // A table entry must be exactly 20 bytes, and the space before the newline is part of that.
    // Offset 9 gives "0000000009 00000 n " and the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " + std::to_string(root) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

namespace {

// The zlib stream of `count` zero bytes, made without passing them all
// through the compressor: after a full flush every further megabyte of zeros
// deflates to the same bytes, so once two agree they are repeated. The Adler-32 of n zeros
// is (n mod 65521) << 16 | 1.
std::string deflated_zeros(unsigned long long count) {
  z_stream z{};
  // Negative window bits give raw deflate data. The header and checksum are added by hand below,
  // since zlib's own checksum would cover only the bytes really passed in.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  const std::string chunk(1 << 20, '\0');
  // Feeds one input and collects output until a call leaves room in the buffer, the sign that
  // nothing is pending.
  auto run = [&](const std::string& in, int flush) {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buf[1 << 16];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  };
  const unsigned long long chunks = count / chunk.size();
  std::string body = "\x78\xda", previous;
  for (unsigned long long done = 0; done < chunks;) {
    // A full flush ends on a byte boundary and forgets earlier data, which is what allows a piece
    // to be repeated.
    const std::string piece = run(chunk, Z_FULL_FLUSH);
    body += piece;
    ++done;
    if (piece == previous) {
      for (; done < chunks; ++done) body += piece;
      break;
    }
    previous = piece;
  }
  // The remainder also carries the final block. For 10100 x 10100 there are 97 whole chunks and
  // 298128 zeros left.
  body += run(std::string(count - chunks * chunk.size(), '\0'), Z_FINISH);
  deflateEnd(&z);
  const unsigned long adler = ((count % 65521ULL) << 16) | 1UL;
  // zlib stores the checksum with its high byte first.
  for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>((adler >> shift) & 0xff);
  return body;
}

std::string zlib_compress(const std::string& in) {
  // len enters as the room available and comes back as the size used, so the string is cut to it.
  uLongf len = compressBound(static_cast<uLong>(in.size()));
  std::string out(len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.data()),
                static_cast<uLong>(in.size()), 9) != Z_OK)
    throw std::runtime_error("compress2");
  out.resize(len);
  return out;
}

}  // namespace

std::string decompression_bomb_pdf(int side, int colorants) {
  // The two passes must match the two entries of /Filter in the image.
  const std::string samples = zlib_compress(deflated_zeros(static_cast<unsigned long long>(side) * side));
  std::string names, domain;
  for (int i = 0; i < colorants; ++i) {
    names += " /C" + std::to_string(i);
    domain += " 0 1";
  }
  std::string pops;
  for (int i = 0; i < colorants; ++i) pops += "pop ";
  // The function discards its inputs and returns three zeros; two colorants give "{ pop pop 0 0 0
  // }".
  const std::string program = "{ " + pops + "0 0 0 }";
  // Two hex digits per byte: 16 colorants need 2 x 16 x 2 = 64 digits.
  const std::string lookup(static_cast<std::size_t>(2 * colorants) * 2, '0');  // two entries, all zero
  const std::string image = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                            std::to_string(side) + " /BitsPerComponent 8 /ColorSpace [/Indexed [/DeviceN [" +
                            names + " ] /DeviceRGB 6 0 R] 1 <" + lookup +
                            ">] /Filter [/FlateDecode /FlateDecode] /Length " + std::to_string(samples.size()) +
                            " >>\nstream\n" + samples + "\nendstream";
  const std::string content = "q 500 0 0 500 0 0 cm /Im1 Do Q";
  return raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] /Resources << /XObject << /Im1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      image,
      "<< /FunctionType 4 /Domain [" + domain + " ] /Range [0 1 0 1 0 1] /Length " +
          std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream",
  });
}

}  // namespace ee::test
