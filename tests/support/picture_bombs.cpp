/*
 * Assembles PNG and BMP files in memory, byte by byte. The requested width and height go into the
 * headers only, while the pixel data always comes from 64 zero bytes, so the files stay tiny
 * whatever size they declare. The PNG's chunk checksums are computed for real, so a decoder that
 * verifies them still gets as far as the dimensions.
 */
#include "support/picture_bombs.hpp"

#include <zlib.h>

namespace testing_support {
namespace {

void be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void le32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the body alone, but the checksum covers type and body; the empty IEND chunk
// therefore has length 0 and a checksum over its four type letters.
void chunk(std::string& out, const char* type, const std::string& body) {
  be32(out, static_cast<uint32_t>(body.size()));
  std::string typed = std::string(type, 4) + body;
  out += typed;
  be32(out, static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

}  // namespace

std::string png_declaring(uint32_t width, uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  chunk(out, "IHDR", ihdr);
  const std::string zeros(64, '\0');
  // compress takes the buffer's capacity in size and returns the length used; 64 input bytes need
  // at most 77, so 128 is enough.
  std::string idat(128, '\0');
  uLongf size = idat.size();
  ::compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  idat.resize(size);
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", "");
  return out;
}

std::string bmp_declaring(uint32_t width, uint32_t height) {
  std::string out = "BM";
  le32(out, 14 + 40 + 64);  // file size as written
  le32(out, 0);
  le32(out, 14 + 40);       // pixel data offset
  le32(out, 40);
  le32(out, width);
  le32(out, height);
  out += std::string("\x01\x00\x18\x00", 4);  // one plane, 24 bits
  le32(out, 0);                               // no compression
  // These 20 bytes complete the 40-byte info header; pixel data then starts at offset 54, as
  // declared above.
  for (int i = 0; i < 5; ++i) le32(out, 0);
  out += std::string(64, '\0');
  return out;
}

}  // namespace testing_support
