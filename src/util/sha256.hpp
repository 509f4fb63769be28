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
// The same for an opened file (a library file opened with util::open_beneath),
// read from its start whatever its offset.
std::optional<std::string> sha256_fd(int fd);

}  // namespace util
