// The window side of an interactive run. The start-up opens the database and
// builds the application state; the window function that the executable hands
// to it creates the window, routes the page's commands to the dispatcher and
// calls the setup hook once the application exists.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "state/state.hpp"

namespace app {

struct WindowHooks {
  // Runs once, after the window exists and before the first command; the
  // Env is the one every command of this run receives.
  std::function<void(commands::Env&)> setup;
};

// Runs the event loop until the window closes; returns the process exit code.
// Each executable passes its own (the GTK window, or a stand-in without one).
using RunWindow = int (*)(state::AppState& state, std::vector<std::string> cli_args,
                          std::chrono::steady_clock::time_point start, WindowHooks hooks);

}  // namespace app
