// Handlers of the diagnostics and report commands.
#include "cleanup/manifest.hpp"
#include "commands/dispatch.hpp"
#include "commands/reports.hpp"
#include "diagnostics/export.hpp"
#include "folders/folders.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace commands {

namespace {

namespace fs = std::filesystem;

// Both keys must be present as strings. A caller without a stack has to send an empty string,
// since null or a missing key fails and nothing is logged.
Result<std::string> log_client_error_cmd(Env&, const Args& args) {
  auto message = args.str("message");
  if (!message) return fail(message.error());
  auto stack = args.str("stack");
  if (!stack) return fail(stack.error());
  log_client_error(*message, *stack);
  return null_reply();
}

Result<std::string> portable_info_cmd(Env&, const Args&) { return json_reply(portable_info_value()); }

Result<std::string> export_diagnostics_cmd(Env& env, const Args& args) {
  auto target = args.str("targetDir");
  if (!target) return fail(target.error());
  // The window's process has no meaningful working folder, so a relative
  // target would land somewhere the user never chose.
  const std::string trimmed = util::trim(*target);
  // An empty or blank target passes this check and is left to export_package. The trimmed copy
  // serves only the check and the message: "exports" is refused here, while an accepted target is
  // handed on exactly as sent.
  if (!trimmed.empty() && !fs::path(trimmed).is_absolute())
    return fail(folders::fill(texts::kDiagTargetRelative, {trimmed}));
  return with_db(env, [&](db::Conn& c) -> Result<std::string> {
    auto reply = diagnostics::export_package(*target, c);
    if (!reply) return fail(reply.error());
    return json_reply(*reply);
  });
}

// Listed in kReadOnly, unlike export_diagnostics, so perf_report_inner must not come to depend on
// a write of its own.
Result<std::string> perf_report_cmd(Env& env, const Args&) {
  return with_db(env, [](db::Conn& c) -> Result<std::string> { return json_reply(perf_report_inner(c)); });
}

}  // namespace

// The names are matched exactly by dispatch and must agree with kCommands.
void register_diagnostics_commands(Registry& r) {
  r.add("log_client_error", log_client_error_cmd);
  r.add("portable_info", portable_info_cmd);
  r.add("perf_report", perf_report_cmd);
  r.add("export_diagnostics", export_diagnostics_cmd);
}

}  // namespace commands
