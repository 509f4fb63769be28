/*
 * Writes tag links and favorite marks, running one prepared statement once per asset id and
 * resetting it between rounds. An error returns before the commit. The log row is written after
 * the commit, so a lost log row can't undo the change. An empty list still commits and still logs
 * a row with an empty id array.
 */
#include "commands/tagging.hpp"

#include "db/db.hpp"

namespace commands {
namespace {

util::Json id_array(const std::vector<std::string>& ids) {
  util::Json out = util::Json::array();
  for (const auto& id : ids) out.push_back(id);
  return out;
}

Status apply_tag(db::Conn& c, const std::vector<std::string>& asset_ids, std::string_view tag_id, bool add) {
  auto txn = db::Txn::begin(c);
  if (!txn) return fail(txn.error());
  // The key (asset_id, tag_id) lets OR IGNORE skip a link that exists already, so adding a tag
  // twice keeps the first added_at.
  auto st = c.prepare(add ? "INSERT OR IGNORE INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, ?2, ?3)"
                          : "DELETE FROM asset_tag WHERE asset_id = ?1 AND tag_id = ?2");
  if (!st) return fail(st.error());
  for (const auto& id : asset_ids) {
    st->bind(1, id).bind(2, tag_id);
    // Only the insert has a third parameter; the delete takes two.
    if (add) st->bind(3, db::now_ms());
    if (auto r = st->run(); !r) return fail(r.error());
    (void)st->reset();
  }
  if (auto r = txn->commit(); !r) return fail(r.error());
  db::log_op(c, "asset_tag", tag_id, add ? "add" : "remove", util::Json{{"asset_ids", id_array(asset_ids)}});
  return {};
}

}  // namespace

Status set_asset_tags(state::AppState& state, const std::vector<std::string>& asset_ids, std::string_view tag_id,
                      bool add) {
  auto lock = state.lock();
  if (!lock) return fail(lock.error());
  return apply_tag((*lock)->conn(), asset_ids, tag_id, add);
}

Status set_favorite(db::Conn& c, const std::vector<std::string>& asset_ids, bool favorite) {
  auto txn = db::Txn::begin(c);
  if (!txn) return fail(txn.error());
  auto st = c.prepare("UPDATE asset SET favorite = ?1 WHERE id = ?2");
  if (!st) return fail(st.error());
  for (const auto& id : asset_ids) {
    st->bind(1, favorite).bind(2, id);
    if (auto r = st->run(); !r) return fail(r.error());
    (void)st->reset();
  }
  if (auto r = txn->commit(); !r) return fail(r.error());
  util::Json payload = util::Json::object();
  payload["asset_ids"] = id_array(asset_ids);
  payload["favorite"] = favorite;
  db::log_op(c, "asset", "", "favorite", payload);
  return {};
}

}  // namespace commands
