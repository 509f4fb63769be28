// The interactive start: crash hook, database, application state, window.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app/window.hpp"

namespace app {

// Installs the crash hook, opens the database (a failure is fatal: "failed to
// open local sqlite" and the database's text, exit code 101), and runs the
// window through run_window with a setup hook that starts the maintenance
// thread. Returns the window's exit code.
int run_interactive(std::vector<std::string> cli_args, std::chrono::steady_clock::time_point start,
                    RunWindow run_window);

}  // namespace app
