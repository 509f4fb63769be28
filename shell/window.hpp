// The WebKitGTK window: one window from the application context, the
// embedded page on the corvane:// scheme, the page's calls through a script
// message handler with reply, backend events pushed into the page, the
// asset mapping on a loopback server, and the window's file-drop events.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "app/window.hpp"
#include "shell/backend.hpp"
#include "shell/web_files.hpp"

namespace shell {

struct WindowOptions {
  std::span<const EmbeddedFile> files;
  Backend::Dispatcher dispatcher = {};  // empty: the application's own
  bool console_to_stdout = false;  // page console lines on standard output (tests)
};

int run_window_with(state::AppState& state, std::vector<std::string> cli_args,
                    std::chrono::steady_clock::time_point start, app::WindowHooks hooks, WindowOptions options);

}  // namespace shell
