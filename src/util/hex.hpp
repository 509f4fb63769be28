// Hexadecimal digits: bytes as two digits each, lower case unless asked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

inline constexpr std::string_view kHexDigits = "0123456789abcdef";
inline constexpr std::string_view kHexDigitsUpper = "0123456789ABCDEF";

// Appends the two digits of one byte, high half first.
inline void append_hex(std::string& out, unsigned char byte, std::string_view digits = kHexDigits) {
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 15]);
}

// Two lower-case digits per byte.
inline std::string to_hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) append_hex(out, bytes[i]);
  return out;
}

}  // namespace util
