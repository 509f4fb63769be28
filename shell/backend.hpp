// The native side every page transport shares: the command Env, the one
// command thread that runs the page's commands one at a time in arrival
// order, and the asset scope kept in step with the registered libraries.
// Replies come back on the main loop, in the order the commands arrived,
// except for the picture commands (thumbnail, preview image, cover): their
// rows are read in order on the command thread, then they render on a pool
// of their own and answer when done, so a grid's pictures render in parallel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/state.hpp"
#include "commands/dispatch.hpp"
#include "preview/render_pool.hpp"
#include "shell/asset_scope.hpp"

namespace shell {

class Backend {
 public:
  using Dispatcher = std::function<Result<std::string>(commands::Env&, std::string_view, std::string_view)>;
  using Done = std::function<void(const Result<std::string>&)>;

  // An empty dispatcher means the application's own (commands::dispatch,
  // with the picture commands on the render pool); tests pass their own.
  Backend(app::AppState& state, app::EventSink& events, std::vector<std::string> cli_args,
          std::chrono::steady_clock::time_point start, Dispatcher dispatcher = {});
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  commands::Env& env() { return env_; }
  AssetScope& scope() { return scope_; }

  // Called on the main loop once a command asked the application to end,
  // after that command's reply has been handed back.
  void on_exit(std::function<void(int)> f) { on_exit_ = std::move(f); }

  // Starts the command thread; the library roots of the asset scope are read
  // before the first page command runs.
  void start();

  // Queues one application command; done runs on the main loop.
  void submit(std::string name, std::string args_json, Done done);

  // Stops the command thread after its current command. Returns false
  // without waiting when a command is still running (the caller then ends
  // the process without tearing anything down).
  bool stop_if_idle();

 private:
  struct Job {
    std::string name;
    std::string args;
    Done done;  // empty for internal jobs
  };
  void run();
  void run_picture(Job job);
  void refresh_library_roots();

  commands::Env env_;
  Dispatcher dispatcher_;
  bool picture_pool_ = false;
  std::unique_ptr<preview::RenderPool> pool_;
  AssetScope scope_;
  std::function<void(int)> on_exit_;
  std::optional<int> exit_code_;  // command thread only

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  bool running_ = false;
  std::thread worker_;
};

}  // namespace shell
