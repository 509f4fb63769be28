/*
 * Runs commands away from the main thread and posts their replies back to it. One writer thread
 * takes jobs from writes_ and up to four readers take them from reads_, each with its own Env;
 * next hands out a job and answer carries it out. Picture commands are prepared on those threads
 * and finished on the render pool. mu_ guards the queues, running_, stopping_ and roots_ready_.
 * Nothing runs until start, whose first job loads the library roots that reads wait for.
 */
#include "shell/backend.hpp"

#include <algorithm>
#include <exception>

#include "commands/preview_commands.hpp"
#include "shell/main_loop.hpp"

namespace shell {

namespace {
// The only command that changes the set of library roots.
constexpr std::string_view kAddLibrary = "add_library";

// Reads are short row reads and lists; a few threads keep one slow read
// (a large list, a document's text) from holding up the others.
unsigned reader_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }
}  // namespace

Backend::Backend(state::AppState& state, state::EventSink& events, std::vector<std::string> cli_args,
                 std::chrono::steady_clock::time_point start, Dispatcher dispatcher)
    : env_{state, events, cli_args, start}, dispatcher_(std::move(dispatcher)) {
  if (!dispatcher_) {
    dispatcher_ = [](commands::Env& env, std::string_view name, std::string_view args) {
      return commands::dispatch(env, name, args);
    };
    // Picture commands bypass dispatcher_, so the pool is switched on only along with the built-in
    // dispatcher.
    picture_pool_ = true;
    pool_ = std::make_unique<preview::RenderPool>();  // one thread per core
  }
  // The exit request is honoured for commands of the command thread only
  // (no read-only command asks for it), so it needs no lock.
  env_.request_exit = [this](int code) { exit_code_ = code; };
  for (unsigned i = 0, n = reader_count(); i < n; ++i) {
    auto reader_state = state.open_reader();
    // Having fewer readers is fine, and with none at all submit sends reads to the writer.
    if (!reader_state) break;
    auto* state_ptr = reader_state->get();
    readers_.push_back(std::unique_ptr<Reader>(
        new Reader{std::move(*reader_state), commands::Env{*state_ptr, events, cli_args, start}, {}}));
  }
}

Backend::~Backend() { stop_all(); }

// Threads are joined only while joinable, so the destructor may call this again after
// stop_if_idle.
void Backend::stop_all() {
  {
    std::lock_guard<std::mutex> l(mu_);
    // Setting the flag under the lock keeps a thread that is about to wait from missing the
    // wakeup.
    stopping_ = true;
  }
  writes_cv_.notify_all();
  reads_cv_.notify_all();
  if (writer_.joinable()) writer_.join();
  for (auto& r : readers_)
    if (r->thread.joinable()) r->thread.join();
}

bool Backend::stop_if_idle() {
  {
    // The check and the flag share one lock, so next cannot hand out a job between them.
    std::lock_guard<std::mutex> l(mu_);
    if (running_ > 0) return false;
    stopping_ = true;
  }
  stop_all();
  return true;
}

void Backend::start() {
  {
    std::lock_guard<std::mutex> l(mu_);
    // A job with neither done nor task marks the roots refresh. It goes to the front, ahead of
    // commands submitted before start.
    writes_.push_front(Job{"", "", {}, {}});  // roots refresh
  }
  writer_ = std::thread([this] { run_writes(); });
  for (auto& r : readers_) r->thread = std::thread([this, reader = r.get()] { run_reads(*reader); });
}

void Backend::submit(std::string name, std::string args_json, Done done) {
  // This must be worked out before name is moved into the job below.
  const bool read = !readers_.empty() && commands::is_read_only(name);
  {
    std::lock_guard<std::mutex> l(mu_);
    (read ? reads_ : writes_).push_back(Job{std::move(name), std::move(args_json), std::move(done), {}});
  }
  (read ? reads_cv_ : writes_cv_).notify_one();
}

void Backend::submit_read(std::function<void(commands::Env&)> task) {
  const bool read = !readers_.empty();
  {
    std::lock_guard<std::mutex> l(mu_);
    (read ? reads_ : writes_).push_back(Job{"", "", {}, std::move(task)});
  }
  (read ? reads_cv_ : writes_cv_).notify_one();
}

std::optional<Backend::Job> Backend::next(std::deque<Job>& queue, std::condition_variable& cv) {
  std::unique_lock<std::mutex> l(mu_);
  // Reads wait for the first roots refresh, so a path they answer is
  // already inside the asset scope.
  const bool* ready = &queue == &reads_ ? &roots_ready_ : nullptr;
  cv.wait(l, [&] { return stopping_ || (!queue.empty() && (!ready || *ready)); });
  // Stopping wins over queued jobs: they are dropped and their done is not called.
  if (stopping_) return std::nullopt;
  Job job = std::move(queue.front());
  queue.pop_front();
  // Counted under the same lock as the removal, so a job is always seen as either queued or
  // running.
  ++running_;
  return job;
}

void Backend::finished() {
  std::lock_guard<std::mutex> l(mu_);
  --running_;
}

void Backend::refresh_library_roots() {
  auto reply = dispatcher_(env_, "list_libraries", "{}");
  // A failed reply leaves the previous roots in place.
  if (reply) scope_.set_library_roots(library_roots_from_reply(*reply));
}

void Backend::answer(commands::Env& env, Job job) {
  if (job.task) {
    job.task(env);
    finished();
    return;
  }
  if (picture_pool_ && commands::is_picture_command(job.name)) {
    // Only this step uses env, which belongs to the current thread; the pool gets just the
    // prepared picture.
    auto prepared = commands::prepare_picture(env, job.name, job.args);
    finished();
    if (!prepared) {
      post_to_main([done = std::move(job.done), r = Result<std::string>(fail(prepared.error()))]() mutable {
        done(std::move(r));
      });
      return;
    }
    pool_->submit([name = std::move(job.name), done = std::move(job.done), pic = std::move(*prepared)] {
      Result<std::string> reply;
      // An exception becomes a failed reply, so the caller still gets an answer.
      try {
        reply = commands::picture_reply(pic);
      } catch (const std::exception& e) {
        reply = fail("command " + name + " failed: " + e.what());
      } catch (...) {
        reply = fail("command " + name + " failed");
      }
      post_to_main([done, reply = std::move(reply)]() mutable { done(std::move(reply)); });
    });
    return;
  }
  Result<std::string> result = dispatcher_(env, job.name, job.args);
  // The roots are refreshed before the reply is posted, so the new library's files can already be
  // served when the caller hears of it.
  if (job.name == kAddLibrary && result) refresh_library_roots();
  finished();
  post_to_main([done = std::move(job.done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void Backend::run_writes() {
  while (auto job = next(writes_, writes_cv_)) {
    if (!job->done && !job->task) {
      refresh_library_roots();
      {
        // The flag and the count change under one lock; calling finished here would lock mu_ a
        // second time.
        std::lock_guard<std::mutex> l(mu_);
        roots_ready_ = true;
        --running_;
      }
      // All readers may be waiting for the flag, so one notification would not be enough.
      reads_cv_.notify_all();
      continue;
    }
    answer(env_, std::move(*job));
    // The command set this on the same thread during answer, and the exit is posted after its
    // reply.
    if (exit_code_) {
      int code = *exit_code_;
      exit_code_.reset();
      post_to_main([this, code] {
        if (on_exit_) on_exit_(code);
      });
    }
  }
}

void Backend::run_reads(Reader& reader) {
  while (auto job = next(reads_, reads_cv_)) answer(reader.env, std::move(*job));
}

}  // namespace shell
