// Process entry shared by the executables: records the start instant, then
// either runs one command-line mode or starts the window that the executable
// hands over.
#pragma once

#include "app/window.hpp"

namespace app {

// The whole body of main(); never returns.
[[noreturn]] void run_process(int argc, char** argv, RunWindow run_window);

}  // namespace app
