/*
 * Opens a media file under a container and protocol whitelist, then answers questions about its
 * streams and builds decoders for them. Format and Codec own what FFmpeg allocates, so an early
 * return releases it. Streams belong to the Format, which must outlive their use.
 */
#include "av_input.hpp"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>

namespace thumb::av {
namespace {

constexpr const char* kAllowedContainers = "mov,mp3,wav,aiff,flac,ogg,aac,caf";

const int32_t* display_matrix(const AVStream* st) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // A matrix shorter than nine values (36 bytes) counts as absent, which keeps the callers'
  // indexing in bounds.
  return data != nullptr && size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(data) : nullptr;
}

}  // namespace

void quiet_logging() { av_log_set_level(AV_LOG_QUIET); }

Format open_media(const std::string& path, bool probe_streams) {
  AVFormatContext* fc = avformat_alloc_context();
  if (fc == nullptr) return nullptr;
  // The context frees this string itself, so it must come from FFmpeg's allocator.
  fc->format_whitelist = av_strdup(kAllowedContainers);
  fc->protocol_whitelist = av_strdup("file");
  // The "file:" prefix keeps a path from being read as another protocol.
  std::string url = "file:" + path;
  if (avformat_open_input(&fc, url.c_str(), nullptr, nullptr) < 0) return nullptr;  // frees fc
  Format format(fc);
  if (probe_streams && avformat_find_stream_info(fc, nullptr) < 0) return nullptr;
  return format;
}

bool is_video_track(const AVStream* st) {
  return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

bool is_audio_track(const AVStream* st) { return st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

Codec open_decoder(const AVStream* st) {
  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  if (decoder == nullptr) return nullptr;
  Codec codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), st->codecpar) < 0) return nullptr;
  codec->thread_count = 1;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return nullptr;
  return codec;
}

Transform display_transform(const AVStream* st) {
  const int32_t* m = display_matrix(st);
  if (m == nullptr) return {};
  // Entries are 16.16 fixed point in rows of three, so 65536 means 1.0 and m[2] is skipped.
  return {m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0, m[4] / 65536.0};
}

int upright_quarter_turns(const AVStream* st) {
  const int32_t* m = display_matrix(st);
  if (m == nullptr) return 0;
  double theta = -av_display_rotation_get(m);  // clockwise degrees
  if (std::isnan(theta)) return 0;
  // Brings theta into [-0.9, 359.1): -90 becomes 270, three turns, and 359.5 becomes -0.5, none.
  // The % 4 folds 350, which rounds to 4, back to 0.
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  return static_cast<int>(std::lround(theta / 90)) % 4;
}

}  // namespace thumb::av
