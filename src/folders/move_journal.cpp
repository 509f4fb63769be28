// The journal of folder renames and moves. Each change of a folder's path is
// recorded (library, old and new path) and committed before the disk rename;
// the transaction that moves the rows deletes the record. A record that is
// still there after a kill tells the next start or scan which change was cut
// short, so the rows follow the folder instead of being re-paired file by
// file, and tag links and canvas keys are kept.
#include "db/db.hpp"
#include "folders/folders.hpp"
#include "util/files.hpp"
#include "util/kill_point.hpp"
#include "util/texts.hpp"

namespace folders {

namespace {

Status drop_intent(db::Conn& c, int64_t seq) {
  auto st = c.prepare("DELETE FROM folder_move WHERE seq = ?1");
  if (!st) return fail(st.error());
  st->bind(1, seq);
  return st->run();
}

struct Intent {
  int64_t seq = 0;
  int64_t library_id = 0;
  std::string op, from, to;
};

std::vector<Intent> pending(db::Conn& c, std::optional<int64_t> library_id) {
  std::vector<Intent> out;
  auto st = c.prepare(
      "SELECT seq, library_id, op, from_rel, to_rel FROM folder_move WHERE ?1 IS NULL OR library_id = ?1 "
      "ORDER BY seq");
  if (!st) return out;
  st->bind(1, library_id);
  while (true) {
    auto more = st->step();
    if (!more || !*more) break;
    auto seq = st->get_int(0);
    auto lib = st->get_int(1);
    auto op = st->get_text(2);
    auto from = st->get_text(3);
    auto to = st->get_text(4);
    if (seq && lib && op && from && to) out.push_back({*seq, *lib, *op, *from, *to});
  }
  return out;
}

// Finishes one record: when the folder is at its new path and gone from
// the old one, the rename happened and the rows follow it; otherwise the
// disk was never changed (or cannot tell) and the record is dropped.
void finish(db::Conn& c, const Intent& in) {
  auto root = lib_root(c, in.library_id);
  if (!root) return;  // the folder is unreachable now; decide when it is back
  const bool renamed = util::is_dir_follow(*root / in.to) && !util::exists_entry(*root / in.from);
  if (!renamed) {
    (void)drop_intent(c, in.seq);
    return;
  }
  auto txn = db::Txn::begin(c);
  if (!txn) return;
  auto n = migrate_paths(c, in.library_id, in.from, in.to);
  if (n) {
    db::log_op(c, "folder", in.to, in.op,
               util::Json{{"assets", *n}, {"from", in.from}, {"recovered", true}, {"to", in.to}});
    if (drop_intent(c, in.seq) && txn->commit()) return;
  }
  // Rows that cannot follow are left to the scan.
  txn->rollback();
  (void)drop_intent(c, in.seq);
}

}  // namespace

void finish_interrupted_changes(db::Conn& c, std::optional<int64_t> library_id) {
  for (const auto& in : pending(c, library_id)) finish(c, in);
}

Result<int64_t> change_folder_path(db::Conn& c, int64_t library_id, const fs::path& root, const std::string& from,
                                   const std::string& to, const std::string& op, const util::Json& extra,
                                   const std::function<std::string(std::string)>& disk_error) {
  int64_t seq = 0;
  {
    auto txn = db::Txn::begin(c);
    if (!txn) return fail(txn.error());
    if (auto ok = migrate_check(c, library_id, from, to); !ok) return fail(ok.error());
    auto st = c.prepare(
        "INSERT INTO folder_move(library_id, op, from_rel, to_rel, created_at) VALUES(?1, ?2, ?3, ?4, ?5)");
    if (!st) return fail(st.error());
    st->bind(1, library_id).bind(2, op).bind(3, from).bind(4, to).bind(5, db::now_ms());
    if (auto ok = st->run(); !ok) return fail(ok.error());
    seq = c.last_insert_rowid();
    if (auto ok = txn->commit(); !ok) return fail(ok.error());
  }
  util::kill_point("folder-intent");

  if (auto ok = rename_on_disk(root, from, to); !ok) {
    (void)drop_intent(c, seq);
    return fail(disk_error(ok.error()));
  }
  auto txn = db::Txn::begin(c);
  // Puts the folder back; when that fails too the record stays, so the next
  // start moves the rows after the folder.
  auto undo = [&](std::string err) -> Result<int64_t> {
    if (txn) txn->rollback();
    int e = util::rename_noreplace(root / to, root / from);
    if (e != 0) return fail(fill(texts::kUndoFailed, {err, util::os_text(e)}));
    (void)drop_intent(c, seq);
    return fail(std::move(err));
  };
  if (!txn) return undo(txn.error());
  auto n = migrate_paths(c, library_id, from, to);
  if (!n) return undo(n.error());
  util::Json payload = extra;
  payload["assets"] = *n;
  payload["from"] = from;
  payload["to"] = to;
  db::log_op(c, "folder", to, op, payload);
  if (auto ok = drop_intent(c, seq); !ok) return undo(ok.error());
  util::kill_point("folder-renamed");
  if (auto ok = txn->commit(); !ok) return undo(ok.error());
  util::kill_point("folder-committed");
  return *n;
}

}  // namespace folders
