// Batch execution: recheck, pre-delete checks, batch folder, manifest,
// moves, index; a failure after the folder exists undoes the moves.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <utility>

#include "cleanup/batch.hpp"
#include "cleanup/file_move.hpp"
#include "cleanup/manifest.hpp"
#include "cleanup/plan.hpp"
#include "cleanup/policy.hpp"
#include "cleanup/precheck.hpp"
#include "db/db.hpp"
#include "folders/folders.hpp"
#include "query/duplicates.hpp"
#include "util/files.hpp"
#include "util/kill_point.hpp"
#include "util/numbers.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace cleanup {

namespace {

// Most refusals past the first lookups are returned as this object instead of a failed Result, so
// the caller learns the stage reached. rolled_back is true only when moves were made or tried and
// undo brought every file back.
util::Json failure(const std::string& stage, const std::string& error, bool rolled_back = false) {
  return {{"error", error}, {"moved", 0}, {"ok", false}, {"rolled_back", rolled_back}, {"stage", stage}};
}

util::Json log_line(const std::string& stage) {
  return {{"ok", false}, {"op", "cleanup"}, {"stage", stage}, {"ts", db::now_ms()}};
}

// Creates the safe-trash root as needed, then the batch folder itself, which
// must be new: a folder that already exists is never reused.
Status make_batch_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return fail(util::os_text(ec));
  // mkdir is used instead of create_directories because the latter reports success for a folder
  // that exists, while mkdir fails with EEXIST.
  if (::mkdir(dir.c_str(), 0755) != 0) return fail(util::os_text(errno));
  return {};
}

// Deletes recursively, so it may run only while no moved file lies in the folder: before the first
// move, or after a rollback without errors. A failure to delete is dropped and does not change the
// outcome reported.
void remove_batch_dir(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Follows links and gives 0 for a file that cannot be examined, so a vanished file raises no error
// at this step.
int64_t size_on_disk(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}


}  // namespace

Result<util::Json> execute(db::Conn& c, int64_t library_id, const std::string& policy,
                           const std::vector<std::string>& remove_ids) {
  const auto started = std::chrono::steady_clock::now();
  // Both argument checks come before any database access. Failures up to the duplicate search come
  // back as a failed Result; later ones come back as a successful Result holding "ok": false, so a
  // caller has to look at both.
  if (!valid_policy(policy)) return fail(texts::kUnknownPolicy + policy);
  if (remove_ids.empty()) return fail(texts::kRemoveListEmpty);
  auto root_text = library_root_text(c, library_id);
  if (!root_text) return fail(root_text.error());
  // Uses the same group search as plan, so an id planned earlier is accepted only if its asset is
  // still in a duplicate group now.
  auto report = cleanup_groups(c, library_id, *root_text);
  if (!report) return fail(report.error());
  const fs::path root(*root_text);

  // Recheck against the groups as they are now.
  std::map<std::string, std::pair<std::string, std::string>> member_of;  // id -> (hash, rel_path)
  for (const auto& g : report->groups)
    for (const auto& a : g.items) member_of.emplace(a.id, std::make_pair(g.hash, a.rel_path));
  std::vector<util::Json> kept;
  for (const auto& g : report->groups) {
    bool touched = false;
    for (const auto& a : g.items)
      touched = touched || std::find(remove_ids.begin(), remove_ids.end(), a.id) != remove_ids.end();
    // Only groups that lose a copy get a "kept" entry; the others have no part in this batch.
    if (!touched) continue;
    std::vector<models::Asset> members = g.items;
    // Sorts a copy of the group, because the report is read again by nobody in this order; the
    // first member is the one the policy ranks highest, as in plan.
    sort_keep(members, policy);
    const auto& k = members.front();
    kept.push_back({{"asset_id", k.id}, {"group_hash", g.hash}, {"name", k.name}, {"rel_path", k.rel_path},
                    {"size", k.size}});
  }
  std::vector<PlanItem> batch;
  std::vector<std::string> stale;
  // One stale id refuses the whole batch before anything is created. With three ids of which one
  // has left its group, stale_ids holds that one and the other two files stay where they are.
  for (const auto& id : remove_ids) {
    auto found = member_of.find(id);
    if (found == member_of.end()) {
      stale.push_back(id);
      continue;
    }
    const auto& [hash, rel] = found->second;
    const std::string name = last_component(rel);
    // The size is measured on disk now instead of being taken from the index, so the manifest and
    // freed_bytes reflect the files as found. The last field, which plan fills with the
    // modification time, stays 0 here.
    batch.push_back({id, rel, name.empty() ? "file" : name, hash, size_on_disk(root / rel), 0});
  }
  if (!stale.empty()) {
    util::Json out = failure("recheck", folders::fill(texts::kStaleIds, {std::to_string(stale.size())}));
    out["stale_ids"] = stale;
    tail_log(log_line("recheck"));
    return out;
  }

  // Runs while nothing has been created yet, so a failed check can return without any clean-up.
  const Precheck checks = run_precheck(*root_text, batch);
  if (!checks.ok) {
    std::vector<std::string> failed;
    for (const auto& ch : checks.checks)
      if (!ch.ok) failed.push_back(ch.id);
    util::Json out = failure("precheck", folders::fill(texts::kPrecheckFailed, {util::join(failed, ", ")}));
    out["precheck"] = precheck_json(checks, false);
    util::Json line = log_line("precheck");
    line["failed"] = failed;
    tail_log(line);
    return out;
  }

  auto batch_id = new_batch_id();
  if (!batch_id) return failure("trash_dir", texts::kBatchDirFailed + batch_id.error());
  const fs::path dir = safe_trash_root() / *batch_id;
  if (auto made = make_batch_dir(dir); !made) return failure("trash_dir", texts::kBatchDirFailed + made.error());

  Manifest m;
  m.batch_id = *batch_id;
  m.created_at = db::now_ms();
  m.policy = policy;
  m.policy_label = policy_label(policy);
  m.library_id = library_id;
  m.library_root = *root_text;
  // The item order fixes both the numbered trash names and the order of the moves. The absolute
  // path must come from the same root text that goes into library_root, because read_manifest
  // refuses an item whose orig_abs is not the two joined.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto& b = batch[i];
    m.items.push_back({b.asset_id, b.rel_path, util::path_text(root / b.rel_path), trash_name(i + 1, b.rel_path),
                       b.size, b.group_hash});
    m.total_bytes = util::sat_add(m.total_bytes, b.size);
  }
  m.kept = std::move(kept);
  m.note = texts::kManifestNote;
  // The manifest has to be on disk before the first move: if the process stops halfway, it is the
  // record of where each file in the folder belongs.
  std::string manifest_error;
  if (simulate() == "manifest_fail") manifest_error = texts::kSimulatedManifestFail;
  else if (auto w = write_manifest(dir, m); !w) manifest_error = texts::kManifestWriteFailed + w.error();
  if (!manifest_error.empty()) {
    // No file has been moved yet, so the whole folder can go.
    remove_batch_dir(dir);
    util::Json line = log_line("manifest");
    line["error"] = manifest_error;
    tail_log(line);
    return failure("manifest", manifest_error + texts::kNothingDeleted);
  }

  // Undoes the moves so far; the folder goes only when every file is back.
  std::vector<MoveRecord> moved;
  // Captures moved by reference and so acts on the moves completed when it is called. If some file
  // could not go back, the folder and its manifest stay, because that file may still lie there,
  // and the message lists the errors instead of the clean suffix.
  auto undo = [&](const std::string& what, const std::string& clean_suffix, const std::string& stage) {
    const std::vector<std::string> errors = rollback_moves(moved);
    if (errors.empty()) remove_batch_dir(dir);
    util::Json out = failure(
        stage, what + (errors.empty() ? clean_suffix : texts::kRollbackTrouble + util::join(errors, "; ")),
        errors.empty());
    out["rollback_errors"] = errors;
    return out;
  };

  const auto sim = simulate();
  for (std::size_t i = 0; i < m.items.size(); ++i) {
    const auto& it = m.items[i];
    std::string move_error;
    const fs::path target = dir / it.trash_name;
    // Index 1 is the second file, so by then one real move exists to be undone; a batch of one
    // file never reaches this case.
    if (sim == "fail_second" && i == 1) move_error = texts::kSimulatedSecondMove;
    else if (auto r = move_file(root / it.rel_path, target); !r)
      move_error = folders::fill(texts::kMoveOneFailed, {it.rel_path, r.error()});
    if (!move_error.empty()) {
      util::Json out = undo(move_error, texts::kAllMovesRolledBack, "move");
      util::Json line = log_line("move");
      line["rolled_back"] = out["rolled_back"];
      tail_log(line);
      return out;
    }
    // Recorded only after the move succeeded, so undo never tries to bring back a file that did
    // not leave its place.
    moved.push_back({root / it.rel_path, target});
    util::kill_point("cleanup-moved", i + 1);
  }

  // The index changes only once every file has moved. set_missing works in one transaction, so on
  // failure no flag has changed and moving the files back brings disk and index into line again.
  if (auto r = set_missing(c, m.items, true); !r) {
    util::Json out = undo(texts::kIndexUpdateFailed + r.error(), texts::kFilesRolledBack, "index");
    tail_log(log_line("index"));
    return out;
  }

  const double elapsed =
      util::round2(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  // Every failed move has returned above, so the number of items is the number of files moved.
  const auto count = m.items.size();
  // From here on the batch stands: nothing below leads back to undo.
  db::log_op(c, "cleanup", m.batch_id, "execute",
             {{"freed_bytes", m.total_bytes}, {"library_id", library_id}, {"moved", count}, {"policy", policy}});
  tail_log({{"batch_id", m.batch_id},
            {"elapsed_ms", elapsed},
            {"freed_bytes", m.total_bytes},
            {"library_id", library_id},
            {"moved", count},
            {"ok", true},
            {"op", "cleanup"},
            {"policy", policy},
            {"ts", db::now_ms()}});
  util::Json items = util::Json::array();
  for (const auto& it : m.items)
    items.push_back({{"asset_id", it.asset_id},
                     {"hash", it.hash},
                     {"name", last_component(it.rel_path)},
                     {"rel_path", it.rel_path},
                     {"size", it.size},
                     {"trash_name", it.trash_name}});
  return util::Json{{"batch_id", m.batch_id},
                    {"elapsed_ms", elapsed},
                    {"freed_bytes", m.total_bytes},
                    {"items", std::move(items)},
                    {"manifest_path", util::path_text(dir / "manifest.json")},
                    {"moved", count},
                    {"ok", true},
                    {"stage", "done"},
                    {"trash_dir", util::path_text(dir)}};
}

}  // namespace cleanup
