// Canvas state per library: the stored position and collapsed flag of each
// node, under the node's key. Keys are stored as given and never interpreted
// here; the builders below are the one place that spells their format, for
// the operations that rewrite or delete keys when files and folders move.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "state/state.hpp"
#include "util/result.hpp"

namespace commands {

// Node keys: the library root, a folder, a folder's group of one kind (an
// empty rel_path for groups directly under the root), and an asset.
inline constexpr const char* kRootNodeKey = "root";
inline std::string dir_node_key(std::string_view rel_path) { return "dir:" + std::string(rel_path); }
inline std::string group_node_key(std::string_view rel_path, std::string_view kind) {
  return "grp:" + std::string(rel_path) + "|" + std::string(kind);
}
// Every group key of one folder begins with this text (byte for byte).
inline std::string group_node_key_prefix(std::string_view rel_path) { return "grp:" + std::string(rel_path) + "|"; }
inline std::string asset_node_key(std::string_view asset_id) { return "asset:" + std::string(asset_id); }

// Every stored row of a library, in no particular order; unreadable rows are
// left out. Runs on a connection the caller has already locked.
Result<std::vector<models::CanvasNodeState>> get_canvas_state(db::Conn& c, int64_t library_id);

// Stores the positions in the given order inside one transaction (a later
// update of the same key wins); new rows start expanded, existing rows keep
// their collapsed flag. All rows or none.
Status save_canvas_positions(db::Conn& c, int64_t library_id, const std::vector<models::NodePosUpdate>& updates);

// Stores a node's collapsed flag; an existing row keeps its position. Takes
// the database lock itself and holds it to the end.
Status set_canvas_collapsed(state::AppState& state, int64_t library_id, std::string_view node_key, bool collapsed);

// Forgets every stored position of a library; rows and flags stay.
Status clear_canvas_positions(db::Conn& c, int64_t library_id);

}  // namespace commands
