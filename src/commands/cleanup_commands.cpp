// Handlers of the duplicate-cleanup and safe-trash commands. The plan, the
// execution and the restore hold the database lock for their whole run,
// hashing and file moves included; the batch listing reads only the safe
// trash and takes no lock.
#include "cleanup/batch.hpp"
#include "cleanup/manifest.hpp"
#include "cleanup/plan.hpp"
#include "commands/dispatch.hpp"

namespace commands {

// The lock is a local that lives past the evaluation of the return expression, so the plan is
// finished before the lock is released. The policy is passed on unchecked.
Result<util::Json> plan_duplicate_cleanup(state::AppState& state, int64_t library_id, const std::string& policy,
                                          const std::optional<std::vector<std::string>>& group_hashes) {
  auto lock = state.lock();
  if (!lock) return fail(lock.error());
  return cleanup::plan((*lock)->conn(), library_id, policy, group_hashes);
}

Result<util::Json> execute_duplicate_cleanup(state::AppState& state, int64_t library_id, const std::string& policy,
                                             const std::vector<std::string>& remove_ids) {
  auto lock = state.lock();
  if (!lock) return fail(lock.error());
  return cleanup::execute((*lock)->conn(), library_id, policy, remove_ids);
}

Result<util::Json> restore_cleanup_batch(state::AppState& state, const std::string& batch_id) {
  auto lock = state.lock();
  if (!lock) return fail(lock.error());
  return cleanup::restore((*lock)->conn(), batch_id);
}

namespace {

// Called once the function that held the lock has returned, so turning a large result into text
// does not keep the database locked.
Result<std::string> reply(const Result<util::Json>& r) {
  if (!r) return fail(r.error());
  return json_reply(*r);
}

// Arguments are read one by one before any lock is taken, and the first bad one decides the error.
// A missing or null groupHashes stays distinct from an empty list: the plan receives no value in
// the first case and a list of zero hashes in the second.
Result<std::string> plan_cmd(Env& env, const Args& args) {
  auto lib = args.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto policy = args.str("policy");
  if (!policy) return fail(policy.error());
  auto hashes = args.opt_str_list("groupHashes");
  if (!hashes) return fail(hashes.error());
  return reply(plan_duplicate_cleanup(env.state, *lib, *policy, *hashes));
}

// Unlike groupHashes, removeIds is required: a missing key or null fails before anything is
// executed, though an empty list is passed on.
Result<std::string> execute_cmd(Env& env, const Args& args) {
  auto lib = args.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto policy = args.str("policy");
  if (!policy) return fail(policy.error());
  auto ids = args.str_list("removeIds");
  if (!ids) return fail(ids.error());
  return reply(execute_duplicate_cleanup(env.state, *lib, *policy, *ids));
}

// There is no error value to forward here; an exception would be turned into an error by
// run_handler.
Result<std::string> list_cmd(Env&, const Args&) { return json_reply(cleanup::list_batches()); }

Result<std::string> restore_cmd(Env& env, const Args& args) {
  auto id = args.str("batchId");
  if (!id) return fail(id.error());
  return reply(restore_cleanup_batch(env.state, *id));
}

}  // namespace

// Each name must also stand in kCommands, or dispatch refuses it before looking for the handler.
void register_cleanup_commands(Registry& r) {
  r.add("plan_duplicate_cleanup", plan_cmd);
  r.add("execute_duplicate_cleanup", execute_cmd);
  r.add("list_cleanup_batches", list_cmd);
  r.add("restore_cleanup_batch", restore_cmd);
}

}  // namespace commands
