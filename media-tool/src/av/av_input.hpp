// Opening media files with FFmpeg. Only the containers the application
// treats as playable are read: the QuickTime/MP4 family and the common
// audio containers (mp3, wav, aiff, flac, ogg, aac, caf); Matroska/WebM,
// AVI, FLV and ASF are refused, so the application's "no preview" list for
// those stays true. Every protocol but plain files is refused too, so a
// file cannot make the demuxers open other files or URLs.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <optional>
#include <string>

namespace thumb::av {

struct FormatCloser {
  void operator()(AVFormatContext* fc) const { avformat_close_input(&fc); }
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;

struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// Silences FFmpeg's own messages; called once per run.
void quiet_logging();

// Opens a file, optionally reading a little of each stream to fill in
// codec facts; nothing when it cannot be read or is not an allowed container.
Format open_media(const std::string& path, bool probe_streams);

// Cover art arrives as picture streams; they are no video tracks.
bool is_video_track(const AVStream* st);
bool is_audio_track(const AVStream* st);

// A decoder for the stream, single-threaded (one picture is wanted).
Codec open_decoder(const AVStream* st);

// The linear part of the stream's display matrix (a, b, c, d as in
// x' = a x + c y, y' = b x + d y); the identity when there is none.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1;
};
Transform display_transform(const AVStream* st);

// Clockwise quarter turns (0 to 3) that make a frame upright.
int upright_quarter_turns(const AVStream* st);

}  // namespace thumb::av
