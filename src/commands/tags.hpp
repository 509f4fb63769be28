// Tags: named labels with an optional colour, shared by all libraries.
// Creating, renaming and deleting them. Each function runs on a connection
// the caller has already locked.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/result.hpp"

namespace commands {

// Default colours, handed out in turn by the number of stored tags.
inline constexpr std::array<const char*, 8> TAG_PALETTE = {
    "#4f6ef7", "#f59e0b", "#10b981", "#ef4444", "#8b5cf6", "#ec4899", "#14b8a6", "#6366f1"};

// Creates the tag of the trimmed name. When a tag of exactly that name exists
// already, returns it unchanged (count 0) and writes nothing. A given colour
// is stored as given; without one the palette decides.
Result<models::Tag> create_tag(db::Conn& c, std::string_view name, const std::optional<std::string>& color);

// Gives a tag a new (trimmed) name. The reply's count is the tag's links over
// all libraries, missing assets included.
Result<models::Tag> rename_tag_inner(db::Conn& c, std::string_view tag_id, std::string_view name);

// Deletes a tag and its links. An unknown id is no error.
Status delete_tag(db::Conn& c, std::string_view tag_id);

}  // namespace commands
