// Pixel width and height of a still image read from its header alone, for
// the formats whose headers are simple: PNG, JPEG, GIF, WebP, BMP, TIFF (and
// DNG: the full-size sub-image), PSD, ICO, HEIC/AVIF (the primary item's
// "ispe") and SVG (width/height or viewBox at 72 dpi). Nothing is decoded, so
// this is safe on any file and cheap enough to run at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "sizing.hpp"

namespace thumb {

// Random access to the bytes of a file or a buffer: reads up to `size`
// bytes at `offset` and returns how many it read.
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::uint8_t* out, std::size_t size)>;

std::optional<PixelSize> read_image_header(const ReadAt& read);

std::optional<PixelSize> read_image_header(std::span<const std::uint8_t> bytes);

// Reads the header of a regular file; nothing for anything else.
std::optional<PixelSize> read_image_header_of_file(const std::string& path);

}  // namespace thumb
