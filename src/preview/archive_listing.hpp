// Bounded listing of an archive's entries (names, sizes, folder flags); no
// entry is extracted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/json.hpp"

namespace preview {

inline constexpr std::size_t kArchiveListLimit = 300;

// {"entries": [{"is_dir","name","size"}...] (at most 300), "limit": 300,
// "total", "truncated"}, or nothing when the extension is not listed
// (zip, tar, tgz, gz, rar, 7z) or the archive cannot be read.
std::optional<util::Json> archive_listing(const std::filesystem::path& file, const std::string& ext);

}  // namespace preview
