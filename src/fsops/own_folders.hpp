// The application's own folders as libraries and imports meet them: the data
// directory (database, logs, safe trash, caches) and the trash directory. A
// library that lay in the data directory would index the live database, and
// its trash command could move it (a library that holds it leaves it out,
// see db::DataDirInLibrary); an import in mode "move" could carry the
// database or the trash into a library.
#pragma once

#include <filesystem>
#include <optional>

namespace fsops {

namespace fs = std::filesystem;

struct OwnFolders {
  std::optional<fs::path> data;   // canonical data directory, when it exists
  std::optional<fs::path> trash;  // canonical trash directory, when it exists
};

// Read afresh from the location functions.
OwnFolders own_folders();

// The canonical path p is the data directory or lies inside it. The
// self-test's fixtures ("selftest-..." folders directly in the data
// directory) are the exception: it registers and imports them itself.
bool in_data_dir(const fs::path& p, const OwnFolders& own);

// The same, or p is a folder above the data directory.
bool touches_data_dir(const fs::path& p, const OwnFolders& own);

// The canonical path p is the trash directory or a folder above it.
bool holds_trash(const fs::path& p, const OwnFolders& own);

}  // namespace fsops
