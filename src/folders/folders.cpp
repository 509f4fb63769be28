// The folder tree read from disk and the folder operations: create and
// rename, each keeping the index rows, tag links and canvas keys in step.
#include "folders/folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "db/data_subtree.hpp"
#include "db/db.hpp"
#include "models/classify.hpp"
#include "util/files.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace folders {
namespace {

// Appends the folders below the open folder fd (taken over and closed);
// true when at least one was found directly in it. Entry types come from
// the directory read itself; only a file system that does not report them
// costs a stat per entry. The folder at leave_out (original bytes; the data
// directory where the library holds it) is no library folder.
bool walk(int fd, const std::string& rel, const std::string& raw_rel, std::string_view leave_out,
          std::vector<models::FolderInfo>& out) {
  // On success the stream owns fd and closedir releases it. On failure fd still belongs to this
  // function and has to be closed by hand, or it would leak.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  bool any = false;
  while (const dirent* e = ::readdir(d)) {
    const char* raw = e->d_name;
    if (raw[0] == '.') continue;  // hidden, and "." and ".."
    if (e->d_type != DT_DIR) {
      if (e->d_type != DT_UNKNOWN) continue;
      struct stat sb {};
      // Without following links, a link to a folder is skipped here just as DT_DIR skips it above,
      // so the walk cannot run in circles through links.
      if (::fstatat(::dirfd(d), raw, &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(sb.st_mode)) continue;
    }
    // Two spellings travel down the tree. The original bytes open folders and are compared with
    // leave_out; the UTF-8 text, where invalid bytes may have been replaced, goes into the result
    // only.
    std::string child_raw = raw_rel.empty() ? std::string(raw) : raw_rel + "/" + raw;
    if (!leave_out.empty() && child_raw == leave_out) continue;
    // Set before the folder is opened, so a parent counts as having children even when its only
    // subfolder cannot be read. The left-out folder does not count.
    any = true;
    std::string name = util::lossy_utf8(raw);
    std::string child_rel = rel.empty() ? name : rel + "/" + name;
    // An index rather than a reference, because the recursion appends to out and may reallocate
    // it.
    std::size_t at = out.size();
    // A top-level folder has depth 1; "a/b/c" holds two slashes and has depth 3.
    const int64_t depth = 1 + static_cast<int64_t>(std::count(child_rel.begin(), child_rel.end(), '/'));
    out.push_back({child_rel, name_of(child_rel), depth, false});
    int child = ::openat(::dirfd(d), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The right side of an assignment is evaluated first, so out[at] is looked up after the
    // recursion has grown the vector. A folder that cannot be opened stays listed with
    // has_children false.
    if (child >= 0) out[at].has_children = walk(child, child_rel, child_raw, leave_out, out);
  }
  ::closedir(d);
  return any;
}

struct Row {
  std::string id;
  std::string rel_path;
};

// Filters with is_below instead of a LIKE pattern, so "%" and "_" in folder names stay ordinary
// characters. The rows are collected up front, which lets migrate_paths update the table after
// this query has ended.
Result<std::vector<Row>> rows_below(db::Conn& c, int64_t library_id, std::string_view p) {
  auto st = c.prepare("SELECT id, rel_path FROM asset WHERE library_id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, library_id);
  std::vector<Row> rows;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto id = st->get_text(0);
    auto rel = st->get_text(1);
    if (!id || !rel || !is_below(*rel, p)) continue;
    rows.push_back({std::move(*id), std::move(*rel)});
  }
  return rows;
}

// Needs a rel_path for which is_below(rel_path, from) holds, otherwise substr may throw. From
// "a/b" to "a/x", "a/b/c.png" leaves "/c.png" and becomes "a/x/c.png". A path equal to from
// becomes to itself, which is how a single file is renamed.
std::string new_path_of(std::string_view rel_path, std::string_view from, std::string_view to) {
  std::string_view rest = rel_path.substr(from.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) return std::string(to);
  return std::string(to) + "/" + std::string(rest);
}

Result<int64_t> count_rows_at(db::Conn& c, int64_t library_id, const std::string& rel) {
  auto st = c.prepare("SELECT COUNT(*) FROM asset WHERE library_id = ?1 AND rel_path = ?2");
  if (!st) return fail(st.error());
  st->bind(1, library_id).bind(2, rel);
  auto row = st->step();
  if (!row || !*row) return fail(row ? std::string("no row") : row.error());
  return st->get_int(0);
}

}  // namespace

Result<std::vector<models::FolderInfo>> list_folders(db::Conn& c, int64_t library_id) {
  auto root = lib_root(c, library_id);
  if (!root) return fail(root.error());
  std::vector<models::FolderInfo> out;
  const auto own_data = db::DataDirInLibrary::of(*root);
  // The root may itself be a symbolic link, so O_NOFOLLOW is left out here. A root that cannot be
  // opened gives an empty list, not an error.
  if (int fd = ::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0)
    walk(fd, "", "", own_data.rel(), out);
  // Byte order does not keep a folder next to its children: "a", "a-b", "a/b" is the sorted order,
  // since "-" comes before "/". Equal texts keep the order in which they were read.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.rel_path < b.rel_path; });
  return out;
}

Result<std::string> create_folder(db::Conn& c, int64_t library_id, std::string_view parent_arg,
                                  std::string_view name_arg) {
  auto root = lib_root(c, library_id);
  if (!root) return fail(root.error());
  auto name = validate_name(name_arg);
  if (!name) return fail(name.error());
  std::string parent = norm_rel(parent_arg);
  auto parent_dir = inside_root(*root, parent);
  if (!parent_dir) return fail(parent_dir.error());
  // mkdir creates one level only, so the parent has to exist already.
  if (!util::is_dir_follow(*parent_dir)) return fail(fill(texts::kParentMissing, {shown(parent)}));
  std::string rel = join_rel(parent, *name);
  fs::path target = *root / rel;
  // This test exists for the clearer message. mkdir has the last word: an entry that appears in
  // between makes it fail and is reported through the system's error text.
  if (util::exists_follow(target)) return fail(fill(texts::kFolderExistsIn, {shown(parent), *name}));
  if (::mkdir(target.c_str(), 0777) != 0) return fail(fill(texts::kCreateFolderFailed, {util::os_text(errno)}));
  db::log_op(c, "folder", rel, "create", util::Json{{"name", *name}, {"parent", parent}});
  return rel;
}

// Each failure leaves the disk as it was. change_folder_path relies on this when it drops its
// journal record after an error from here.
Status rename_on_disk(const fs::path& root, std::string_view old_rel, std::string_view new_rel) {
  fs::path source = root / std::string(old_rel);
  fs::path target = root / std::string(new_rel);
  if (!util::is_dir_follow(source)) return fail(fill(texts::kFolderMissing, {old_rel}));
  if (util::exists_follow(target)) return fail(fill(texts::kFolderTargetExists, {name_of(new_rel)}));
  int e = util::rename_noreplace(source, target);
  // The target may have appeared after the test above, so the refusal of the rename itself gets
  // the same message.
  if (e == EEXIST || e == ENOTEMPTY) return fail(fill(texts::kFolderTargetExists, {name_of(new_rel)}));
  if (e != 0) return fail(fill(texts::kRenameFolderFailed, {util::os_text(e)}));
  return {};
}

// Writes nothing, so it can run before the disk is touched. Any row already at a new path refuses
// the change, even one that would itself move away.
Status migrate_check(db::Conn& c, int64_t library_id, std::string_view from_arg, std::string_view to_arg) {
  std::string from = norm_rel(from_arg), to = norm_rel(to_arg);
  auto rows = rows_below(c, library_id, from);
  if (!rows) return fail(rows.error());
  std::vector<std::string> targets;
  for (const auto& r : *rows) targets.push_back(new_path_of(r.rel_path, from, to));
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  for (const auto& t : targets) {
    auto n = count_rows_at(c, library_id, t);
    if (n && *n > 0) return fail(fill(texts::kAssetPathTaken, {t}));
  }
  return {};
}

// An asset's id is derived from library and path, so a new path means a new id, and whatever
// refers to the old id must be rewritten with it. An error can leave earlier rows already changed;
// the caller has to roll back.
Result<int64_t> migrate_paths(db::Conn& c, int64_t library_id, std::string_view from_arg,
                              std::string_view to_arg) {
  std::string from = norm_rel(from_arg), to = norm_rel(to_arg);
  auto rows = rows_below(c, library_id, from);
  if (!rows) return fail(rows.error());
  for (const auto& r : *rows) {
    std::string new_rel = new_path_of(r.rel_path, from, to);
    std::string new_id = models::asset_id(library_id, new_rel);
    // The row's own id is excluded, so a row whose path stays the same does not collide with
    // itself.
    if (auto st = c.prepare("SELECT COUNT(*) FROM asset WHERE library_id = ?1 AND rel_path = ?2 AND id <> ?3")) {
      st->bind(1, library_id).bind(2, new_rel).bind(3, r.id);
      auto row = st->step();
      if (row && *row) {
        auto n = st->get_int(0);
        if (n && *n > 0) return fail(fill(texts::kAssetPathTaken, {new_rel}));
      }
    }
    auto up = c.prepare("UPDATE asset SET id = ?1, rel_path = ?2 WHERE id = ?3");
    if (!up) return fail(up.error());
    up->bind(1, new_id).bind(2, new_rel).bind(3, r.id);
    if (auto ok = up->run(); !ok) return fail(ok.error());
    // With an unchanged id the tag links and canvas key still point to the right row.
    if (new_id == r.id) continue;
    // OR IGNORE skips a link that would break a uniqueness rule, so one duplicate does not abort
    // the whole change.
    auto tags = c.prepare("UPDATE OR IGNORE asset_tag SET asset_id = ?1 WHERE asset_id = ?2");
    if (!tags) return fail(tags.error());
    tags->bind(1, new_id).bind(2, r.id);
    if (auto ok = tags->run(); !ok) return fail(ok.error());
    auto key = c.prepare("UPDATE canvas_state SET node_key = ?1 WHERE library_id = ?2 AND node_key = ?3");
    if (!key) return fail(key.error());
    key->bind(1, "asset:" + new_id).bind(2, library_id).bind(3, "asset:" + r.id);
    if (auto ok = key->run(); !ok) return fail(ok.error());
  }

  // The folder's own node and kind groups follow it; its subfolders' keys do not.
  auto keys = c.prepare("SELECT node_key FROM canvas_state WHERE library_id = ?1");
  if (!keys) return fail(keys.error());
  keys->bind(1, library_id);
  // For "a/b" these match "dir:a/b" and keys such as "grp:a/b|x", but not "dir:a/b/c". The closing
  // "|" keeps "grp:a/bc|x" from matching.
  const std::string dir_key = "dir:" + from, grp_prefix = "grp:" + from + "|";
  // Collected first and applied afterwards, because changing canvas_state while the query is still
  // stepping through it could skip rows or return them twice.
  std::vector<std::pair<std::string, std::string>> renames;
  for (;;) {
    auto more = keys->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto k = keys->get_text(0);
    if (!k) continue;
    if (*k == dir_key) renames.emplace_back(*k, "dir:" + to);
    else if (k->starts_with(grp_prefix)) renames.emplace_back(*k, "grp:" + to + "|" + k->substr(grp_prefix.size()));
  }
  for (const auto& [old_key, new_key] : renames) {
    auto up = c.prepare("UPDATE OR IGNORE canvas_state SET node_key = ?1 WHERE library_id = ?2 AND node_key = ?3");
    if (!up) return fail(up.error());
    up->bind(1, new_key).bind(2, library_id).bind(3, old_key);
    if (auto ok = up->run(); !ok) return fail(ok.error());
  }
  // Counts asset rows only; renamed canvas keys are not included.
  return static_cast<int64_t>(rows->size());
}

Result<std::string> rename_folder(db::Conn& c, int64_t library_id, std::string_view rel,
                                  std::string_view new_name) {
  auto root = lib_root(c, library_id);
  if (!root) return fail(root.error());
  std::string from = norm_rel(rel);
  // Texts such as "/" normalise to the empty path, so they are refused here as the root too.
  if (from.empty()) return fail(texts::kRenameRoot);
  if (auto inside = movable_inside_root(*root, from); !inside) return fail(inside.error());
  auto name = validate_name(new_name);
  if (!name) return fail(name.error());
  // The comparison uses the trimmed name. An unchanged name succeeds without touching the journal,
  // the disk or the operation log.
  if (name_of(from) == *name) return from;
  std::string to = join_rel(parent_of(from), *name);

  // The disk error is passed on as it is, and no extra fields go into the log row.
  auto n = change_folder_path(c, library_id, *root, from, to, "rename", util::Json::object(),
                              [](std::string err) { return err; });
  if (!n) return fail(n.error());
  return to;
}

}  // namespace folders
