/*
 * Scales a decoded frame to RGBA with swscale, turns it in quarter steps and hands the pixels to
 * rgb_over_black for the final picture. The scaler's colour settings are adjusted before it runs.
 * Rows stay tightly packed at four bytes per pixel throughout, and the turn relies on that.
 */
#include "picture.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <vector>

namespace thumb::av {
namespace {

struct ScalerFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Full-range frames tagged only by their colour range (not a yuvj format)
// and BT.709 material need the scaler told, or colours come out washed.
void describe_source(SwsContext* scaler, const AVFrame* frame) {
  int *inv_table = nullptr, *table = nullptr;
  int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(scaler, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                               &saturation) < 0)
    return;
  // Only ever raised to 1, so a full range the scaler already took from the pixel format is kept.
  if (frame->color_range == AVCOL_RANGE_JPEG) src_range = 1;
  const int* coefficients = sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
  sws_setColorspaceDetails(scaler, coefficients, src_range, table, dst_range, brightness, contrast, saturation);
}

std::vector<std::uint8_t> turn_clockwise(const std::vector<std::uint8_t>& in, int w, int h, int turns) {
  if (turns == 0) return in;
  std::vector<std::uint8_t> out(in.size());
  // An odd turn swaps the sides, so the output row is h pixels long.
  int ow = turns % 2 ? h : w;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int nx, ny;
      // With w = 3, h = 2 and one turn, the top left pixel (0, 0) lands at (1, 0), the top right
      // of a 2 x 3 picture.
      if (turns == 1) nx = h - 1 - y, ny = x;
      else if (turns == 2) nx = w - 1 - x, ny = h - 1 - y;
      else nx = y, ny = w - 1 - x;
      const std::uint8_t* s = &in[(static_cast<std::size_t>(y) * w + x) * 4];
      std::uint8_t* d = &out[(static_cast<std::size_t>(ny) * ow + nx) * 4];
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
    }
  }
  return out;
}

}  // namespace

std::optional<RgbImage> frame_to_rgb(const AVFrame* frame, int width, int height, int quarter_turns) {
  if (width < 1 || height < 1 || frame->width < 1 || frame->height < 1) return std::nullopt;
  std::unique_ptr<SwsContext, ScalerFree> scaler(
      sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width, height,
                     AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
  if (!scaler) return std::nullopt;
  describe_source(scaler.get(), frame);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width * 4, 0, 0, 0};
  // Fewer rows than asked for means an incomplete picture, which is dropped.
  if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != height)
    return std::nullopt;
  // Maps any count, negative ones too, to 0 to 3: -1 gives 3 and 5 gives 1.
  int turns = ((quarter_turns % 4) + 4) % 4;
  rgba = turn_clockwise(rgba, width, height, turns);
  int ow = turns % 2 ? height : width, oh = turns % 2 ? width : height;
  return rgb_over_black(rgba.data(), ow, oh, static_cast<std::size_t>(ow) * 4);
}

}  // namespace thumb::av
