// The command dispatcher: maps each of the page's command names to its
// handler, with typed arguments and a JSON reply (text) or an error text.
// It is a plain function, independent of any window, so the shell, the test
// bridge and the tests all call it the same way.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.hpp"
#include "state/state.hpp"
#include "util/result.hpp"

namespace commands {

// What a handler can reach besides its arguments.
struct Env {
  state::AppState& state;
  state::EventSink& events;
  std::vector<std::string> cli_args;  // the process arguments, program name first
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Ends the application with an exit code (the window closes, the process exits).
  std::function<void(int)> request_exit = [](int) {};
};

// A handler returns the reply as JSON text.
using Handler = std::function<Result<std::string>(Env&, const Args&)>;

class Registry {
 public:
  void add(std::string_view name, Handler h);
  const Handler* find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, Handler>> handlers_;
};

// Every command name the page may send (62).
std::span<const std::string_view> all_command_names();

// Commands of the page's own that lie outside that table: read-only helpers
// that let the page patch its lists instead of reloading them. The
// dispatcher answers them like the others.
std::span<const std::string_view> internal_command_names();

// Commands that change nothing: no database write, no file the system keeps
// (logs and picture cache files aside), no process state. A caller may run
// them on a reader state (AppState::open_reader) beside a long write, so
// they answer from the last committed state, exactly as if they had run
// just before that write; every other command writes and must run one at a
// time in arrival order on the writer state.
bool is_read_only(std::string_view name);

// Runs one command. args_json is the page's argument object as JSON text.
// A name outside the table gets the not-found text; a known name whose
// handler is not part of this build gets a "not available" text. A handler
// that fails abruptly is reported through the failure hook and answered with
// an error; the database lock it held is then poisoned, and later commands
// answer the poisoned-lock text (the thumbnail, preview-image and cover
// commands answer null instead).
Result<std::string> dispatch(Env& env, std::string_view name, std::string_view args_json);
// The same over a given set of handlers (tests use their own).
Result<std::string> dispatch(const Registry& handlers, Env& env, std::string_view name, std::string_view args_json);

// Called with a description of every abrupt failure caught at the dispatcher
// (the crash hook installs its recorder here).
void set_failure_reporter(std::function<void(const std::string&)> reporter);

// Handlers registered per area; each lives beside its commands.
void register_shell_commands(Registry& r);
void register_library_commands(Registry& r);
void register_scan_commands(Registry& r);
void register_read_commands(Registry& r);
void register_organize_commands(Registry& r);
void register_file_commands(Registry& r);
void register_preview_commands(Registry& r);
void register_cleanup_commands(Registry& r);
void register_updater_commands(Registry& r);
void register_diagnostics_commands(Registry& r);

// Reply helpers.
inline std::string null_reply() { return "null"; }
std::string json_reply(const util::Json& j);  // compact, keys ascending

// Runs body with the database lock held; the lock's poisoned text on failure.
template <class F>
Result<std::string> with_db(Env& env, F&& body) {
  auto lock = env.state.lock();
  if (!lock) return fail(lock.error());
  return body((*lock)->conn());
}

}  // namespace commands
