// A playing time as `duration` prints it: seconds with exactly three digits
// after the decimal point, independent of any locale.
#pragma once

#include <charconv>
#include <string>

namespace thumb {

inline std::string format_seconds(double seconds) {
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 3);
  return std::string(buf, result.ptr);
}

}  // namespace thumb
