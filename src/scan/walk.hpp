// The walk of a library folder: depth first, in the order the file system
// lists each directory, without following symbolic links below the root.
// Hidden entries (a valid UTF-8 name starting with ".") are skipped, a hidden
// directory with everything below it; only regular files are yielded.
// Unreadable directories and entries whose metadata cannot be read are
// skipped silently, and a directory met again below itself (a bind-mount
// loop) is not entered twice. The folder `leave_out` (a path relative to the
// root in its original bytes; the data directory where the library holds
// it) is left out with everything below it.
//
// Directories are listed on up to `workers` threads (0: one per hardware
// thread); the result is the same file list in the same order whatever the
// number of threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

struct WalkedFile {
  std::string rel_path;         // "/"-joined components, invalid UTF-8 replaced
  std::string raw_rel;          // the original bytes when they differ from rel_path, else empty
  uint32_t name_at = 0;         // where the last component starts in rel_path
  int64_t size = 0;
  int64_t mtime = 0;            // ms since the epoch; 0 when unknown or before 1970
  int64_t ctime = 0;            // birth time, same unit; 0 when the file system has none

  // The last component, invalid UTF-8 replaced.
  std::string_view name() const { return std::string_view(rel_path).substr(name_at); }
  // The file's real path below root (original bytes).
  std::filesystem::path abs(const std::filesystem::path& root) const {
    return root / (raw_rel.empty() ? rel_path : raw_rel);
  }
};

std::vector<WalkedFile> walk_library(const std::filesystem::path& root, unsigned workers = 1,
                                     std::string_view leave_out = {});

}  // namespace scan
