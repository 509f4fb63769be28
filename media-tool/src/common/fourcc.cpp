/*
 * Splits a tag into bytes from the lowest up, trims both ends and writes UTF-8; a tag of blanks
 * alone gives an empty string.
 */
#include "fourcc.hpp"

#include <vector>

namespace thumb {

std::string fourcc_string(std::uint32_t tag) {
  std::vector<unsigned> chars;
  for (int i = 0; i < 4; ++i) chars.push_back((tag >> (8 * i)) & 0xff);
  auto trimmed = [](unsigned c) { return c == ' ' || c == '\t' || c == 0xa0; };
  std::size_t begin = 0, end = chars.size();
  while (begin < end && trimmed(chars[begin])) ++begin;
  while (end > begin && trimmed(chars[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    unsigned c = chars[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {  // Latin-1 code point to UTF-8
      // For example, 0xa9 becomes c2 a9: 0xc0 | 2, then 0x80 | 0x29.
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

}  // namespace thumb
