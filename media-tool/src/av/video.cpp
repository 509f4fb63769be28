// `video`: one frame of a movie as a JPEG. Frames are requested at 1.0 s
// and then at 0.0 s, each allowed anywhere within 1 s of its time and each
// waited for up to 8 s. The first frame that comes is written; the saved
// flag and the writing share one lock, so a late first attempt meeting the
// second one still writes at most one frame.
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "../common/deadline.hpp"
#include "../common/exit_codes.hpp"
#include "../common/limits.hpp"
#include "../common/sizing.hpp"
#include "av_input.hpp"
#include "av_modes.hpp"
#include "picture.hpp"

namespace thumb::av {
namespace {

constexpr double kFrameTimes[] = {1.0, 0.0};
constexpr double kTolerance = 1.0;  // seconds before and after
constexpr auto kWaitPerFrame = std::chrono::seconds(8);

int first_video_track(const AVFormatContext* fc) {
  for (unsigned i = 0; i < fc->nb_streams; ++i)
    if (is_video_track(fc->streams[i])) return static_cast<int>(i);
  return -1;
}

// Decodes from the key frame at or before `time` until the first frame that
// lies within the tolerance of it.
Frame decode_near(AVFormatContext* fc, int index, AVCodecContext* codec, double time) {
  AVStream* st = fc->streams[index];
  for (unsigned i = 0; i < fc->nb_streams; ++i)
    if (static_cast<int>(i) != index) fc->streams[i]->discard = AVDISCARD_ALL;
  const double tb = av_q2d(st->time_base);
  if (!(tb > 0)) return nullptr;
  const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  av_seek_frame(fc, index, start + static_cast<int64_t>(time / tb), AVSEEK_FLAG_BACKWARD);

  Packet packet(av_packet_alloc());
  Frame frame(av_frame_alloc());
  if (!packet || !frame) return nullptr;
  bool draining = false;
  for (;;) {
    if (!draining) {
      if (av_read_frame(fc, packet.get()) < 0) {
        draining = true;
        avcodec_send_packet(codec, nullptr);
      } else {
        if (packet->stream_index == index) avcodec_send_packet(codec, packet.get());
        av_packet_unref(packet.get());
      }
    }
    for (;;) {
      int got = avcodec_receive_frame(codec, frame.get());
      if (got == AVERROR(EAGAIN)) break;
      if (got < 0) return nullptr;  // drained, or a decoding error
      int64_t pts = frame->best_effort_timestamp;
      double at = pts == AV_NOPTS_VALUE ? time : (pts - start) * tb;
      if (at > time + kTolerance + 1e-9) return nullptr;
      if (at >= time - kTolerance - 1e-9) return frame;
      av_frame_unref(frame.get());
    }
  }
}

// The frame near `time`, upright and fitted into maxDim x maxDim.
std::optional<RgbImage> frame_at(const std::string& input, double time, double max_dim) {
  Format fc = open_media(input, true);
  if (!fc) return std::nullopt;
  int index = first_video_track(fc.get());
  if (index < 0) return std::nullopt;
  AVStream* st = fc->streams[index];
  if (!pixels_allowed(st->codecpar->width, st->codecpar->height)) return std::nullopt;
  Codec codec = open_decoder(st);
  if (!codec) return std::nullopt;
  Frame frame = decode_near(fc.get(), index, codec.get(), time);
  if (!frame || !pixels_allowed(frame->width, frame->height)) return std::nullopt;

  AVRational sar = av_guess_sample_aspect_ratio(fc.get(), st, frame.get());
  double width = frame->width * (sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0);
  double height = frame->height;
  int turns = upright_quarter_turns(st);
  if (turns % 2) std::swap(width, height);
  auto target = video_target(width, height, max_dim);
  if (!target || !pixels_allowed(target->width, target->height)) return std::nullopt;
  int w = static_cast<int>(target->width), h = static_cast<int>(target->height);
  if (turns % 2) std::swap(w, h);  // scaled before it is turned
  return frame_to_rgb(frame.get(), w, h, turns);
}

}  // namespace

int run_video(const std::string& input, const std::string& output, double max_dim) {
  auto saved = std::make_shared<Guarded<bool>>(false);
  for (double time : kFrameTimes) {
    run_with_deadline(kWaitPerFrame, [=] {
      auto picture = frame_at(input, time, max_dim);
      if (!picture) return;
      saved->with([&](bool& done) {
        if (!done) done = save_jpeg(*picture, output);
      });
    });
    if (saved->read()) return kOk;
  }
  return kRenderFailed;
}

}  // namespace thumb::av
