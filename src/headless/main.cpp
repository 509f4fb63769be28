// The executable of builds without the platform shell: every command-line
// mode works, but there is no window to run.
#include <cstdio>

#include "app/entry.hpp"

namespace {

int no_window(state::AppState&, std::vector<std::string>, std::chrono::steady_clock::time_point, app::WindowHooks) {
  std::fprintf(stderr, "the window is not available in this build\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) { app::run_process(argc, argv, no_window); }
