#include "app/entry.hpp"

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "app/crash_hook.hpp"
#include "app/startup.hpp"
#include "updater/install.hpp"
#include "util/utf8.hpp"

namespace app {

void run_process(int argc, char** argv, RunWindow run_window) {
  const auto start = std::chrono::steady_clock::now();
  install_plain_failure_report();
  // A closed reader of our output must not kill us; writes then just fail.
  std::signal(SIGPIPE, SIG_IGN);

  // An update killed halfway must not leave a broken install behind.
  updater::repair_running_install();

  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(util::lossy_utf8(argv[i]));

  if (auto mode = select_mode(args, relaunched_from_env())) end_process(run_mode(*mode));
  // Ending without static destructors: the maintenance thread may still run.
  end_process(run_interactive(std::move(args), start, run_window));
}

}  // namespace app
