// Commands that serve the interface shell rather than the library: where the
// data lives, the process arguments, the start-up time, the interface
// self-test's result and its trace lines. None of them uses the database.
#include <chrono>
#include <cstdio>

#include "app-config/identity.hpp"
#include "app-config/platform.hpp"
#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "db/locations.hpp"
#include "util/utf8.hpp"

namespace commands {
namespace {

Result<std::string> app_info(Env&, const Args&) {
  util::Json info = {{"data_dir", util::lossy_utf8(db::data_dir().string())},
                     {"db_path", util::lossy_utf8(db::db_path().string())},
                     {"platform", app_config::kPlatform},
                     {"version", app_config::kVersion}};
  return json_reply(info);
}

Result<std::string> cli_args(Env& env, const Args&) {
  util::Json list = util::Json::array();
  for (const auto& a : env.cli_args) list.push_back(util::lossy_utf8(a));
  return json_reply(list);
}

Result<std::string> boot_report(Env& env, const Args&) {
  auto elapsed = std::chrono::steady_clock::now() - env.start;
  int64_t startup_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (startup_ms < 0) startup_ms = 0;
  util::Json line = {{"startup_ms", startup_ms}, {"ts", db::now_ms()}, {"version", app_config::kVersion}};
  db::append_log(db::diagnostics_dir() / "startup.jsonl", util::dump_compact(line));
  return json_reply(util::Json{{"startup_ms", startup_ms}});
}

// Prints the result line for the automation that started us, keeps a copy,
// and ends the application with 0 whatever the result says.
Result<std::string> ui_selftest_report(Env& env, const Args& args) {
  auto result = args.any("result");
  if (!result) return fail(result.error());
  std::string compact = util::dump_compact(*result);
  std::string line = "UI_SELFTEST_RESULT " + compact + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  db::append_log(db::diagnostics_dir() / "ui-selftest.jsonl", compact);
  env.request_exit(0);
  return null_reply();
}

// The message is written as received: one with line feeds adds several lines.
Result<std::string> ui_trace(Env&, const Args& args) {
  auto msg = args.str("msg");
  if (!msg) return fail(msg.error());
  db::append_log(db::data_dir() / "ui-trace.log", *msg);
  return null_reply();
}

}  // namespace

void register_shell_commands(Registry& r) {
  r.add("app_info", app_info);
  r.add("cli_args", cli_args);
  r.add("boot_report", boot_report);
  r.add("ui_selftest_report", ui_selftest_report);
  r.add("ui_trace", ui_trace);
}

}  // namespace commands
