// The native side every page transport shares: the command Env, the threads
// that run the page's commands, and the asset scope kept in step with the
// registered libraries. Done callbacks run on the main loop.
//
// Commands that write run one at a time, in arrival order, on the command
// thread. Read-only commands (commands::is_read_only) run at once on a few
// reader threads, each with its own reader connection, so a read never
// waits behind a long write: it sees the last committed state, as if it had
// run just before the write in progress (and before writes still queued).
// The picture commands read their rows on a reader thread and render on a
// pool with one thread per core, outside every lock. Replies of writes come
// back in arrival order; reads and pictures answer as soon as they are done.
// Without a database file to open readers on, every command runs on the
// command thread (pictures still render on the pool).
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

#include "commands/dispatch.hpp"
#include "preview/render_pool.hpp"
#include "shell/asset_scope.hpp"
#include "state/state.hpp"

namespace shell {

class Backend {
 public:
  using Dispatcher = std::function<Result<std::string>(commands::Env&, std::string_view, std::string_view)>;
  // Takes the reply itself, so a transport can send it without a copy.
  using Done = std::function<void(Result<std::string>&&)>;

  // An empty dispatcher means the application's own (commands::dispatch,
  // with the picture commands on the render pool); tests pass their own.
  Backend(state::AppState& state, state::EventSink& events, std::vector<std::string> cli_args,
          std::chrono::steady_clock::time_point start, Dispatcher dispatcher = {});
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  commands::Env& env() { return env_; }
  AssetScope& scope() { return scope_; }
  // Threads that read beside the command thread (0: reads run on it).
  unsigned reader_threads() const { return static_cast<unsigned>(readers_.size()); }
  unsigned render_threads() const { return pool_ ? pool_->size() : 0; }

  // Called on the main loop once a command asked the application to end,
  // after that command's reply has been handed back.
  void on_exit(std::function<void(int)> f) { on_exit_ = std::move(f); }

  // Starts the threads; the library roots of the asset scope are read
  // before the first page command that writes runs.
  void start();

  // Queues one application command; done runs on the main loop.
  void submit(std::string name, std::string args_json, Done done);

  // Runs task on a reader thread (on the command thread when there are no
  // readers), beside the read-only commands; it answers on its own.
  void submit_read(std::function<void(commands::Env&)> task);

  // Stops the threads after their current commands. Returns false without
  // waiting when a command is still running (the caller then ends the
  // process without tearing anything down).
  bool stop_if_idle();

 private:
  struct Job {
    std::string name;
    std::string args;
    Done done;  // empty for internal jobs
    std::function<void(commands::Env&)> task;  // a read of the shell's own
  };
  struct Reader {
    std::unique_ptr<state::AppState> state;
    commands::Env env;
    std::thread thread;
  };
  void run_writes();
  void run_reads(Reader& reader);
  // Runs one page command on env's thread and hands its reply to the main loop.
  void answer(commands::Env& env, Job job);
  void refresh_library_roots();
  std::optional<Job> next(std::deque<Job>& queue, std::condition_variable& cv);
  void finished();
  void stop_all();

  commands::Env env_;
  Dispatcher dispatcher_;
  bool picture_pool_ = false;
  std::unique_ptr<preview::RenderPool> pool_;
  AssetScope scope_;
  std::function<void(int)> on_exit_;
  std::optional<int> exit_code_;  // command thread only

  std::mutex mu_;
  std::condition_variable writes_cv_, reads_cv_;
  std::deque<Job> writes_, reads_;
  unsigned running_ = 0;  // commands being run, on any thread
  bool roots_ready_ = false;
  bool stopping_ = false;
  std::thread writer_;
  std::vector<std::unique_ptr<Reader>> readers_;
};

}  // namespace shell
