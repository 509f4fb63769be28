// Entry point of the font family: font, fontinfo.
#include <string_view>

#include "../common/exit_codes.hpp"
#include "../common/plugin_abi.hpp"
#include "font_modes.hpp"

// C linkage and default visibility let the host find this function with dlsym by its plain name.
// Neither mode takes the size argument, and an unknown mode prints nothing.
extern "C" __attribute__((visibility("default"))) int corvane_thumb_run(const char* mode, const char* input,
                                                                         const char* output, double) {
  std::string_view m(mode);
  if (m == "font") return thumb::font::run_font(input, output);
  if (m == "fontinfo") return thumb::font::run_fontinfo(input);
  return thumb::kUsage;
}
