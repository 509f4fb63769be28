// SHA-256 digests as 64 lower-case hexadecimal characters.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace util {

std::string sha256_hex(std::string_view bytes);

// Streams the file in chunks. Nothing when the file cannot be opened or read;
// only regular files are opened, so a FIFO or device never blocks the caller.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace util
