// Image fixtures written with libvips: solid or per-pixel RGBA pictures in
// any format the saver knows from the file name's extension.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace scan_fixtures {

struct Rgba {
  uint8_t r, g, b, a = 255;
};

// Writes a w x h image; `pixel(x, y)` gives each pixel. The format comes from
// `format_ext` ("png", "jpg", "gif", "webp", "tif", "bmp"), the file name is
// `path` as given (so the name may lie about the content).
void write_image(const std::filesystem::path& path, int w, int h, const std::function<Rgba(int, int)>& pixel,
                 const std::string& format_ext = "", bool with_alpha = true);

void write_solid(const std::filesystem::path& path, int w, int h, Rgba c, const std::string& format_ext = "");

// A JPEG of w x h noisy pixels (a real camera-like payload for benchmarks).
void write_noise_jpeg(const std::filesystem::path& path, int w, int h, unsigned seed);

}  // namespace scan_fixtures
