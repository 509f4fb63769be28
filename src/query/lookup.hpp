// Reads shared by the other read paths: one asset by id, the tags of a list
// of assets (one library-wide statement, whatever the list's length), and
// every tag with its count of present assets in a library.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/result.hpp"

namespace query {

// The asset of that id with its tags, missing ones included; an unknown id
// fails with texts::kNoRows.
Result<models::Asset> get_asset(db::Conn& c, std::string_view asset_id);

// Fills the tags of the given assets (count 0, NOCASE name order) from one
// statement over the library's tag links. An asset id listed twice gets its
// tags at its first place only. When the statement cannot be prepared the
// lists are left as they are; an error while reading its rows fails, so tag
// lists are never silently cut short.
Status attach_tags(db::Conn& c, int64_t library_id, std::vector<models::Asset>& assets);

// Every tag, NOCASE name order, with the number of present assets of the
// library that carry it.
Result<std::vector<models::Tag>> list_tags(db::Conn& c, int64_t library_id);

}  // namespace query
