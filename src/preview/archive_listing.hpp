// Bounded listing of an archive's entries (names, sizes, folder flags); no
// entry is extracted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace preview {

inline constexpr std::size_t kArchiveListLimit = 300;

// {"entries": [{"is_dir","name","size"}...] (at most 300), "limit": 300,
// "total", "truncated"}, or nothing when the extension is not listed
// (zip, tar, tgz, gz, rar, 7z) or the archive cannot be read.
// The file is an opened regular file (read from its start whatever its
// offset); file_name names the single entry of a "gz" stream. The overload
// with a path opens it itself, for callers that hold no library file.
std::optional<util::Json> archive_listing(int fd, std::string_view file_name, const std::string& ext);
std::optional<util::Json> archive_listing(const std::filesystem::path& file, const std::string& ext);

}  // namespace preview
