// Representative colour of an image and its colour family: a saturation-
// weighted average of the pixels of the image reduced to at most 48 x 48,
// then a hue/saturation/value classification into one of twelve families.
// No shared state: safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace color {

// The average is taken over the image reduced to fit this square.
inline constexpr int kSampleSide = 48;

// ("#rrggbb", family) of an image file, or nothing when the file cannot be
// opened or decoded by the in-process decoder or no pixel counts.
std::optional<std::pair<std::string, std::string>> extract_color(const std::filesystem::path& image);
// The same for an opened image file (a library file opened below its root).
std::optional<std::pair<std::string, std::string>> extract_color(int image_fd);

// The same computation on 8-bit RGBA pixels (4 bytes per pixel, not
// premultiplied). Pixels with alpha below 0.12 are ignored.
std::optional<std::pair<std::string, std::string>> color_of_rgba(const uint8_t* rgba, std::size_t pixels);

// Family word of mean channels in 0..1 (single-precision rules).
const char* family_of(float r, float g, float b);

// Hue in degrees [0, 360) of mean channels in 0..1 (0 for greys).
float hue_of(float r, float g, float b);

}  // namespace color
