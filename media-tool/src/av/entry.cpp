// Entry point of the FFmpeg family: video, audio, duration, meta.
#include <string_view>

#include "../common/exit_codes.hpp"
#include "../common/plugin_abi.hpp"
#include "av_input.hpp"
#include "av_modes.hpp"

// Silences FFmpeg's logging, then passes the call to the function for the given mode and returns
// its result, or kUsage for an unknown mode. Only video and audio use output and max_dim.
extern "C" __attribute__((visibility("default"))) int corvane_thumb_run(const char* mode, const char* input,
                                                                         const char* output, double max_dim) {
  using namespace thumb::av;
  quiet_logging();
  std::string_view m(mode);
  if (m == "video") return run_video(input, output, max_dim);
  if (m == "audio") return run_audio(input, output, max_dim);
  if (m == "duration") return run_duration(input);
  if (m == "meta") return run_meta(input);
  return thumb::kUsage;
}
