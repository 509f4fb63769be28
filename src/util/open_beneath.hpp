// Opening a file below a root folder so that no path component can lead out
// of it: every read of a library file, and every file the asset server
// sends, goes through here and then works on the opened descriptor only, so
// swapping a file or folder for a symbolic link between a check and the read
// cannot redirect the read.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "util/fd.hpp"

namespace util {

// Why an open below a root gave no file.
enum class Refusal {
  missing,  // nothing there (or a component on the way is no folder)
  outside,  // a symbolic link on the way or at the end, "..", an absolute path
  failed,   // not a regular file, or the system refused (err says why)
};

struct OpenRefused {
  Refusal why = Refusal::failed;
  int err = 0;  // the error number behind it
};

template <class T>
using Opened = std::expected<T, OpenRefused>;

// Opens the folder root itself (links in root's own path are followed: the
// root is where the user put the library).
Opened<UniqueFd> open_root(const std::filesystem::path& root);

// Opens root/rel read-only as a regular file. rel is "/"-separated; an empty,
// absolute or NUL-holding rel, and "." or ".." segments, count as outside.
// No symbolic link is followed below root, whether it points in or out. The
// descriptor is close-on-exec and blocking (a FIFO never makes it wait).
Opened<UniqueFd> open_beneath(const std::filesystem::path& root, std::string_view rel);
Opened<UniqueFd> open_beneath(int root_fd, std::string_view rel);

// The same rules for a folder: root/rel opened read-only as a directory
// (for listing it), never through a symbolic link.
Opened<UniqueFd> open_dir_beneath(int root_fd, std::string_view rel);

// The same open as a walk of one O_NOFOLLOW step per component: what
// open_beneath falls back to where the kernel has no openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS. Public so both ways can be checked.
Opened<UniqueFd> open_beneath_walk(int root_fd, std::string_view rel);

}  // namespace util
