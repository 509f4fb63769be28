// The one JPEG writer of the render modes: quality 85 (the compression
// factor 0.85), encoded whole in memory, then written over the output path.
// An existing file is replaced, the write is not atomic and no folder is
// created.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace thumb {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3, rows top to bottom
};

// Composites straight (non-premultiplied) RGBA rows over black, which is
// what dropping the alpha of premultiplied pixels gives.
RgbImage rgb_over_black(const std::uint8_t* rgba, int width, int height, std::size_t stride);

bool save_jpeg(const RgbImage& image, const std::string& path);

}  // namespace thumb
