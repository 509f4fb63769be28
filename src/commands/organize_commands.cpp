// Handlers of this area, wired into the dispatcher: tags, tagging and
// favourites, smart folders, canvas state. Each extracts its arguments in
// order, then runs the body under the database lock.
#include "commands/canvas.hpp"
#include "commands/dispatch.hpp"
#include "commands/smart_folders.hpp"
#include "commands/tagging.hpp"
#include "commands/tags.hpp"

namespace commands {
namespace {

// Works for whatever type models::to_json_text accepts, a single record or a list. A new record
// type needs an overload there before a handler can pass its result here.
template <class T>
Result<std::string> record_reply(const Result<T>& r) {
  if (!r) return fail(r.error());
  return models::to_json_text(*r);
}

// Counterpart of record_reply for operations that return no value: success becomes JSON null, so
// the page still receives valid JSON.
Result<std::string> status_reply(const Status& s) {
  if (!s) return fail(s.error());
  return null_reply();
}

// An omitted color is not an error and gets no default here; the empty optional reaches
// create_tag, which decides what it means. A missing name is reported before color is looked at.
Result<std::string> create_tag_cmd(Env& env, const Args& a) {
  auto name = a.str("name");
  if (!name) return fail(name.error());
  auto color = a.opt_str("color");
  if (!color) return fail(color.error());
  return with_db(env, [&](db::Conn& c) { return record_reply(create_tag(c, *name, *color)); });
}

// Replies with the record rename_tag_inner returns, so the page can show the stored tag without
// asking again.
Result<std::string> rename_tag_cmd(Env& env, const Args& a) {
  auto id = a.str("tagId");
  if (!id) return fail(id.error());
  auto name = a.str("name");
  if (!name) return fail(name.error());
  return with_db(env, [&](db::Conn& c) { return record_reply(rename_tag_inner(c, *id, *name)); });
}

Result<std::string> delete_tag_cmd(Env& env, const Args& a) {
  auto id = a.str("tagId");
  if (!id) return fail(id.error());
  return with_db(env, [&](db::Conn& c) { return status_reply(delete_tag(c, *id)); });
}

// Unlike most handlers here, this one takes no lock and hands over the whole state, because
// set_asset_tags expects the AppState and not a connection. Do not wrap the call in with_db
// without checking how that function locks.
Result<std::string> set_asset_tags_cmd(Env& env, const Args& a) {
  auto ids = a.str_list("assetIds");
  if (!ids) return fail(ids.error());
  auto tag = a.str("tagId");
  if (!tag) return fail(tag.error());
  auto add = a.boolean("add");
  if (!add) return fail(add.error());
  return status_reply(set_asset_tags(env.state, *ids, *tag, *add));
}

// The flag is a required value and not a toggle: sending the same request twice asks for the same
// state both times.
Result<std::string> set_favorite_cmd(Env& env, const Args& a) {
  auto ids = a.str_list("assetIds");
  if (!ids) return fail(ids.error());
  auto fav = a.boolean("favorite");
  if (!fav) return fail(fav.error());
  return with_db(env, [&](db::Conn& c) { return status_reply(set_favorite(c, *ids, *fav)); });
}

Result<std::string> list_smart_folders_cmd(Env& env, const Args&) {
  return with_db(env, [&](db::Conn& c) { return record_reply(list_smart_folders(c)); });
}

// id and enabled stay optional all the way into save_smart_folder, which can thus tell "not given"
// from a given value, such as an omitted enabled from false. The rules travel as text and are not
// parsed here. The state is passed instead of a connection, so no lock is taken in this handler.
Result<std::string> save_smart_folder_cmd(Env& env, const Args& a) {
  auto id = a.opt_str("id");
  if (!id) return fail(id.error());
  auto name = a.str("name");
  if (!name) return fail(name.error());
  auto rules = a.str("rulesJson");
  if (!rules) return fail(rules.error());
  auto enabled = a.opt_boolean("enabled");
  if (!enabled) return fail(enabled.error());
  return record_reply(save_smart_folder(env.state, *id, *name, *rules, *enabled));
}

// Here id and enabled are both required, in contrast to save_smart_folder, where either may be
// left out.
Result<std::string> set_smart_folder_enabled_cmd(Env& env, const Args& a) {
  auto id = a.str("id");
  if (!id) return fail(id.error());
  auto enabled = a.boolean("enabled");
  if (!enabled) return fail(enabled.error());
  return with_db(env, [&](db::Conn& c) { return record_reply(set_smart_folder_enabled(c, *id, *enabled)); });
}

Result<std::string> delete_smart_folder_cmd(Env& env, const Args& a) {
  auto id = a.str("id");
  if (!id) return fail(id.error());
  return with_db(env, [&](db::Conn& c) { return status_reply(delete_smart_folder(c, *id)); });
}

// Reads by library id alone; the saved positions and collapsed nodes are addressed per library, as
// the other canvas commands show by taking the same argument.
Result<std::string> get_canvas_state_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  return with_db(env, [&](db::Conn& c) { return record_reply(get_canvas_state(c, *lib)); });
}

Result<std::string> save_canvas_positions_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  // The whole list is converted before the lock is taken. An error in it ends the command here, so
  // save_canvas_positions never starts on a list that failed to convert.
  auto updates = a.node_pos_updates("updates");
  if (!updates) return fail(updates.error());
  return with_db(env, [&](db::Conn& c) { return status_reply(save_canvas_positions(c, *lib, *updates)); });
}

// The third handler that passes the state on without locking; set_canvas_collapsed receives the
// AppState directly. The flag is the wanted state, so repeating a request does not flip it back.
Result<std::string> set_canvas_collapsed_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto key = a.str("nodeKey");
  if (!key) return fail(key.error());
  auto collapsed = a.boolean("collapsed");
  if (!collapsed) return fail(collapsed.error());
  return status_reply(set_canvas_collapsed(env.state, *lib, *key, *collapsed));
}

Result<std::string> clear_canvas_positions_cmd(Env& env, const Args& a) {
  auto lib = a.i64("libraryId");
  if (!lib) return fail(lib.error());
  return with_db(env, [&](db::Conn& c) { return status_reply(clear_canvas_positions(c, *lib)); });
}

}  // namespace

// These handlers already have the Handler signature, so they go in without wrapping lambdas. The
// strings are the names the page sends: a change here must be matched in the dispatcher's name
// table, or dispatch will not find the command.
void register_organize_commands(Registry& r) {
  r.add("create_tag", create_tag_cmd);
  r.add("rename_tag", rename_tag_cmd);
  r.add("delete_tag", delete_tag_cmd);
  r.add("set_asset_tags", set_asset_tags_cmd);
  r.add("set_favorite", set_favorite_cmd);
  r.add("list_smart_folders", list_smart_folders_cmd);
  r.add("save_smart_folder", save_smart_folder_cmd);
  r.add("set_smart_folder_enabled", set_smart_folder_enabled_cmd);
  r.add("delete_smart_folder", delete_smart_folder_cmd);
  r.add("get_canvas_state", get_canvas_state_cmd);
  r.add("save_canvas_positions", save_canvas_positions_cmd);
  r.add("set_canvas_collapsed", set_canvas_collapsed_cmd);
  r.add("clear_canvas_positions", clear_canvas_positions_cmd);
}

}  // namespace commands
