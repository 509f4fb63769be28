/*
 * Reads and writes the canvas_state table, which holds one row per library and node key. Positions
 * and the collapsed flag are written by separate statements, each leaving the other's columns
 * alone on an existing row. A row may therefore exist with a flag but NULL coordinates, either
 * because it was only ever collapsed or because its positions were cleared.
 */
#include "commands/canvas.hpp"

#include "db/db.hpp"

namespace commands {

Result<std::vector<models::CanvasNodeState>> get_canvas_state(db::Conn& c, int64_t library_id) {
  auto st = c.prepare("SELECT node_key, x, y, collapsed FROM canvas_state WHERE library_id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, library_id);
  std::vector<models::CanvasNodeState> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto key = st->get_text(0);
    auto x = st->get_opt_double(1);
    auto y = st->get_opt_double(2);
    auto collapsed = st->get_int(3);
    // One unreadable column drops just this row, whereas a failing step above fails the whole
    // read.
    if (!key || !x || !y || !collapsed) continue;
    out.push_back(models::CanvasNodeState{std::move(*key), *x, *y, *collapsed != 0});
  }
  return out;
}

Status save_canvas_positions(db::Conn& c, int64_t library_id, const std::vector<models::NodePosUpdate>& updates) {
  auto txn = db::Txn::begin(c);
  if (!txn) return fail(txn.error());
  // Taken once, so all rows of one save carry the same time.
  const int64_t now = db::now_ms();
  auto st = c.prepare(
      "INSERT INTO canvas_state(library_id, node_key, x, y, collapsed, updated_at) VALUES(?1, ?2, ?3, ?4, 0, ?5) "
      "ON CONFLICT(library_id, node_key) DO UPDATE SET x = excluded.x, y = excluded.y, updated_at = excluded.updated_at");
  if (!st) return fail(st.error());
  for (const auto& u : updates) {
    // The one prepared statement serves every update; it is reset after each run, as SQLite
    // refuses new bindings on a statement still in progress.
    st->bind(1, library_id).bind(2, u.node_key).bind(3, u.x).bind(4, u.y).bind(5, now);
    if (auto r = st->run(); !r) return fail(r.error());
    (void)st->reset();
  }
  if (auto r = txn->commit(); !r) return fail(r.error());
  // Logged after the commit, so a failed save leaves no "move" entry.
  db::log_op(c, "canvas", std::to_string(library_id), "move",
             util::Json{{"count", static_cast<int64_t>(updates.size())}});
  return {};
}

Status set_canvas_collapsed(state::AppState& state, int64_t library_id, std::string_view node_key, bool collapsed) {
  auto lock = state.lock();
  if (!lock) return fail(lock.error());
  db::Conn& c = (*lock)->conn();
  // A node that was never moved has no row yet, so the insert creates one with NULL coordinates.
  auto st = c.prepare(
      "INSERT INTO canvas_state(library_id, node_key, x, y, collapsed, updated_at) VALUES(?1, ?2, NULL, NULL, ?3, ?4) "
      "ON CONFLICT(library_id, node_key) DO UPDATE SET collapsed = excluded.collapsed, updated_at = excluded.updated_at");
  if (!st) return fail(st.error());
  st->bind(1, library_id).bind(2, node_key).bind(3, collapsed).bind(4, db::now_ms());
  return st->run();
}

Status clear_canvas_positions(db::Conn& c, int64_t library_id) {
  // updated_at is left as it was.
  auto st = c.prepare("UPDATE canvas_state SET x = NULL, y = NULL WHERE library_id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, library_id);
  return st->run();
}

}  // namespace commands
