// The modes of the FFmpeg family.
#pragma once

#include <string>

namespace thumb::av {

int run_video(const std::string& input, const std::string& output, double max_dim);
int run_audio(const std::string& input, const std::string& output, double max_dim);
int run_duration(const std::string& input);
int run_meta(const std::string& input);

}  // namespace thumb::av
