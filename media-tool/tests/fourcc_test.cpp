// Four-character codes: reading order, trimming, and bytes above 0x7f.
#include <gtest/gtest.h>

#include "../src/common/fourcc.hpp"

namespace {

constexpr std::uint32_t tag(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
  // The first character lands in the lowest byte: avc1 becomes 0x31637661. The last is widened
  // before its shift because 0xa0 << 24 does not fit an int.
  return a | (b << 8) | (c << 16) | (std::uint32_t{d} << 24);
}

TEST(FourCC, ReadsBytesInFileOrderAndTrimsSpacesTabsAndNoBreakSpaces) {
  struct Case {
    std::uint32_t tag;
    std::string text;
  };
  // 0xe9 comes out as two UTF-8 bytes, and zero bytes are not trimmed.
  const Case cases[] = {
      {tag('a', 'v', 'c', '1'), "avc1"},
      {tag('r', 'a', 'w', ' '), "raw"},
      {tag(' ', '\t', 'x', 0xa0), "x"},
      {tag(0xa0, 'a', 'b', 'c'), "abc"},
      {tag('a', 0xe9, 'b', 'c'), "a\xc3\xa9" "bc"},
      {0, std::string(4, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(thumb::fourcc_string(c.tag), c.text);
}

}  // namespace
