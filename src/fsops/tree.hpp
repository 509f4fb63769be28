// File-tree operations: moving, copying, removing and finding a free name
// for a file or a whole folder tree.
//
// Nothing here overwrites: a rename or copy onto an existing target fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.hpp"

namespace fsops {

namespace fs = std::filesystem;

// Bytes of the regular files in a folder tree; links are not followed.
int64_t tree_bytes(const fs::path& dir);

// Moves a file or folder: a rename, or, only across file systems, a copy of
// every entry followed by removing the source once the copy is on disk under
// its name (place_copy). Bytes copied (a renamed file's size, 0 for a renamed
// folder).
Result<int64_t> move_path(const fs::path& source, const fs::path& target);

// Copies a file or a folder tree to a target that must not exist yet. The
// top-level source is followed when it is a symbolic link; links below it are
// copied as links. Entries whose names start with "." are left out unless
// include_hidden. The copy appears under its name only when complete
// (place_copy); on failure nothing of it is left behind.
Result<int64_t> copy_path(const fs::path& source, const fs::path& target, bool include_hidden = false);

// Removes a file or a folder with everything below it; nothing there is success.
Status remove_path(const fs::path& p);

// A free name beside p: "stem 2.ext", "stem 3.ext", ... never p itself.
fs::path unique_path(const fs::path& p);

// file:// URI of an absolute path, bytes outside the unreserved set escaped.
std::string file_uri(const fs::path& p);
// Only the percent-escaped path part.
std::string escape_path(const fs::path& p);

}  // namespace fsops
