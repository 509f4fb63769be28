// Handlers of the duplicate-cleanup and safe-trash commands.
#include "cleanup/manifest.hpp"
#include "commands/dispatch.hpp"

namespace commands {

namespace {

Result<std::string> list_cleanup_batches_cmd(Env&, const Args&) { return json_reply(cleanup::list_batches()); }

}  // namespace

void register_cleanup_commands(Registry& r) { r.add("list_cleanup_batches", list_cleanup_batches_cmd); }

}  // namespace commands
