// Batch restore: every file of a batch back at its path and verified, or
// none of them. A file that never left its place counts as back, so a batch
// whose execution (or an earlier restore) was cut short still comes back;
// so does one whose copy across file systems was made but whose source was
// not yet removed: the file at its place has the item's bytes, and its copy
// in the batch goes once the whole batch is back.
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "cleanup/batch.hpp"
#include "cleanup/file_move.hpp"
#include "cleanup/manifest.hpp"
#include "cleanup/precheck.hpp"
#include "db/db.hpp"
#include "folders/folders.hpp"
#include "util/files.hpp"
#include "util/kill_point.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace cleanup {

namespace {

bool valid_batch_id(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
           ch == '_';
  });
}

bool is_regular_follow(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The item's file is at its original path: a regular file (not a link) with
// the item's bytes. A batch killed before its last move, or a restore killed
// before its last move back, leaves such files, and a move across file
// systems killed between its durable copy and the removal of its source
// leaves one in both places.
bool still_in_place(const ManifestItem& it) {
  struct stat st {};
  if (::lstat(it.orig_abs.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto digest = sha256_file(it.orig_abs);
  return digest && *digest == it.hash;
}


}  // namespace

Result<util::Json> restore(db::Conn& c, const std::string& batch_id) {
  if (!valid_batch_id(batch_id)) return fail(texts::kBatchIdInvalid);
  const fs::path dir = safe_trash_root() / batch_id;
  auto manifest = read_manifest(dir);
  if (!manifest)
    return fail(folders::fill(manifest_present(dir) ? texts::kBatchManifestDamaged : texts::kBatchManifestMissing,
                              {batch_id}));
  Manifest& m = *manifest;
  if (m.restored)
    return util::Json{
        {"batch_id", batch_id}, {"error", texts::kBatchAlreadyRestored}, {"ok", false}, {"stage", "recheck"}};

  std::vector<MoveRecord> moved;
  // Batch copies of files found back in place with their bytes; removed only
  // once the whole batch is restored, so a failed restore leaves them as
  // they were.
  std::vector<fs::path> leftovers;
  std::string error;
  for (const auto& it : m.items) {
    const fs::path in_batch = dir / it.trash_name;
    const fs::path original(it.orig_abs);
    if (!is_regular_follow(in_batch)) {
      if (still_in_place(it)) continue;
      error = texts::kTrashFileMissing + it.trash_name;
      break;
    }
    const bool occupied = util::exists_follow(original) || util::exists_entry(original);
    if (occupied && still_in_place(it)) {
      leftovers.push_back(in_batch);
      continue;
    }
    // Anything else there, a dangling link included, stops the whole batch.
    if (occupied) {
      error = texts::kOriginalOccupied + it.orig_abs;
      break;
    }
    std::error_code ec;
    fs::create_directories(original.parent_path(), ec);
    if (ec) {
      error = texts::kOriginalDirFailed + util::os_text(ec);
      break;
    }
    if (auto r = move_file(in_batch, original); !r) {
      error = folders::fill(texts::kMoveBackFailed, {it.rel_path, r.error()});
      break;
    }
    moved.push_back({original, in_batch});
    util::kill_point("cleanup-restored", moved.size());
    auto digest = sha256_file(original);
    if (!digest || *digest != it.hash) {
      error = texts::kRestoreHashMismatch + it.rel_path;
      break;
    }
  }

  // Puts the restored files back into the batch folder, last first.
  auto return_to_batch = [&](bool with_path) {
    std::vector<std::string> errors;
    for (auto r = moved.rbegin(); r != moved.rend(); ++r)
      if (auto mv = move_file(r->original, r->in_batch); !mv)
        errors.push_back(with_path ? util::path_text(r->original) + ": " + mv.error() : mv.error());
    return errors;
  };

  if (!error.empty()) {
    const std::vector<std::string> errors = return_to_batch(true);
    tail_log({{"batch_id", batch_id}, {"error", error}, {"ok", false}, {"op", "restore"}, {"ts", db::now_ms()}});
    return util::Json{
        {"batch_id", batch_id},
        {"error",
         error + (errors.empty() ? texts::kRestoreRolledBack : texts::kRollbackTrouble + util::join(errors, "; "))},
        {"ok", false},
        {"restored", 0},
        {"rollback_errors", errors},
        {"stage", "restore"},
        {"verified", 0}};
  }

  if (auto r = set_missing(c, m.items, false); !r) {
    const std::vector<std::string> errors = return_to_batch(false);
    return util::Json{{"batch_id", batch_id},
                      {"error", texts::kIndexResetFailed + r.error() +
                                    (errors.empty() ? texts::kFilesRolledBack
                                                    : texts::kRollbackTrouble + util::join(errors, "; "))},
                      {"ok", false},
                      {"restored", 0},
                      {"rollback_errors", errors},
                      {"stage", "index"}};
  }

  for (const auto& p : leftovers) {
    std::error_code ec;
    fs::remove(p, ec);
  }
  const auto count = m.items.size();
  m.restored = true;
  m.restored_at = db::now_ms();
  (void)write_manifest(dir, m);
  db::log_op(c, "cleanup", batch_id, "restore", {{"restored", count}, {"verified", count}});
  tail_log({{"batch_id", batch_id},
            {"ok", true},
            {"op", "restore"},
            {"restored", count},
            {"ts", db::now_ms()},
            {"verified", count}});
  util::Json items = util::Json::array();
  for (const auto& it : m.items)
    items.push_back({{"asset_id", it.asset_id},
                     {"hash", it.hash},
                     {"orig_abs", it.orig_abs},
                     {"rel_path", it.rel_path},
                     {"size", it.size},
                     {"verified", true}});
  return util::Json{{"batch_id", batch_id},       {"items", std::move(items)}, {"ok", true},
                    {"restored", count},          {"stage", "done"},           {"total_bytes", m.total_bytes},
                    {"verified", count}};
}

}  // namespace cleanup
