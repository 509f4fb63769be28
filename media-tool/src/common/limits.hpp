// Bounds that keep a hostile file from costing unbounded memory or time.
// Sources are refused on their header before any pixel is decoded, and a
// target picture is refused before its buffer is allocated.
#pragma once

#include <chrono>
#include <cstdint>

namespace thumb {

// Largest source or target picture, in pixels (a 10000 x 10000 image).
inline constexpr std::int64_t kMaxPixels = 100'000'000;
// Largest side the JPEG format can carry.
inline constexpr std::int64_t kMaxJpegSide = 65'500;
// Address space the whole process may map; backs the pixel checks.
inline constexpr std::uint64_t kAddressSpaceLimit = 4ull << 30;
// Processor time a run may use before the kernel ends it.
inline constexpr unsigned kCpuSecondsLimit = 60;
// Longest a PDF may take to open and draw its first page. A damaged file
// makes the reader rebuild its cross-reference table by reading it all
// through, a minute for a gigabyte; a sound one opens at once.
inline constexpr std::chrono::seconds kPdfWait{4};

inline bool pixels_allowed(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxJpegSide && height <= kMaxJpegSide &&
         width * height <= kMaxPixels;
}

}  // namespace thumb
