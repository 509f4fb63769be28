// Moving a folder under a new parent: the disk and the index change
// together through the folder journal, then the library is rescanned.
#include "db/db.hpp"
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"
#include "util/files.hpp"
#include "util/texts.hpp"

namespace fsops {

Result<std::string> move_folder(db::Conn& c, int64_t library_id, std::string_view rel,
                                std::string_view new_parent) {
  auto root = folders::lib_root(c, library_id);
  if (!root) return fail(root.error());
  std::string from = folders::norm_rel(rel), parent = folders::norm_rel(new_parent);
  if (from.empty()) return fail(texts::kMoveRoot);
  if (folders::is_below(parent, from)) return fail(texts::kMoveIntoSelf);
  auto source = folders::movable_inside_root(*root, from);
  if (!source) return fail(source.error());
  // Checked before "already there", so a folder that does not exist is never reported as moved.
  if (!util::is_dir_follow(*source)) return fail(folders::fill(texts::kFolderMissing, {from}));
  auto parent_dir = folders::inside_root(*root, parent);
  if (!parent_dir) return fail(parent_dir.error());
  if (!util::is_dir_follow(*parent_dir))
    return fail(folders::fill(texts::kTargetParentMissing, {folders::shown(parent)}));
  std::string to = folders::join_rel(parent, folders::name_of(from));
  if (to == from) return from;
  if (util::exists_follow(*root / to))
    return fail(folders::fill(texts::kFolderExistsIn, {folders::shown(parent), folders::name_of(from)}));

  // A failed rename reads "移动文件夹失败" here.
  auto as_move = [](std::string err) {
    const std::string full_renamed = texts::kRenameFolderFailed, full_moved = texts::kMoveFolderFailed;
    const std::string renamed = full_renamed.substr(0, full_renamed.find("：{}"));
    const std::string moved = full_moved.substr(0, full_moved.find("：{}"));
    for (auto pos = err.find(renamed); pos != std::string::npos; pos = err.find(renamed, pos + moved.size()))
      err.replace(pos, renamed.size(), moved);
    return err;
  };
  auto n = folders::change_folder_path(c, library_id, *root, from, to, "move", util::Json{{"ts", db::now_ms()}},
                                       as_move);
  if (!n) return fail(n.error());
  (void)rescan(c, library_id);
  db::set_meta(c, "last_folder_sync", std::to_string(db::now_ms()));
  return to;
}

}  // namespace fsops
