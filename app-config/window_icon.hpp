// The application icon's PNG (128 px) carried in the executable: the window
// shows it when the installed icon theme does not know the application's
// icon name.
#pragma once

#include <span>

namespace app_config {

std::span<const unsigned char> window_icon_png();

}  // namespace app_config
