// `duration` and `meta`: facts of a movie or audio file, loaded in the
// background while the main flow waits (6 s and 8 s). `meta` prints the
// members collected by the deadline, as they stood when it read them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "../common/deadline.hpp"
#include "../common/exit_codes.hpp"
#include "../common/fourcc.hpp"
#include "../common/json_reply.hpp"
#include "../common/seconds_text.hpp"
#include "../common/sizing.hpp"
#include "av_input.hpp"
#include "av_modes.hpp"

namespace thumb::av {
namespace {

constexpr auto kDurationWait = std::chrono::seconds(6);
constexpr auto kMetaWait = std::chrono::seconds(8);

double container_seconds(const AVFormatContext* fc) {
  if (fc->duration == AV_NOPTS_VALUE || fc->duration <= 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(fc->duration) / AV_TIME_BASE;
}

double read_seconds(const std::string& input) {
  Format fc = open_media(input, false);
  if (!fc) return std::numeric_limits<double>::quiet_NaN();
  double seconds = container_seconds(fc.get());
  // Some containers only know their length once their streams are read.
  if (std::isnan(seconds) && avformat_find_stream_info(fc.get(), nullptr) >= 0) seconds = container_seconds(fc.get());
  return seconds;
}

using Meta = Guarded<JsonMap>;

void set(Meta& meta, const char* key, JsonMap value) {
  meta.with([&](JsonMap& m) { m[key] = std::move(value); });
}

bool has(Meta& meta, const char* key) {
  return meta.with([&](JsonMap& m) { return m.contains(key); });
}

void collect_video(Meta& meta, const AVStream* st) {
  const AVCodecParameters* p = st->codecpar;
  if (p->codec_tag != 0) set(meta, "codec", fourcc_string(p->codec_tag));
  AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : p->sample_aspect_ratio;
  double w = p->width * (sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0);
  double h = p->height;
  // The bounding box of the natural size under the display transform, so
  // a track stored sideways reports its upright size.
  Transform t = display_transform(st);
  set(meta, "width", round_saturating(std::fabs(t.a * w) + std::fabs(t.c * h)));
  set(meta, "height", round_saturating(std::fabs(t.b * w) + std::fabs(t.d * h)));
  if (p->bit_rate > 0) set(meta, "bitrate", p->bit_rate / 1000);
}

void collect_audio(Meta& meta, const AVStream* st) {
  const AVCodecParameters* p = st->codecpar;
  if (p->sample_rate > 0) {
    set(meta, "sample_rate", p->sample_rate);
    set(meta, "channels", p->ch_layout.nb_channels);
  }
  if (p->bit_rate > 0 && !has(meta, "bitrate")) set(meta, "bitrate", p->bit_rate / 1000);
}

// The video track's bit rate wins over the audio track's whatever their
// order; codec and size come from the first video track with a codec tag.
void collect(Meta& meta, const std::string& input) {
  Format fc = open_media(input, true);
  if (!fc) return;
  double seconds = container_seconds(fc.get());
  if (std::isfinite(seconds) && seconds > 0) set(meta, "duration", seconds);
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    const AVStream* st = fc->streams[i];
    if (is_video_track(st)) {
      if (!has(meta, "codec")) collect_video(meta, st);
    } else if (is_audio_track(st)) {
      if (!has(meta, "sample_rate")) collect_audio(meta, st);
    }
  }
}

}  // namespace

int run_duration(const std::string& input) {
  auto seconds = std::make_shared<Guarded<double>>(std::numeric_limits<double>::quiet_NaN());
  run_with_deadline(kDurationWait, [=] {
    double value = read_seconds(input);
    seconds->with([&](double& s) { s = value; });
  });
  double value = seconds->read();
  if (!std::isfinite(value) || value <= 0) return kNoDuration;
  std::printf("%s\n", format_seconds(value).c_str());
  return kOk;
}

int run_meta(const std::string& input) {
  auto meta = std::make_shared<Meta>(JsonMap::object());
  run_with_deadline(kMetaWait, [=] { collect(*meta, input); });
  return print_json_reply(meta->read());
}

}  // namespace thumb::av
