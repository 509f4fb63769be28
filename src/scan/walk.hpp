// The walk of a library folder: depth first, in the order the file system
// lists each directory, without following symbolic links below the root.
// Hidden entries (a valid UTF-8 name starting with ".") are skipped, a hidden
// directory with everything below it; only regular files are yielded.
// Unreadable directories and entries whose metadata cannot be read are
// skipped silently, and a directory met again below itself (a bind-mount
// loop) is not entered twice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace scan {

struct WalkedFile {
  std::string rel_path;         // "/"-joined components, invalid UTF-8 replaced
  std::string name;             // last component, invalid UTF-8 replaced
  std::filesystem::path abs;    // the file's real path (original bytes)
  int64_t size = 0;
  int64_t mtime = 0;            // ms since the epoch; 0 when unknown or before 1970
  int64_t ctime = 0;            // birth time, same unit; 0 when the file system has none
};

std::vector<WalkedFile> walk_library(const std::filesystem::path& root);

}  // namespace scan
