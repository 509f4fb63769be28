#include "app/startup.hpp"

#include "app/crash_hook.hpp"
#include "app/maintenance.hpp"
#include "db/db.hpp"
#include "folders/folders.hpp"
#include "fsops/place_copy.hpp"
#include "state/state.hpp"
#include "util/texts.hpp"

namespace app {

int run_interactive(std::vector<std::string> cli_args, std::chrono::steady_clock::time_point start,
                    RunWindow run_window) {
  install_panic_hook();
  auto conn = db::open();
  if (!conn) panic(std::string(texts::kOpenDbFailed) + ": " + conn.error());
  // Copies that a crash cut short left only hidden temporaries: remove them
  // before any command can start a copy of its own.
  fsops::clean_copy_leftovers(fsops::copy_journal_dir());
  folders::finish_interrupted_changes(*conn, std::nullopt);
  state::AppState state(std::move(*conn));

  WindowHooks hooks;
  hooks.setup = [](commands::Env& env) {
    auto started = start_maintenance_thread(default_maintenance(env.events));
    if (!started) panic("failed to start the maintenance thread: " + started.error());
  };
  return run_window(state, std::move(cli_args), start, std::move(hooks));
}

}  // namespace app
