#include "shell/backend.hpp"

#include <algorithm>
#include <exception>

#include "commands/preview_commands.hpp"
#include "shell/main_loop.hpp"

namespace shell {

namespace {
// The only command that changes the set of library roots.
constexpr std::string_view kAddLibrary = "add_library";
constexpr unsigned kRenderThreads = 4;
}  // namespace

Backend::Backend(app::AppState& state, app::EventSink& events, std::vector<std::string> cli_args,
                 std::chrono::steady_clock::time_point start, Dispatcher dispatcher)
    : env_{state, events, std::move(cli_args), start}, dispatcher_(std::move(dispatcher)) {
  if (!dispatcher_) {
    dispatcher_ = [](commands::Env& env, std::string_view name, std::string_view args) {
      return commands::dispatch(env, name, args);
    };
    picture_pool_ = true;
    const unsigned threads = std::min(kRenderThreads, std::max(1u, std::thread::hardware_concurrency()));
    pool_ = std::make_unique<preview::RenderPool>(threads);
  }
  // Handlers run on the command thread only, so the exit request needs no lock.
  env_.request_exit = [this](int code) { exit_code_ = code; };
}

Backend::~Backend() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool Backend::stop_if_idle() {
  {
    std::lock_guard<std::mutex> l(mu_);
    if (running_) return false;
    stopping_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
  return true;
}

void Backend::start() {
  {
    std::lock_guard<std::mutex> l(mu_);
    jobs_.push_front(Job{"", "", {}});  // roots refresh
  }
  worker_ = std::thread([this] { run(); });
}

void Backend::submit(std::string name, std::string args_json, Done done) {
  {
    std::lock_guard<std::mutex> l(mu_);
    jobs_.push_back(Job{std::move(name), std::move(args_json), std::move(done)});
  }
  cv_.notify_one();
}

void Backend::refresh_library_roots() {
  auto reply = dispatcher_(env_, "list_libraries", "{}");
  if (reply) scope_.set_library_roots(library_roots_from_reply(*reply));
}

void Backend::run_picture(Job job) {
  auto prepared = commands::prepare_picture(env_, job.name, job.args);
  {
    std::lock_guard<std::mutex> l(mu_);
    running_ = false;
  }
  if (!prepared) {
    post_to_main([done = std::move(job.done), r = Result<std::string>(fail(prepared.error()))] { done(r); });
    return;
  }
  pool_->submit([name = std::move(job.name), done = std::move(job.done), pic = std::move(*prepared)] {
    Result<std::string> reply;
    try {
      reply = commands::picture_reply(pic);
    } catch (const std::exception& e) {
      reply = fail("command " + name + " failed: " + e.what());
    } catch (...) {
      reply = fail("command " + name + " failed");
    }
    post_to_main([done, reply = std::move(reply)] { done(reply); });
  });
}

void Backend::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      running_ = true;
    }
    if (!job.done) {
      refresh_library_roots();
      std::lock_guard<std::mutex> l(mu_);
      running_ = false;
      continue;
    }
    if (picture_pool_ && commands::is_picture_command(job.name)) {
      run_picture(std::move(job));
      continue;
    }
    Result<std::string> result = dispatcher_(env_, job.name, job.args);
    if (job.name == kAddLibrary && result) refresh_library_roots();
    {
      std::lock_guard<std::mutex> l(mu_);
      running_ = false;
    }
    post_to_main([done = std::move(job.done), result = std::move(result)] { done(result); });
    if (exit_code_) {
      int code = *exit_code_;
      exit_code_.reset();
      post_to_main([this, code] {
        if (on_exit_) on_exit_(code);
      });
    }
  }
}

}  // namespace shell
