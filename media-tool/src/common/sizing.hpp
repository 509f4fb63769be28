// Picture sizes of the render modes. Fractional sizes (pdf, audio) become
// whole pixels by taking the integral bounding size; image rounds halves
// away from zero. Every function is total: NaN, infinite and negative
// maxDim values give a size or nothing, never undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace thumb {

struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Whole pixels covering a fractional extent; nothing when it cannot be
// represented (infinite, NaN or beyond the JPEG limit).
inline std::optional<std::int64_t> covering_pixels(double extent) {
  if (!std::isfinite(extent) || extent > 1e7) return std::nullopt;
  // A tiny tolerance keeps 512.0000000001 (from w * (maxDim / w)) at 512.
  auto n = static_cast<std::int64_t>(std::ceil(extent - 1e-6));
  return n < 1 ? 1 : n;
}

inline std::optional<std::int64_t> rounded_pixels(double extent) {
  if (!std::isfinite(extent) || extent > 1e7) return std::nullopt;
  auto n = static_cast<std::int64_t>(std::round(extent));  // halves away from zero
  return n < 1 ? 1 : n;
}

// pdf: the longer page side becomes exactly maxDim, enlarging small pages.
struct FractionalSize {
  double width = 0;
  double height = 0;
};
inline FractionalSize pdf_target(double w, double h, double max_dim) {
  double longer = std::fmax(w, h);
  if (!(longer > 1)) longer = 1;
  double scale = max_dim / longer;
  return {std::fmax(w * scale, 1.0), std::fmax(h * scale, 1.0)};
}

// image: fits in maxDim x maxDim, never enlarges, halves away from zero.
inline std::optional<PixelSize> image_target(double w, double h, double max_dim) {
  double longer = std::fmax(w, h);
  double scale = longer > 1 ? max_dim / longer : max_dim;
  if (std::isnan(scale)) return std::nullopt;
  if (scale > 1) scale = 1;
  auto tw = rounded_pixels(w * scale);
  auto th = rounded_pixels(h * scale);
  if (!tw || !th) return std::nullopt;
  return PixelSize{*tw, *th};
}

// audio: fits in maxDim x maxDim, never enlarges, sides raised to 1.
inline FractionalSize audio_target(double w, double h, double max_dim) {
  double longer = std::fmax(w, h);
  double scale = longer > 1 ? max_dim / longer : max_dim;
  if (scale >= 1) return {std::fmax(w, 1.0), std::fmax(h, 1.0)};
  // NaN lands here too: fmax(NaN, 1) is 1.
  return {std::fmax(w * scale, 1.0), std::fmax(h * scale, 1.0)};
}

// video: the frame fits in maxDim x maxDim keeping its aspect; a maxDim
// that is not a positive finite number means no limit; never enlarges.
inline std::optional<PixelSize> video_target(double w, double h, double max_dim) {
  double scale = 1;
  if (max_dim > 0 && std::isfinite(max_dim)) scale = std::fmin(1.0, max_dim / std::fmax(w, h));
  auto tw = rounded_pixels(w * scale);
  auto th = rounded_pixels(h * scale);
  if (!tw || !th) return std::nullopt;
  return PixelSize{*tw, *th};
}

inline std::optional<PixelSize> covering_size(FractionalSize s) {
  auto w = covering_pixels(s.width);
  auto h = covering_pixels(s.height);
  if (!w || !h) return std::nullopt;
  return PixelSize{*w, *h};
}

}  // namespace thumb

namespace thumb {

// Rounds halves away from zero and saturates at the ends of the range, so
// a corrupt file's huge or NaN size cannot cause undefined behaviour.
inline std::int64_t round_saturating(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value);
  if (r >= 9.2e18) return INT64_MAX;
  if (r <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

}  // namespace thumb
