// Creating an empty file in a library folder and giving an asset's file a new
// name in the same folder.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "db/db.hpp"
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"
#include "fsops/tree.hpp"
#include "models/classify.hpp"
#include "util/files.hpp"
#include "util/texts.hpp"

namespace fsops {

namespace {

// A failed scan becomes an "error" field instead of failing the request, because the file has been
// created by then.
util::Json scan_summary(const Result<models::ScanResult>& r) {
  if (!r) return util::Json{{"error", r.error()}};
  return util::Json{{"added", r->added}, {"total", r->total}};
}

}  // namespace

// Adds no asset row itself: it creates the file, logs the operation and then calls rescan. The
// reply says "ok" even when that scan fails.
Result<util::Json> create_file(db::Conn& c, int64_t library_id, std::string_view parent_arg,
                               std::string_view name_arg) {
  auto root = folders::lib_root(c, library_id);
  if (!root) return fail(root.error());
  auto name = validate_file_name(name_arg);
  if (!name) return fail(name.error());
  std::string parent = folders::norm_rel(parent_arg);
  auto parent_dir = folders::inside_root(*root, parent);
  if (!parent_dir) return fail(parent_dir.error());
  if (!util::is_dir_follow(*parent_dir)) return fail(folders::fill(texts::kParentMissing, {folders::shown(parent)}));
  std::string rel = folders::join_rel(parent, *name);
  fs::path target = *root / rel;
  if (util::exists_follow(target)) return fail(folders::fill(texts::kFileExistsIn, {folders::shown(parent), *name}));
  // O_EXCL makes creation and the existence test one step, so a file that appears after the test
  // above is never opened or overwritten. It also refuses a dangling link at the target.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(folders::fill(texts::kCreateFileFailed, {util::os_text(errno)}));
  ::close(fd);
  db::log_op(c, "asset", rel, "create", util::Json{{"name", *name}, {"parent", parent}, {"size", 0}});
  auto scanned = rescan(c, library_id);
  return util::Json{{"name", *name}, {"ok", true}, {"rel_path", rel}, {"scan", scan_summary(scanned)}};
}

// The disk rename takes place inside an open transaction. The checks come first, then the file
// moves, then the rows; any later failure goes through undo, so disk and index keep the same name.
Result<util::Json> rename_asset(db::Conn& c, int64_t library_id, const std::string& asset_id,
                                std::string_view new_name) {
  auto root = folders::lib_root(c, library_id);
  if (!root) return fail(root.error());
  std::string from;
  {
    // The block destroys the read statement before the transaction begins.
    auto st = c.prepare("SELECT rel_path FROM asset WHERE id = ?1 AND library_id = ?2");
    if (!st) return fail(texts::kAssetMissing);
    st->bind(1, asset_id).bind(2, library_id);
    auto row = st->step();
    if (!row || !*row) return fail(texts::kAssetMissing);
    auto rel = st->get_text(0);
    if (!rel) return fail(texts::kAssetMissing);
    from = std::move(*rel);
  }
  auto name = validate_file_name(new_name);
  if (!name) return fail(name.error());
  std::string parent = folders::parent_of(from);
  // Ends before the disk is looked at, so an unchanged name succeeds even when the file is
  // missing.
  if (folders::name_of(from) == *name)
    return util::Json{{"from", from}, {"ok", true}, {"rel_path", from}, {"unchanged", true}};
  std::string to = folders::join_rel(parent, *name);
  auto source = folders::inside_root(*root, from);
  if (!source) return fail(source.error());
  fs::path target = *root / to;
  if (!util::exists_follow(*source)) return fail(texts::kSourceFileMissing);
  if (util::exists_follow(target)) return fail(folders::fill(texts::kFileTargetExists, {*name}));

  auto txn = db::Txn::begin(c);
  if (!txn) return fail(txn.error());
  // Comes before the disk rename, so a refusal has no file to put back.
  if (auto ok = folders::migrate_check(c, library_id, from, to); !ok) return fail(ok.error());
  if (int e = util::rename_noreplace(*source, target); e != 0) {
    if (e == EEXIST) return fail(folders::fill(texts::kFileTargetExists, {*name}));
    return fail(folders::fill(texts::kRenameFailed, {util::os_text(e)}));
  }
  // Rolls the rows back and then returns the file to its old name. If that fails as well, the
  // message carries both the first error and the reason the file could not be put back.
  auto undo = [&](std::string err) {
    txn->rollback();
    if (int e = util::rename_noreplace(target, *source); e != 0)
      err = folders::fill(texts::kUndoFailed, {err, util::os_text(e)});
    return fail(err);
  };
  // The path is a file here, so it matches its own row and new_path_of yields exactly to.
  auto moved = folders::migrate_paths(c, library_id, from, to);
  if (!moved) return undo(moved.error());
  std::string ext = models::ext_of(*name);
  // migrate_paths sets only id and path, so name, extension and kind follow here. The row already
  // has its new id: after "a/x.txt" becomes "a/y.md", it is found by the id of "a/y.md".
  auto up = c.prepare("UPDATE asset SET name = ?1, ext = ?2, kind = ?3 WHERE id = ?4");
  if (!up) return undo(up.error());
  up->bind(1, *name).bind(2, ext).bind(3, models::classify(ext)).bind(4, models::asset_id(library_id, to));
  if (auto ok = up->run(); !ok) return undo(ok.error());
  db::log_op(c, "asset", to, "rename", util::Json{{"from", from}, {"to", to}});
  if (auto ok = txn->commit(); !ok) return undo(ok.error());
  return util::Json{{"from", from}, {"name", *name}, {"ok", true}, {"rel_path", to}};
}

}  // namespace fsops
