// Stand-in for builds without the platform shell: there is no window to run.
#include <cstdio>

#include "app/window.hpp"

namespace app {

int run_window(AppState&, std::vector<std::string>, std::chrono::steady_clock::time_point, WindowHooks) {
  std::fprintf(stderr, "the window is not available in this build\n");
  return 1;
}

}  // namespace app
