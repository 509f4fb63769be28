// Moving indexed assets to another folder of their library, and importing
// files and folders from anywhere into a library folder, with the conflict
// policy for a target name that is already taken.
//
// "replace" never destroys what it is asked to move: an occupant that is the
// item itself (through a link) or a folder holding it is refused, and the
// occupant is only set aside under a hidden name until the item has arrived,
// so a failed move puts it back and loses neither. Nor does it remove what
// the same call has just put in place: a later item of that name takes a
// numbered name, as under "both", and its action says "kept_both".
#include <cerrno>
#include <set>

#include "db/db.hpp"
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"
#include "fsops/own_folders.hpp"
#include "fsops/tree.hpp"
#include "models/classify.hpp"
#include "util/files.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace fsops {
namespace {

enum class Policy { Cancel, Replace, Both };

Policy policy_of(std::string_view conflict) {
  if (conflict == "cancel") return Policy::Cancel;
  if (conflict == "replace") return Policy::Replace;
  return Policy::Both;
}

const char* policy_name(Policy p) {
  switch (p) {
    case Policy::Cancel: return "cancel";
    case Policy::Replace: return "replace";
    default: return "both";
  }
}

// Where an entry itself lives: its folder resolved, its own name kept, so a
// link is not followed at the last step.
std::optional<fs::path> location(const fs::path& p) {
  std::error_code ec;
  fs::path dir = fs::canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
  if (ec) return std::nullopt;
  return dir / p.filename();
}

// True when removing the occupant would remove the source with it.
bool holds_source(const fs::path& occupant, const fs::path& source) {
  auto occ = location(occupant), src = location(source);
  if (!occ || !src) return true;  // cannot tell: do not risk it
  if (folders::lies_within(*src, *occ)) return true;
  std::error_code ec;
  fs::path resolved = fs::canonical(source, ec);
  return !ec && folders::lies_within(resolved, *occ);
}

// The occupant renamed to a hidden free name in its own folder.
Result<fs::path> set_aside(const fs::path& occupant) {
  for (int n = 0; n < 1000; ++n) {
    fs::path aside = occupant.parent_path() /
                     (".corvane-replaced-" + std::to_string(db::now_ms()) + "-" + std::to_string(n));
    int e = util::rename_noreplace(occupant, aside);
    if (e == 0) return aside;
    if (e != EEXIST)
      return fail(folders::fill(texts::kReplaceFailed,
                                {folders::fill(texts::kRemoveFailed, {util::path_text(occupant), util::os_text(e)})}));
  }
  return fail(folders::fill(texts::kReplaceFailed,
                            {folders::fill(texts::kRemoveFailed, {util::path_text(occupant), util::os_text(EEXIST)})}));
}

// Puts a set-aside occupant back; the error text grows when that fails.
std::string put_back(const std::optional<fs::path>& aside, const fs::path& occupant, std::string err) {
  if (!aside) return err;
  if (int e = util::rename_noreplace(*aside, occupant); e != 0)
    return folders::fill(texts::kUndoFailed, {err, util::os_text(e)});
  return err;
}

Status finish_replace(const std::optional<fs::path>& aside) {
  if (!aside) return {};
  if (auto ok = remove_path(*aside); !ok) return fail(folders::fill(texts::kReplaceFailed, {ok.error()}));
  return {};
}

// The step for an item whose target dest is taken, under "replace" (when
// replace is set) or keeping both; the callers deal with "cancel" themselves.
// A replace sets the occupant aside (action "replaced"); keeping both moves
// dest to a free numbered name beside it (action "kept_both"). False when the
// occupant holds the source, so the item is skipped; fails only when the
// occupant cannot be set aside.
Result<bool> settle_taken(fs::path& dest, const char*& action, std::optional<fs::path>& aside, const fs::path& source,
                          bool replace) {
  if (!replace) {
    dest = unique_path(dest);
    action = "kept_both";
    return true;
  }
  if (holds_source(dest, source)) return false;
  auto a = set_aside(dest);
  if (!a) return fail(a.error());
  aside = *a;
  action = "replaced";
  return true;
}

// Removes the index row at exactly this path with its tag links and canvas key.
Status forget_row_at(db::Conn& c, int64_t library_id, const std::string& rel) {
  auto st = c.prepare("SELECT id FROM asset WHERE library_id = ?1 AND rel_path = ?2");
  if (!st) return fail(st.error());
  st->bind(1, library_id).bind(2, rel);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return {};
  auto id = st->get_text(0);
  if (!id) return {};
  std::string old_id = *id;
  if (auto ok = db::run_sql(c, "DELETE FROM asset_tag WHERE asset_id = ?1", old_id); !ok) return ok;
  if (auto ok = db::run_sql(c, "DELETE FROM canvas_state WHERE library_id = ?1 AND node_key = ?2", library_id,
                            "asset:" + old_id);
      !ok)
    return ok;
  return db::run_sql(c, "DELETE FROM asset WHERE id = ?1", old_id);
}

// The "/"-joined path of real below root_real (both canonical), "" for the
// root itself; nothing when it lies outside.
std::optional<std::string> rel_below(const fs::path& real, const fs::path& root_real) {
  if (!folders::lies_within(real, root_real)) return std::nullopt;
  std::string rel;
  for (const auto& part : real.lexically_relative(root_real)) {
    if (part == ".") continue;
    if (!rel.empty()) rel += '/';
    rel += util::path_text(part);
  }
  return rel;
}

// The resolved target folder of a command, or the command's error.
Result<fs::path> target_folder(const fs::path& root, const std::string& target) {
  auto dir = folders::inside_root(root, target);
  if (!dir) return fail(dir.error());
  if (!util::is_dir_follow(*dir)) return fail(folders::fill(texts::kTargetFolderMissing, {folders::shown(target)}));
  return dir;
}

}  // namespace

Result<util::Json> move_assets(db::Conn& c, int64_t library_id, const std::vector<std::string>& asset_ids,
                               std::string_view target_arg, std::string_view conflict) {
  auto root = folders::lib_root(c, library_id);
  if (!root) return fail(root.error());
  std::string target = folders::norm_rel(target_arg);
  auto target_dir = target_folder(*root, target);
  if (!target_dir) return fail(target_dir.error());
  const Policy policy = policy_of(conflict);
  const int64_t started = db::now_ms();
  std::error_code ec;
  const fs::path target_real = fs::canonical(*target_dir, ec);
  if (ec) return fail(folders::fill(texts::kTargetFolderMissing, {folders::shown(target)}));
  // A folder reached through a link is recorded at its real place, so the
  // rows name the paths where the files are.
  std::string target_rel = target;
  if (auto root_real = fs::canonical(*root, ec); !ec) {
    auto real = rel_below(target_real, root_real);
    if (!real) return fail(folders::fill(texts::kPathOutside, {target}));
    target_rel = *real;
  }

  util::Json moved = util::Json::array(), skipped = util::Json::array();
  // Paths this call has put files at: "replace" never removes one of them.
  std::set<std::string> placed;
  for (const auto& id : asset_ids) {
    std::string from;
    {
      auto st = c.prepare("SELECT rel_path FROM asset WHERE id = ?1 AND library_id = ?2 AND missing = 0");
      std::optional<std::string> rel;
      if (st) {
        st->bind(1, id).bind(2, library_id);
        auto row = st->step();
        if (row && *row)
          if (auto t = st->get_text(0)) rel = *t;
      }
      if (!rel) {
        skipped.push_back({{"id", id}, {"reason", texts::kAssetGoneOrMissing}});
        continue;
      }
      from = *rel;
    }
    const std::string name = folders::name_of(from);
    auto skip = [&](std::string reason) {
      skipped.push_back({{"id", id}, {"name", name}, {"reason", std::move(reason)}});
    };
    if (folders::parent_of(from) == target_rel) {
      skip(texts::kAlreadyInFolder);
      continue;
    }
    auto source = folders::inside_root(*root, from);
    if (!source) {
      skip(source.error());
      continue;
    }
    if (!util::exists_follow(*source)) {
      skip(texts::kSourceFileMissing);
      continue;
    }
    // The same folder reached another way (a link) is still the same folder.
    if (auto src_dir = fs::canonical(source->parent_path(), ec); !ec && src_dir == target_real) {
      skip(texts::kAlreadyInFolder);
      continue;
    }

    std::string to = folders::join_rel(target_rel, name);
    fs::path dest = *root / to;
    const char* action = "moved";
    std::optional<fs::path> aside;
    if (util::exists_entry(dest)) {
      if (policy == Policy::Cancel) {
        skip(texts::kMoveCancelled);
        continue;
      }
      auto settled = settle_taken(dest, action, aside, *source, policy == Policy::Replace && !placed.contains(to));
      if (!settled) return fail(settled.error());
      if (!*settled) {
        skip(texts::kReplaceOwnSource);
        continue;
      }
      if (!aside) to = folders::join_rel(target_rel, util::path_text(dest.filename()));
    }

    const fs::path occupant = *root / folders::join_rel(target_rel, name);
    auto txn = db::Txn::begin(c);
    if (!txn) return fail(put_back(aside, occupant, txn.error()));
    if (aside) {
      // Inside the asset's transaction, so a failed move keeps the occupant's rows too.
      if (auto ok = forget_row_at(c, library_id, to); !ok) {
        txn->rollback();
        return fail(put_back(aside, occupant, ok.error()));
      }
    }
    if (auto n = move_path(*source, dest); !n) {
      txn->rollback();
      return fail(put_back(aside, occupant, n.error()));
    }
    auto undo = [&](std::string err) {
      txn->rollback();
      if (auto back = move_path(dest, *source); !back) err = folders::fill(texts::kUndoFailed, {err, back.error()});
      return fail(put_back(aside, occupant, std::move(err)));
    };
    auto n = folders::migrate_paths(c, library_id, from, to);
    if (!n) return undo(n.error());
    if (std::string_view(action) == "kept_both") {
      std::string new_name = folders::name_of(to);
      std::string ext = models::ext_of(new_name);
      auto ok = db::run_sql(c, "UPDATE asset SET name = ?1, ext = ?2, kind = ?3 WHERE id = ?4", new_name, ext,
                            models::classify(ext), models::asset_id(library_id, to));
      if (!ok) return undo(ok.error());
    }
    db::log_op(c, "asset", to, "move",
               util::Json{{"action", action}, {"from", from}, {"to", to}, {"ts", started}});
    if (auto ok = txn->commit(); !ok) return undo(ok.error());
    if (auto ok = finish_replace(aside); !ok) return fail(ok.error());
    placed.insert(to);
    moved.push_back({{"action", action}, {"from", from}, {"id", id}, {"name", name}, {"rel_path", to}});
  }
  db::set_meta(c, "last_folder_sync", std::to_string(started));
  return util::Json{{"moved", moved}, {"ok", true}, {"skipped", skipped}, {"target", target}};
}

Result<util::Json> import_paths(db::Conn& c, int64_t library_id, const std::vector<std::string>& sources,
                                std::string_view target_arg, std::string_view mode_arg,
                                std::string_view conflict) {
  auto root = folders::lib_root(c, library_id);
  if (!root) return fail(root.error());
  std::string target = folders::norm_rel(target_arg);
  auto target_dir = target_folder(*root, target);
  if (!target_dir) return fail(target_dir.error());
  const bool move = mode_arg == "move";
  const Policy policy = policy_of(conflict);
  std::error_code ec;
  std::optional<fs::path> root_real, target_real;
  if (auto p = fs::canonical(*root, ec); !ec) root_real = p;
  if (auto p = fs::canonical(*target_dir, ec); !ec) target_real = p;
  const OwnFolders own = own_folders();

  util::Json items = util::Json::array(), skipped = util::Json::array();
  bool cancelled = false;
  // Targets this call has put sources at: "replace" never removes one of them.
  std::set<fs::path> placed;
  for (const auto& src_text : sources) {
    std::string trimmed = util::trim(src_text);
    auto skip_unnamed = [&](std::string reason) {
      skipped.push_back({{"reason", std::move(reason)}, {"src", src_text}});
    };
    if (trimmed.find('\0') != std::string::npos) {
      skip_unnamed(texts::kSourceMissing);
      continue;
    }
    fs::path src(trimmed);
    if (!util::exists_follow(src)) {
      skip_unnamed(texts::kSourceMissing);
      continue;
    }
    if (!src.is_absolute()) {
      skip_unnamed(texts::kSourceNotAbsolute);
      continue;
    }
    while (src.has_relative_path() && src.filename().empty()) src = src.parent_path();  // "dir/" names dir
    std::string name = util::path_text(src.filename());
    if (name.empty() || name == "." || name == "..") {
      skip_unnamed(texts::kNoName);
      continue;
    }
    auto skip = [&](std::string reason) {
      skipped.push_back({{"name", name}, {"reason", std::move(reason)}, {"src", src_text}});
    };
    if (name.starts_with('.')) {
      skip(texts::kHiddenSkipped);
      continue;
    }
    std::optional<fs::path> src_real;
    if (auto p = fs::canonical(src, ec); !ec) src_real = p;
    if (src_real && root_real && folders::lies_within(*root_real, *src_real)) {
      skip(texts::kImportRootOrAbove);
      continue;
    }
    if (src_real && (touches_data_dir(*src_real, own) || holds_trash(*src_real, own))) {
      skip(texts::kImportAppData);
      continue;
    }
    if (src_real && target_real && src_real->parent_path() == *target_real) {
      skip(texts::kAlreadyInFolder);
      continue;
    }
    if (src_real && target_real && util::is_dir_follow(src) && folders::lies_within(*target_real, *src_real)) {
      skip(texts::kImportIntoItself);
      continue;
    }

    fs::path dest = *target_dir / src.filename();
    const fs::path occupant = dest;
    const char* action = "copied";
    std::optional<fs::path> aside;
    if (util::exists_entry(dest)) {
      if (policy == Policy::Cancel) {
        skip(texts::kImportCancelled);
        cancelled = true;
        continue;
      }
      auto settled = settle_taken(dest, action, aside, src, policy == Policy::Replace && !placed.contains(dest));
      if (!settled) return fail(settled.error());
      if (!*settled) {
        skip(texts::kReplaceOwnSource);
        continue;
      }
    }
    auto bytes = move ? move_path(src, dest) : copy_path(src, dest, false);
    if (!bytes) {
      skip(put_back(aside, occupant, bytes.error()));
      continue;
    }
    if (auto ok = finish_replace(aside); !ok) return fail(ok.error());
    placed.insert(dest);

    // The path the index stores: the target folder's real place and the
    // item's own name, so a link that arrived is not resolved to its target.
    std::string rel = util::path_text(dest);
    if (root_real && target_real)
      if (auto below = rel_below(*target_real / dest.filename(), *root_real)) rel = *below;
    // A folder moved by a rename reports the bytes it holds, as a move
    // across file systems does.
    if (move && *bytes == 0 && fs::is_directory(fs::symlink_status(dest, ec))) *bytes = tree_bytes(dest);
    items.push_back({{"action", action},
                     {"bytes", *bytes},
                     {"dst", util::path_text(dest)},
                     {"mode", move ? "move" : "copy"},
                     {"name", name},
                     {"rel_path", rel},
                     {"src", src_text}});
  }

  auto scanned = rescan(c, library_id);
  util::Json scan = scanned ? util::Json{{"added", scanned->added},
                                         {"missing", scanned->missing},
                                         {"moved", scanned->moved},
                                         {"total", scanned->total}}
                            : util::Json{{"error", scanned.error()}};
  db::log_op(c, "library", std::to_string(library_id), "import",
             util::Json{{"conflict", policy_name(policy)},
                        {"items", items.size()},
                        {"mode", move ? "move" : "copy"},
                        {"skipped", skipped.size()},
                        {"target", target}});
  db::set_meta(c, "last_folder_sync", std::to_string(db::now_ms()));
  const bool ok = !items.empty() || skipped.empty();
  return util::Json{{"cancelled", cancelled}, {"conflict", policy_name(policy)},
                    {"items", items},         {"mode", move ? "move" : "copy"},
                    {"ok", ok},               {"scan", scan},
                    {"skipped", skipped},     {"target", target}};
}

}  // namespace fsops
