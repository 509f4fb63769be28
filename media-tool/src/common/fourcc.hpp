// Four-character codes as text: the bytes in reading order (the order they
// stand in the file: "avc1"), each byte taken as the code point of the same
// value, then spaces, tabs and no-break spaces trimmed from both ends.
#pragma once

#include <cstdint>
#include <string>

namespace thumb {

// `tag` holds the first byte of the code in its least significant byte,
// as FFmpeg's codec tags do. The result is UTF-8.
std::string fourcc_string(std::uint32_t tag);

}  // namespace thumb
