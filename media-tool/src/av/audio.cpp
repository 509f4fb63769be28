// `audio`: the embedded cover art of an audio (or movie) file as a JPEG.
// Picture streams are tried in file order; the first that decodes is drawn
// at its size fitted into maxDim x maxDim (never enlarged) and written. A
// picture that decodes but cannot be written ends the search.
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "../common/deadline.hpp"
#include "../common/exit_codes.hpp"
#include "../common/image_header.hpp"
#include "../common/limits.hpp"
#include "../common/sizing.hpp"
#include "av_input.hpp"
#include "av_modes.hpp"
#include "picture.hpp"

namespace thumb::av {
namespace {

constexpr auto kWait = std::chrono::seconds(6);

Frame decode_picture(const AVStream* st) {
  const AVPacket& packet = st->attached_pic;
  if (packet.data == nullptr || packet.size <= 0) return nullptr;
  // A picture whose header is too large is refused before decoding.
  auto header = read_image_header(std::span<const std::uint8_t>(packet.data, static_cast<std::size_t>(packet.size)));
  if (header && !pixels_allowed(header->width, header->height)) return nullptr;
  Codec codec = open_decoder(st);
  Frame frame(av_frame_alloc());
  if (!codec || !frame) return nullptr;
  if (avcodec_send_packet(codec.get(), &packet) < 0) return nullptr;
  avcodec_send_packet(codec.get(), nullptr);
  if (avcodec_receive_frame(codec.get(), frame.get()) < 0) return nullptr;
  if (!pixels_allowed(frame->width, frame->height)) return nullptr;
  return frame;
}

// The first cover that decodes, drawn at its target size.
std::optional<RgbImage> first_cover(const std::string& input, double max_dim) {
  Format fc = open_media(input, false);
  if (!fc) return std::nullopt;
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    const AVStream* st = fc->streams[i];
    if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) continue;
    Frame picture = decode_picture(st);
    if (!picture) continue;
    auto target = covering_size(audio_target(picture->width, picture->height, max_dim));
    if (!target || !pixels_allowed(target->width, target->height)) return std::nullopt;
    return frame_to_rgb(picture.get(), static_cast<int>(target->width), static_cast<int>(target->height), 0);
  }
  return std::nullopt;
}

}  // namespace

int run_audio(const std::string& input, const std::string& output, double max_dim) {
  auto saved = std::make_shared<Guarded<bool>>(false);
  run_with_deadline(kWait, [=] {
    auto cover = first_cover(input, max_dim);
    if (!cover) return;
    saved->with([&](bool& done) { done = save_jpeg(*cover, output); });
  });
  return saved->read() ? kOk : kNoCover;
}

}  // namespace thumb::av
