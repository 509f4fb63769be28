/*
 * Reduces an image to one average colour and names its family. Both extract_color overloads decode
 * a small copy and pass its pixels to color_of_rgba, which forms the weighted mean and hands it to
 * family_of, which in turn takes its angle from hue_of. A failed decode and an image without a
 * counted pixel both end as an empty optional.
 */
#include "color/color.hpp"

#include <algorithm>
#include <cmath>

#include "color/decoder.hpp"
#include "util/hex.hpp"

namespace color {
namespace {

std::string hex_of(double r, double g, double b) {
  std::string out = "#";
  for (double c : {r, g, b}) {
    // A channel of 0.5 gives 127.5, which rounds to 128 and is written as 80.
    long v = std::clamp(std::lround(c * 255.0), 0L, 255L);  // halves away from zero
    util::append_hex(out, static_cast<unsigned char>(v));
  }
  return out;
}

}  // namespace

float hue_of(float r, float g, float b) {
  const float v = std::max({r, g, b});
  const float m = std::min({r, g, b});
  const float d = v - m;
  float h;
  // Equal channels have no hue; leaving here avoids dividing by zero below.
  if (d <= 0.0f) h = 0.0f;
  else if (v == r) h = 60.0f * std::fmod((g - b) / d, 6.0f);
  else if (v == g) h = 60.0f * ((b - r) / d + 2.0f);
  else h = 60.0f * ((r - g) / d + 4.0f);
  // fmod keeps the sign of its first operand: (1, 0, 0.5) gives -30, which becomes 330.
  if (h < 0.0f) h += 360.0f;
  return h;
}

const char* family_of(float r, float g, float b) {
  const float v = std::max({r, g, b});
  const float m = std::min({r, g, b});
  const float s = v > 0.0f ? (v - m) / v : 0.0f;
  const float h = hue_of(r, g, b);
  // The order of the tests matters: brown overlaps red, orange and yellow and must precede them.
  // (0.4, 0.25, 0.1) has hue 30 and is brown, while the brighter (0.8, 0.5, 0.2) has the same hue
  // but is orange.
  if (v < 0.16f) return "black";
  if (s < 0.10f && v > 0.92f) return "white";
  if (s < 0.10f) return "gray";
  if (s > 0.25f && v < 0.55f && h >= 15.0f && h < 50.0f) return "brown";
  if (h < 15.0f || h >= 345.0f) return "red";
  if (h < 40.0f) return "orange";
  if (h < 70.0f) return "yellow";
  if (h < 165.0f) return "green";
  if (h < 200.0f) return "teal";
  if (h < 255.0f) return "blue";
  if (h < 290.0f) return "purple";
  return "pink";
}

std::optional<std::pair<std::string, std::string>> color_of_rgba(const uint8_t* rgba, std::size_t pixels) {
  double sr = 0, sg = 0, sb = 0, sw = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = rgba + i * 4;
    const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0, a = p[3] / 255.0;
    // In bytes, alpha 30 (0.118) is skipped and 31 (0.122) counts.
    if (a < 0.12) continue;
    // An opaque pure red weighs 1.15 and an opaque grey 0.15, so one red pixel outweighs seven
    // greys.
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    // Saturated pixels weigh more; a black pixel still counts a little.
    const double w = mx > 0 ? a * ((mx - mn) / mx + 0.15) : a * 0.15;
    sr += r * w;
    sg += g * w;
    sb += b * w;
    sw += w;
  }
  // With no pixels, or all of them skipped, the sum stays 0 and the division below must not run.
  if (!(sw > 0)) return std::nullopt;
  const double r = sr / sw, g = sg / sw, b = sb / sw;
  return std::pair{hex_of(r, g, b), std::string(family_of(float(r), float(g), float(b)))};
}

namespace {

std::optional<std::pair<std::string, std::string>> color_of(const std::optional<RgbaImage>& small) {
  if (!small) return std::nullopt;
  return color_of_rgba(small->pixels.data(), std::size_t(small->width) * small->height);
}

}  // namespace

std::optional<std::pair<std::string, std::string>> extract_color(const std::filesystem::path& image) {
  return color_of(decode_reduced(image, kSampleSide));
}

std::optional<std::pair<std::string, std::string>> extract_color(int image_fd) {
  return color_of(decode_reduced(image_fd, kSampleSide));
}

}  // namespace color
