// In-process thumbnails of the common image formats (jpg, jpeg, png, webp,
// gif, bmp, tiff, tif) on libvips, with shrink-on-load where the format
// allows it.
#pragma once

#include <filesystem>
#include <string_view>

namespace preview {

// True for the extensions reduced in-process.
bool reducible_in_process(std::string_view ext);

// Decodes the opened image file as the format its extension names (a file holding another
// format fails), scales it to fit max_side x max_side with its aspect kept
// (smaller images are enlarged, so the longer side is max_side; each side is
// the rounded product and at least 1), drops any alpha channel without
// compositing and writes a baseline JPEG of quality 75 to a temporary file
// beside out, which is then renamed over out. False on any failure, with
// nothing left behind.
bool reduce_to_jpeg(int image_fd, std::string_view ext, const std::filesystem::path& out, int max_side);

}  // namespace preview
