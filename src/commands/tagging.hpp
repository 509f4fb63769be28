// What the user says about a set of assets: attaching or detaching one tag,
// and the favourite mark. Each call applies its whole list in one transaction
// (all rows or none) and then writes one operation-log row. Ids are not
// checked: unknown asset ids change nothing, an unknown tag id is linked all
// the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "state/state.hpp"
#include "util/result.hpp"

namespace commands {

// Takes the database lock itself and holds it to the end.
Status set_asset_tags(state::AppState& state, const std::vector<std::string>& asset_ids, std::string_view tag_id,
                      bool add);

// Runs on a connection the caller has already locked.
Status set_favorite(db::Conn& c, const std::vector<std::string>& asset_ids, bool favorite);

}  // namespace commands
