// The one select list of whole assets and its row reader.
#pragma once

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/result.hpp"

namespace query {

// Placed after SELECT with the asset table aliased "a"; read by position.
inline constexpr const char* ASSET_COLUMNS =
    "a.id, a.library_id, a.rel_path, a.name, a.ext, a.kind, a.size, a.mtime, a.ctime, a.width, "
    "a.height, a.favorite, a.missing, a.created_at, a.duration_ms, a.color, a.color_family";

// Reads the current row; a value stored with the wrong type fails the row
// with the conversion text. Tags are left empty.
Result<models::Asset> row_to_asset(const db::Stmt& row);

// The same into a record that is used again for every row, so its texts keep
// their storage. Tags are left as they are; after a failure the record holds
// part of the row.
Status read_asset_row(const db::Stmt& row, models::Asset& into);

// The same as views into the statement's row, valid until its next step or
// reset; the row fails exactly where read_asset_row fails it.
Status read_asset_fields(const db::Stmt& row, models::AssetFields& into);

}  // namespace query
