// The product's executable: the shared entry with the shell's window showing
// the product page.
#include "app/entry.hpp"
#include "shell/window.hpp"

namespace {

int product_window(state::AppState& state, std::vector<std::string> cli_args,
                   std::chrono::steady_clock::time_point start, app::WindowHooks hooks) {
  return shell::run_window_with(state, std::move(cli_args), start, std::move(hooks),
                                shell::WindowOptions{.files = shell::product_web_files()});
}

}  // namespace

int main(int argc, char** argv) { app::run_process(argc, argv, product_window); }
