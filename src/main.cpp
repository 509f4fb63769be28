// Process entry: records the start instant, then either runs one
// command-line mode or starts the window.
#include <csignal>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "app/crash_hook.hpp"
#include "app/startup.hpp"
#include "util/utf8.hpp"

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  app::install_plain_failure_report();
  // A closed reader of our output must not kill us; writes then just fail.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(util::lossy_utf8(argv[i]));

  if (auto mode = app::select_mode(args, app::relaunched_from_env())) app::end_process(app::run_mode(*mode));
  // Ending without static destructors: the maintenance thread may still run.
  app::end_process(app::run_interactive(std::move(args), start));
}
