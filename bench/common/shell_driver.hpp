// What the shell benchmarks share: the shell's own command backend on a
// fresh data directory (the same threads and code path as the window), a
// main loop to receive its replies on, and the machine's load average.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "db/db.hpp"
#include "shell/backend.hpp"
#include "state/state.hpp"

namespace bench {

// The first three fields of /proc/loadavg.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Runs the default main context until done() holds.
inline void spin_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// The backend the window builds, over the index of data_dir (created
// empty, then given to fill before the backend starts).
class ShellDriver {
 public:
  explicit ShellDriver(const std::filesystem::path& data_dir, const std::function<bool(db::Conn&)>& fill = {}) {
    std::filesystem::remove_all(data_dir);
    setenv("CORVANE_DATA_DIR", data_dir.c_str(), 1);
    auto conn = db::open();
    if (!conn || (fill && !fill(*conn))) {
      std::fprintf(stderr, "cannot prepare the index: %s\n", conn ? conn->last_error().c_str() : conn.error().c_str());
      std::exit(1);
    }
    state_ = std::make_unique<state::AppState>(std::move(*conn));
    backend_ = std::make_unique<shell::Backend>(*state_, sink_, std::vector<std::string>{"corvane"},
                                                std::chrono::steady_clock::now());
    backend_->start();
  }
  ~ShellDriver() {
    backend_.reset();
    state_.reset();
  }

  shell::Backend& backend() { return *backend_; }

  // Sends one command and waits for its reply (an error ends the benchmark).
  std::string call(const std::string& name, const std::string& args) {
    bool done = false;
    std::string reply;
    backend_->submit(name, args, [&](const Result<std::string>& r) {
      if (!r) {
        std::fprintf(stderr, "%s failed: %s\n", name.c_str(), r.error().c_str());
        std::exit(1);
      }
      reply = *r;
      done = true;
    });
    spin_until([&] { return done; });
    return reply;
  }

 private:
  state::NullEventSink sink_;
  std::unique_ptr<state::AppState> state_;
  std::unique_ptr<shell::Backend> backend_;
};

}  // namespace bench
