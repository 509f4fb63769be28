// Back-fill passes over a library's stored rows: colours of images that have
// no colour family yet (in-process decoder only), and durations of videos
// that have none (media tool).
#pragma once

#include <cstdint>

#include "db/sqlite.hpp"
#include "util/result.hpp"

namespace scan {

// Fills color/color_family of present images whose family is NULL ("unknown"
// and NULL colour when the decoder cannot read them). Each update is its own
// statement: rows written before a failure stay written. Returns the number
// of rows written, or the database's error text.
Result<int64_t> ensure_colors(db::Conn& c, int64_t library_id);

// Fills duration_ms of present videos that have none, through the media
// tool, several files at a time; a video the tool cannot read keeps NULL and
// is asked again once its size or mtime changed.
// Writes a "duration_probe" operation-log row when at least one was filled.
Result<int64_t> ensure_video_durations(db::Conn& c, int64_t library_id);

}  // namespace scan
