// The cleanup plan: for one library and keep policy, which copy of every
// duplicate group would stay, which would go, the bytes freed, and the
// pre-delete checks on the files that would go. It moves nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace cleanup {

// The library's expanded root folder as text (invalid UTF-8 replaced), or
// "library not found: " with the database's text.
Result<std::string> library_root_text(db::Conn& c, int64_t library_id);

// The duplicate groups of the library as the cleanup sees them: copies in
// the application's data directory, where the library holds it, are no
// library content and are left out, and a group left with one copy is no
// group. The errors of query::find_duplicates.
Result<models::DuplicatesReport> cleanup_groups(db::Conn& c, int64_t library_id, const std::string& library_root);

// The plan object. group_hashes, when present and not empty, selects the
// groups with exactly those hashes. Fails on an unknown policy (before any
// database access), an unknown library and a failed duplicate search.
Result<util::Json> plan(db::Conn& c, int64_t library_id, const std::string& policy,
                        const std::optional<std::vector<std::string>>& group_hashes);

}  // namespace cleanup
