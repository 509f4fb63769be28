// The product's window: the shell's window with the product page.
#include "app/window.hpp"

#include "shell/window.hpp"

namespace app {

int run_window(AppState& state, std::vector<std::string> cli_args, std::chrono::steady_clock::time_point start,
               WindowHooks hooks) {
  return shell::run_window_with(state, std::move(cli_args), start, std::move(hooks),
                                shell::WindowOptions{.files = shell::product_web_files()});
}

}  // namespace app
