// Tiny files whose headers declare pictures far larger than any decoder
// should allocate for: a few bytes that claim width x height pixels.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// A PNG with a valid IHDR (8-bit RGBA) for width x height, a few bytes of
// pixel data and an end chunk.
std::string png_declaring(uint32_t width, uint32_t height);

// A BMP with a 40-byte info header (24 bits) for width x height and a few
// bytes of pixel data.
std::string bmp_declaring(uint32_t width, uint32_t height);

}  // namespace testing_support
