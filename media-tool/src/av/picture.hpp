// Turning decoded FFmpeg frames into the RGB pictures the JPEG writer takes:
// scaling to an exact size, quarter turns, and compositing over black.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <optional>

#include "../common/jpeg_out.hpp"

namespace thumb::av {

// The frame scaled to width x height (before any turn), then turned
// clockwise by `quarter_turns`; nothing when scaling fails.
std::optional<RgbImage> frame_to_rgb(const AVFrame* frame, int width, int height, int quarter_turns);

}  // namespace thumb::av
