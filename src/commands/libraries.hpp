// Libraries: registered folders, their listing with asset counts and the
// active flag, and which library is active (meta "active_library_id").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/result.hpp"

namespace commands {

// Every library ordered by added_at, each with its expanded path, the number
// of present assets and whether it is the active one.
Result<std::vector<models::Library>> list_libraries_inner(db::Conn& c);

// Registers the folder (canonical path; "@pkg/..." inside the portable root),
// makes it active, records the operation and returns its record. Adding the
// same folder again returns the existing library.
Result<models::Library> add_library_inner(db::Conn& c, std::string_view path);

// Makes an existing library active; "library not found" for an unknown id.
Status set_active_library_inner(db::Conn& c, int64_t library_id);

}  // namespace commands
