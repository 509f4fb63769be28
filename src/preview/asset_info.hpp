// Facts of one asset: what the index stores, plus what only opening the file
// tells (stream facts of audio and video, font names, archive entries).
#pragma once

#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "util/json.hpp"

namespace preview {

// The information object, or nothing when the asset or its library cannot be read.
std::optional<util::Json> asset_info(db::Conn& c, const std::string& asset_id);

// Adds the media tool's "meta" answer to an information object: a duration
// when none is stored, and stream facts where the object has none.
void merge_media_meta(util::Json& info, const util::Json& meta);

}  // namespace preview
