// The playing time of a QuickTime/MP4 file read straight from its movie
// header, so that the `duration` runs of a library scan (one per video) do
// not pay for loading the media libraries. Files this cannot answer for
// (fragmented movies, other containers, damaged box trees) go to the full
// reader, which gives the same value where both can read the file.
#pragma once

#include <optional>
#include <string>

#include "../common/seconds_text.hpp"

namespace thumb {

// Seconds, finite and greater than 0, or nothing.
std::optional<double> movie_duration_seconds(const std::string& path);

}  // namespace thumb
