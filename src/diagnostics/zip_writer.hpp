// The zip archive of a diagnostics package: deflate level 6, every entry a
// regular file made on Unix with permission bits 0644, the zip format's
// default time stamp (1980-01-01 00:00), names in UTF-8, no folder entries and
// no archive comment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace diagnostics {

// Writes zip_path with one entry "<package_name>/<path>" per relative path,
// in the given order, read from the package folder. Returns the archive's
// size (0 when it cannot be read back) or the export's error message.
Result<uint64_t> write_zip(const std::string& package_name, const std::filesystem::path& package_dir,
                           const std::filesystem::path& zip_path, const std::vector<std::string>& rel_paths);

}  // namespace diagnostics
