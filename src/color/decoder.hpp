// The in-process image decoder (libvips) as the index uses it. The format is
// chosen by what the file really holds (its leading bytes), never by its
// name, and only JPEG, PNG, GIF, WebP, TIFF and BMP are read. Files are
// opened without following a symbolic link and must be regular files, so a
// FIFO or device put in a file's place cannot block a reader. Damaged and
// truncated files give nothing (or what their readable part holds); they
// never crash the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace color {

enum class ImageFormat { Jpeg, Png, Gif, WebP, Tiff, Bmp };

// The format named by a file's leading bytes (at least 12 are needed for
// WebP), or nothing when it is none of the six.
std::optional<ImageFormat> sniff_format(std::string_view head);

// Pixel width and height a BMP file's leading bytes declare (at least 26).
std::optional<std::pair<int64_t, int64_t>> bmp_dims(std::string_view head);

// Whether a picture of that header size may be decoded in memory (the same
// bound the media tool applies).
bool decodable_size(int64_t width, int64_t height);

// Pixel width and height from the file's header, without decoding pixels.
std::optional<std::pair<int64_t, int64_t>> decoder_dims(const std::filesystem::path& image);
// The same from an opened regular file (read from its start; the descriptor
// stays the caller's), as for the overloads below.
std::optional<std::pair<int64_t, int64_t>> decoder_dims(int fd);

// The image reduced to the largest size that fits within max_side x max_side
// (aspect kept; shrink-on-load where the format allows, then an area average
// weighted by alpha; smaller images are enlarged by repeating pixels), as
// 8-bit RGBA, not premultiplied. Nothing when the file cannot be decoded.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};
std::optional<RgbaImage> decode_reduced(const std::filesystem::path& image, int max_side);
std::optional<RgbaImage> decode_reduced(int fd, int max_side);

// Both from one opening of the file: the header's size and, when max_side
// is positive, the reduced image.
struct ImageProbe {
  std::optional<std::pair<int64_t, int64_t>> dims;
  std::optional<RgbaImage> reduced;
};
ImageProbe probe_image(const std::filesystem::path& image, int max_side);
ImageProbe probe_image(int fd, int max_side);

}  // namespace color
