// Smart folders: named, saved rule sets shared by all libraries. The rules
// are kept as the JSON text the page sent; the rule query engine reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "state/state.hpp"
#include "util/result.hpp"

namespace commands {

// Icon of every folder made here.
inline constexpr const char* kSmartFolderIcon = "🧠";

// Deepest nesting of arrays and objects accepted in a rules text. The rules
// are walked recursively wherever they are evaluated or edited, so a text
// nested deeper than any rule editor produces is refused at the door.
inline constexpr int kMaxRulesDepth = 64;

// Reads a row of the columns id, name, icon, rules_json, enabled,
// created_at, updated_at (in that order).
Result<models::SmartFolder> row_to_smart_folder(const db::Stmt& row);

// All folders, oldest first, paused ones included; unreadable rows are left out.
Result<std::vector<models::SmartFolder>> list_smart_folders(db::Conn& c);

// Creates the folder (no id, or an id no folder has) or updates it. A save
// without `enabled` creates an active folder or keeps the current flag.
// Takes the database lock itself and holds it to the end.
Result<models::SmartFolder> save_smart_folder(state::AppState& state, const std::optional<std::string>& id,
                                              std::string_view name, std::string_view rules_json,
                                              std::optional<bool> enabled);

// Pauses or resumes a folder.
Result<models::SmartFolder> set_smart_folder_enabled(db::Conn& c, std::string_view id, bool enabled);

// Deletes a folder; an unknown id is no error.
Status delete_smart_folder(db::Conn& c, std::string_view id);

}  // namespace commands
