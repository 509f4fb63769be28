// Small numeric helpers shared by reports and measurements.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace util {

// Two-decimal rounding, halves away from zero (measured milliseconds).
inline double round2(double x) { return std::round(x * 100.0) / 100.0; }

// Saturating arithmetic for values that come from outside (day counts, sizes).
inline int64_t sat_mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r))
    return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min()
                                : std::numeric_limits<int64_t>::max();
  return r;
}
inline int64_t sat_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}
inline int64_t sat_sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}

}  // namespace util
