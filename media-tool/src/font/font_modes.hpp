// The modes of the font family.
#pragma once

#include <string>

namespace thumb::font {

int run_font(const std::string& input, const std::string& output);
int run_fontinfo(const std::string& input);

}  // namespace thumb::font
