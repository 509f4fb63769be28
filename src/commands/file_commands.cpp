// Handlers of the folder and file commands, wired into the dispatcher. Each
// extracts its arguments in order, then runs the body under the database lock
// (held through file copies and rescans).
#include "commands/file_commands.hpp"

#include <sys/stat.h>

#include "commands/dispatch.hpp"
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"
#include "fsops/tree.hpp"
#include "models/models.hpp"
#include "preview/tool.hpp"
#include "util/process.hpp"
#include "util/texts.hpp"

namespace commands {

Result<util::Json> trash_assets_inner(db::Conn& c, const std::vector<std::string>& asset_ids) {
  return fsops::trash_assets(c, asset_ids);
}

namespace {

// Tries two launchers in turn. The first gets the file as a URI, the second the plain path. When
// both fail to start, the caller sees only xdg-open's error; gio's is dropped.
Status launch_default(const std::filesystem::path& path) {
  auto first = util::spawn_detached({"gio", "open", fsops::file_uri(path)});
  if (first) return {};
  auto second = util::spawn_detached({"xdg-open", path.string()});
  if (second) return {};
  return fail(second.error());
}

}  // namespace

// With reveal false this is just launch_default on the file itself. With reveal true it asks the
// desktop's file manager over the session bus, and a failed or refused request ends in
// launch_default on the parent: for /a/b/c.png the fallback opens /a/b, without a selection.
Status open_path(const std::filesystem::path& path, bool reveal) {
  if (!reveal) return launch_default(path);
  util::ProcessOptions opts;
  // open_cmd calls this with the database lock held, so the limit also bounds how long a file
  // manager that does not answer keeps other commands waiting.
  opts.timeout = std::chrono::milliseconds(5000);
  // ShowItems takes URIs, not paths, hence file_uri. The --print-reply option makes dbus-send wait
  // for the answer, so a missing file manager shows up as a failed run instead of passing
  // unnoticed.
  auto shown = util::run_process({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                                  "--type=method_call", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1.ShowItems", "array:string:" + fsops::file_uri(path),
                                  "string:"},
                                 opts);
  // Two things must hold: the process ran, and it ended well. Either one missing leads to the
  // folder fallback.
  if (shown && shown->ok()) return {};
  return launch_default(path.parent_path());
}

namespace {

// Bridges the fsops functions, which return a JSON value, to the text a handler must return. The
// error text passes through unchanged.
Result<std::string> json_result(const Result<util::Json>& r) {
  if (!r) return fail(r.error());
  return json_reply(*r);
}

Result<std::string> list_folders_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  // The return type is spelled out because the branches return different types, an error from
  // fail() and the JSON text, and the compiler could not deduce one for the lambda.
  return with_db(env, [&](db::Conn& c) -> Result<std::string> {
    auto list = folders::list_folders(c, *lib);
    if (!list) return fail(list.error());
    return models::to_json_text(*list);
  });
}

// Arguments are checked one at a time before the lock is taken, so the first bad one decides the
// error: with both parentRel and name missing, the reply is about parentRel.
Result<std::string> create_folder_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto parent = a.str("parentRel");
  if (!parent) return fail(parent.error());
  auto name = a.str("name");
  if (!name) return fail(name.error());
  return with_db(env, [&](db::Conn& c) -> Result<std::string> {
    // Only the parent is a path and gets cleaned; the name goes on exactly as received, for
    // create_folder to judge.
    auto rel = folders::create_folder(c, *lib, folders::clean_rel(*parent), *name);
    if (!rel) return fail(rel.error());
    // Name and path both come from the path create_folder returned, not from the arguments, so the
    // two always agree with each other.
    return json_reply(util::Json{{"name", folders::name_of(*rel)}, {"ok", true}, {"rel_path", *rel}});
  });
}

// rename_folder and move_folder: the reply's "from" is the argument as received.
template <class Op>
Result<std::string> folder_change_cmd(Env& env, const Args& a, const char* second_key, bool clean_second, Op op) {
  // The op must accept the connection, the library id, the cleaned folder path and the second
  // value, and return the folder's resulting relative path. The second_key names the argument both
  // for reading it and in its error, so it has to be the page's own key.
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto rel = a.str("relPath");
  if (!rel) return fail(rel.error());
  auto second = a.str(second_key);
  if (!second) return fail(second.error());
  return with_db(env, [&](db::Conn& c) -> Result<std::string> {
    // A new name is a name, not a path: only paths are cleaned.
    auto to = op(c, *lib, folders::clean_rel(*rel), clean_second ? folders::clean_rel(*second) : *second);
    if (!to) return fail(to.error());
    return json_reply(util::Json{{"from", *rel}, {"ok", true}, {"rel_path", *to}});
  });
}

// relPath is cleaned before fsops sees it, as in the other folder commands, so one folder is
// addressed by the same text everywhere.
Result<std::string> delete_folder_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto rel = a.str("relPath");
  if (!rel) return fail(rel.error());
  return with_db(env, [&](db::Conn& c) { return json_result(fsops::delete_folder(c, *lib, folders::clean_rel(*rel))); });
}

// trashPath is handed on as received, without clean_rel: it names a place in the trash and not a
// folder of the library.
Result<std::string> restore_folder_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto place = a.str("trashPath");
  if (!place) return fail(place.error());
  return with_db(env, [&](db::Conn& c) { return json_result(fsops::restore_folder(c, *lib, *place)); });
}

Result<std::string> create_file_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto parent = a.str("parentRel");
  if (!parent) return fail(parent.error());
  auto name = a.str("name");
  if (!name) return fail(name.error());
  return with_db(env, [&](db::Conn& c) { return json_result(fsops::create_file(c, *lib, folders::clean_rel(*parent), *name)); });
}

// The asset id and the new name are both plain strings, so swapping them in the call below would
// still compile; keep the id first.
Result<std::string> rename_asset_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto id = a.str("assetId");
  if (!id) return fail(id.error());
  auto name = a.str("newName");
  if (!name) return fail(name.error());
  return with_db(env, [&](db::Conn& c) { return json_result(fsops::rename_asset(c, *lib, *id, *name)); });
}

Result<std::string> move_assets_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto ids = a.str_list("assetIds");
  if (!ids) return fail(ids.error());
  auto target = a.str("targetRel");
  if (!target) return fail(target.error());
  // Two layers: the outer result fails on an unusable argument and ends the command, while an
  // empty inner optional is no error and becomes "both" below.
  auto conflict = a.opt_str("conflict");
  if (!conflict) return fail(conflict.error());
  return with_db(env, [&](db::Conn& c) {
    return json_result(fsops::move_assets(c, *lib, *ids, folders::clean_rel(*target), conflict->value_or("both")));
  });
}

// Takes the most arguments of the file commands, and the last two are optional. A call with just
// libraryId, srcPaths and targetRel runs as mode "copy" with conflict "both". The defaults are set
// here, so import_paths always receives a definite value for each.
Result<std::string> import_paths_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto sources = a.str_list("srcPaths");
  if (!sources) return fail(sources.error());
  auto target = a.str("targetRel");
  if (!target) return fail(target.error());
  auto mode = a.opt_str("mode");
  if (!mode) return fail(mode.error());
  auto conflict = a.opt_str("conflict");
  if (!conflict) return fail(conflict.error());
  return with_db(env, [&](db::Conn& c) {
    // Only the target is relative to the library and cleaned; the source paths are passed on
    // untouched.
    return json_result(
        fsops::import_paths(c, *lib, *sources, folders::clean_rel(*target), mode->value_or("copy"), conflict->value_or("both")));
  });
}

// Needs no library id: the asset ids alone select the rows. It goes through trash_assets_inner so
// that this command and the direct callers of that function share one path.
Result<std::string> trash_assets_cmd(Env& env, const Args& a) {
  auto ids = a.str_list("assetIds");
  if (!ids) return fail(ids.error());
  return with_db(env, [&](db::Conn& c) { return json_result(trash_assets_inner(c, *ids)); });
}

// Shared body of open_asset and reveal_asset; only the flag given to open_path differs. Success
// has nothing to report, so the reply is null.
Result<std::string> open_cmd(Env& env, const Args& a, bool reveal) {
  auto id = a.str("assetId");
  if (!id) return fail(id.error());
  return with_db(env, [&](db::Conn& c) -> Result<std::string> {
    auto path = preview::asset_abs_path(c, *id);
    if (!path) return fail(texts::kAssetPathNotFound);
    struct stat sb {};
    // Checked before launching because open_path does not wait for the application, whose own
    // complaint about a missing file would never reach the reply. stat follows links, so a link
    // whose target is gone counts as gone too.
    if (::stat(path->c_str(), &sb) != 0) return fail(texts::kFileGone);
    if (auto ok = open_path(*path, reveal); !ok) return fail(ok.error());
    return null_reply();
  });
}

}  // namespace

void register_file_commands(Registry& r) {
  r.add("list_folders", list_folders_cmd);
  r.add("create_folder", create_folder_cmd);
  // The wrapper fixes the parameters a Handler has no room for. The false keeps newName uncleaned,
  // since it is a name.
  r.add("rename_folder", [](Env& env, const Args& a) {
    return folder_change_cmd(env, a, "newName", false, folders::rename_folder);
  });
  // Here the second value is a folder path, so it is cleaned like relPath. The operation comes
  // from fsops, whereas renaming uses folders.
  r.add("move_folder", [](Env& env, const Args& a) {
    return folder_change_cmd(env, a, "newParent", true, fsops::move_folder);
  });
  r.add("delete_folder", delete_folder_cmd);
  r.add("restore_folder", restore_folder_cmd);
  r.add("create_file", create_file_cmd);
  r.add("rename_asset", rename_asset_cmd);
  r.add("move_assets", move_assets_cmd);
  r.add("import_paths", import_paths_cmd);
  r.add("trash_assets", trash_assets_cmd);
  // Both names share open_cmd; the last argument is the reveal flag, so exchanging the two would
  // swap the commands' behaviour without a compile error.
  r.add("open_asset", [](Env& env, const Args& a) { return open_cmd(env, a, false); });
  r.add("reveal_asset", [](Env& env, const Args& a) { return open_cmd(env, a, true); });
}

}  // namespace commands
