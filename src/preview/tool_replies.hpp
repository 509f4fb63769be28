// Readers of what the media tool prints for its query modes. Pure, so the
// rules can be tested without a tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace preview {

// "dims" reply: two unsigned 32-bit decimal integers (an optional leading "+"
// each) separated by white space; both must be non-zero. Further tokens are
// ignored. Invalid UTF-8 is replaced before reading.
std::optional<std::pair<int64_t, int64_t>> parse_dims_reply(std::string_view out);

// "duration" reply: seconds as a decimal floating-point number, surrounding
// white space allowed; finite and greater than 0. Gives whole milliseconds,
// halves away from zero, saturating at the ends of the 64-bit range.
std::optional<int64_t> parse_duration_reply(std::string_view out);

}  // namespace preview
