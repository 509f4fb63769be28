// Deleting a folder into the trash's "folders" subfolder with a manifest
// beside it, and restoring such a folder to the place the manifest names.
//
// The manifest is written before the folder moves, so a deletion that
// reports itself restorable always has one; it goes again if the deletion
// is undone.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "db/db.hpp"
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"
#include "fsops/tree.hpp"
#include "util/files.hpp"
#include "util/texts.hpp"

namespace fsops {
namespace {

// Deletion and restoring meet in a pair of siblings in the trash: the folder and a JSON record
// whose path is derived from the folder's. delete_folder collects the affected rows, writes the
// record, moves the folder and then clears the index in one transaction; if that fails, it tries
// to move the folder back. restore_folder gets only the trash path, reads the old relative path
// from the record, moves the folder there and leaves the index to a rescan.
fs::path manifest_of(const fs::path& place) {
  fs::path m = place;
  // Appended as text, not as a path component: "a.b-5" gives "a.b-5.manifest.json", beside the
  // folder rather than inside it.
  m += ".manifest.json";
  return m;
}

Status write_new_file(const fs::path& p, const std::string& bytes) {
  // O_EXCL turns an existing file into an error, so an earlier manifest is never overwritten, and
  // the unlinks below only concern a file created here.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(util::os_text(errno));
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so done tracks the progress and the loop sends the
  // rest; an empty text skips it.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close and unlink may change errno.
      int e = errno;
      ::close(fd);
      ::unlink(p.c_str());
      return fail(util::os_text(e));
    }
    done += static_cast<std::size_t>(n);
  }
  // close can still report a write error, so its result decides whether the file counts as
  // written.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(p.c_str());
    return fail(util::os_text(e));
  }
  return {};
}

Result<std::string> read_small_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(util::os_text(errno));
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return fail(util::os_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

Result<util::Json> delete_folder(db::Conn& c, int64_t library_id, std::string_view rel_arg) {
  auto root = folders::lib_root(c, library_id);
  if (!root) return fail(root.error());
  std::string rel = folders::norm_rel(rel_arg);
  // An empty normal form stands for the library root, which must not go to the trash.
  if (rel.empty()) return fail(texts::kDeleteRoot);
  auto folder = folders::movable_inside_root(*root, rel);
  if (!folder) return fail(folder.error());
  if (!util::is_dir_follow(*folder)) return fail(folders::fill(texts::kFolderMissing, {rel}));

  const fs::path trash_folders = db::trash_dir() / "folders";
  std::error_code ec;
  fs::create_directories(trash_folders, ec);
  if (ec) return fail(folders::fill(texts::kTrashUnavailable, {util::os_text(ec)}));

  // One timestamp serves the place name, the manifest and the sync mark.
  const int64_t deleted_at = db::now_ms();
  // Only the copy used in the trash name is altered: a folder "b:c" deleted at 5 goes to "b_c-5",
  // while rel_path in the manifest keeps the real name.
  std::string safe = folders::name_of(rel);
  for (char& ch : safe)
    if (ch == '/' || ch == '\\' || ch == ':') ch = '_';
  fs::path place = trash_folders / (safe + "-" + std::to_string(deleted_at));
  // Two deletions of one name within one millisecond get separate places.
  while (util::exists_entry(place) || util::exists_entry(manifest_of(place))) place = unique_path(place);
  const fs::path manifest = manifest_of(place);

  const int64_t bytes = tree_bytes(*folder);
  // The ids are read before anything moves, so a failing query returns with the folder still in
  // place.
  std::vector<std::string> ids;
  {
    auto st = c.prepare("SELECT id, rel_path FROM asset WHERE library_id = ?1");
    if (!st) return fail(st.error());
    st->bind(1, library_id);
    for (;;) {
      auto more = st->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      auto id = st->get_text(0);
      auto path = st->get_text(1);
      if (id && path && folders::is_below(*path, rel)) ids.push_back(*id);
    }
  }

  util::Json record{{"assets", ids},
                    {"bytes", bytes},
                    {"deleted_at", deleted_at},
                    {"library_id", library_id},
                    {"original_abs", util::path_text(*folder)},
                    {"rel_path", rel}};
  // Nothing has moved yet, so a failure here needs no undo.
  if (auto ok = write_new_file(manifest, util::dump_compact(record)); !ok)
    return fail(folders::fill(texts::kTrashUnavailable, {ok.error()}));

  if (auto moved = move_path(*folder, place); !moved) {
    // Keep the manifest only when a complete copy did arrive in the trash.
    if (!util::exists_entry(place)) ::unlink(manifest.c_str());
    return fail(folders::fill(texts::kMoveToTrashFailed, {moved.error()}));
  }

  // For failures after the folder has reached the trash. The manifest is removed only once the
  // folder is back, and the caller's error is passed on as the result.
  auto undo = [&](std::string err) -> Result<util::Json> {
    if (auto back = move_path(place, *folder); !back) {
      // The folder stays in the trash and its manifest with it, so it can still be restored.
      return fail(folders::fill(texts::kUndoFailed, {err, back.error()}));
    }
    ::unlink(manifest.c_str());
    return fail(err);
  };
  {
    auto txn = db::Txn::begin(c);
    if (!txn) return undo(txn.error());
    for (const auto& id : ids) {
      if (auto ok = db::run_sql(c, "DELETE FROM asset_tag WHERE asset_id = ?1", id); !ok) {
        // Rolled back before the folder returns, so the index again has the rows for its files.
        txn->rollback();
        return undo(ok.error());
      }
      if (auto ok = db::run_sql(c, "DELETE FROM asset WHERE id = ?1", id); !ok) {
        txn->rollback();
        return undo(ok.error());
      }
      (void)db::run_sql(c, "DELETE FROM canvas_state WHERE library_id = ?1 AND node_key = ?2", library_id,
                        "asset:" + id);
    }
    if (auto keys = c.prepare("SELECT node_key FROM canvas_state WHERE library_id = ?1")) {
      keys->bind(1, library_id);
      // Keys are gathered first and deleted after the loop, so the query does not walk a table
      // that is being changed.
      std::vector<std::string> own;
      // For rel "a/b" this matches "dir:a/b" and keys starting with "grp:a/b|"; the bar keeps
      // "grp:a/bc|" out.
      const std::string dir_key = "dir:" + rel, grp_prefix = "grp:" + rel + "|";
      for (;;) {
        auto more = keys->step();
        if (!more || !*more) break;
        if (auto k = keys->get_text(0); k && (*k == dir_key || k->starts_with(grp_prefix))) own.push_back(*k);
      }
      for (const auto& k : own)
        (void)db::run_sql(c, "DELETE FROM canvas_state WHERE library_id = ?1 AND node_key = ?2", library_id, k);
    }
    db::log_op(c, "folder", rel, "delete",
               util::Json{{"assets", ids.size()}, {"bytes", bytes}, {"trash", util::path_text(place)}});
    // The last step that can still send the folder back; after it the deletion stands.
    if (auto ok = txn->commit(); !ok) return undo(ok.error());
  }
  db::set_meta(c, "last_folder_sync", std::to_string(deleted_at));
  return util::Json{{"assets", ids.size()},          {"bytes", bytes},   {"manifest", util::path_text(manifest)},
                    {"ok", true},                    {"rel_path", rel},  {"restorable", true},
                    {"trash_path", util::path_text(place)}};
}

Result<util::Json> restore_folder(db::Conn& c, int64_t library_id, std::string_view trash_place) {
  auto root = folders::lib_root(c, library_id);
  if (!root) return fail(root.error());
  const std::string place_text(trash_place);
  const fs::path place(place_text);
  // Only a folder directly inside the trash's "folders" subfolder can come back.
  {
    std::error_code ec;
    fs::path trash_real = fs::canonical(db::trash_dir() / "folders", ec);
    std::optional<fs::path> parent_real;
    // If the trash folder could not be resolved, ec is set, parent_real stays empty and the place
    // is refused below.
    if (!ec && place_text.find('\0') == std::string::npos && place.is_absolute() && !place.filename().empty() &&
        place.filename() != "." && place.filename() != "..") {
      if (auto p = fs::canonical(place.parent_path(), ec); !ec) parent_real = p;
    }
    // Resolved parents are compared, so another spelling of the same folder passes, but a place
    // one level deeper, such as "folders/a/b", does not.
    if (!parent_real || *parent_real != trash_real)
      return fail(folders::fill(texts::kNotInFolderTrash, {util::path_text(place)}));
  }

  const fs::path manifest = manifest_of(place);
  auto text = read_small_file(manifest);
  if (!text) return fail(folders::fill(texts::kTrashRecordMissing, {text.error()}));
  auto doc = util::parse_json_marking_duplicates(*text);
  if (!doc) return fail(doc.error());
  // Stays empty when the record is no object, lacks the key or holds a non-string there, so one
  // check covers these cases.
  std::string rel;
  if (doc->is_object()) {
    auto it = doc->find("rel_path");
    if (it != doc->end() && it->is_string()) rel = it->get<std::string>();
  }
  if (rel.empty()) return fail(texts::kTrashRecordIncomplete);
  // A stored path must already be in normal form and stay inside the library.
  if (folders::norm_rel(rel) != rel) return fail(folders::fill(texts::kPathInvalid, {rel}));
  auto dest = folders::inside_root(*root, rel);
  if (!dest) return fail(dest.error());

  std::error_code ec;
  // symlink_status does not follow links, so a link at this place is refused even if it points to
  // a folder.
  if (fs::symlink_status(place, ec).type() != fs::file_type::directory) return fail(texts::kTrashRecordIncomplete);
  if (util::exists_entry(*dest)) return fail(folders::fill(texts::kRestoreOccupied, {rel}));
  // On failure the manifest is kept, since it is what a later attempt reads.
  if (auto moved = move_path(place, *dest); !moved)
    return fail(folders::fill(texts::kRestoreFailed, {moved.error()}));
  ::unlink(manifest.c_str());
  (void)rescan(c, library_id);
  return util::Json{{"ok", true}, {"rel_path", rel}, {"restored", true}};
}

}  // namespace fsops
