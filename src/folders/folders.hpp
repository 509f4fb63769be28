// Folders of a library: the relative-path helpers every file operation
// shares, the name rules for new folders, the folder tree read from disk, and
// the folder operations that keep the disk and the index in step.
//
// A relative path is "/"-separated below the library root; the empty text is
// the root itself. Names are compared byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/result.hpp"

namespace folders {

namespace fs = std::filesystem;

// A message text with each "{}" replaced by the next value, in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// Normal form: Unicode white space trimmed at both ends, every "\" turned
// into "/", then every "/" at either end removed. Inner segments stay as they are.
std::string norm_rel(std::string_view text);
// The normal form with empty segments dropped ("a//b" is "a/b"), so it
// names a folder exactly as the index stores its files ("." and ".." stay,
// for the path checks to refuse). The folder
// commands read their path arguments this way, so replies and stored paths
// never carry a doubled "/".
std::string clean_rel(std::string_view text);
// The name inside the normalised parent (the name alone under the root).
std::string join_rel(std::string_view parent, std::string_view name);
// Text before the last "/" of the normal form; empty for a top-level entry.
std::string parent_of(std::string_view rel);
// Text after the last "/" of the normal form.
std::string name_of(std::string_view rel);
// How a relative path appears in messages: the root reads "根目录".
std::string shown(std::string_view rel);
// True when rel_path equals p or begins with p followed by "/" (bytes, no wildcards).
bool is_below(std::string_view rel_path, std::string_view p);

// The library's root folder, which must be an existing directory.
Result<fs::path> lib_root(db::Conn& c, int64_t library_id);

// The trimmed folder name, or the first rule it breaks.
Result<std::string> validate_name(std::string_view proposed);

// The library's folders found on disk (hidden ones and symbolic links left
// out), sorted by rel_path byte for byte.
Result<std::vector<models::FolderInfo>> list_folders(db::Conn& c, int64_t library_id);

// Each returns the folder's new relative path.
Result<std::string> create_folder(db::Conn& c, int64_t library_id, std::string_view parent,
                                  std::string_view name);
Result<std::string> rename_folder(db::Conn& c, int64_t library_id, std::string_view rel,
                                  std::string_view new_name);
Result<std::string> move_folder(db::Conn& c, int64_t library_id, std::string_view rel,
                                std::string_view new_parent);

// One rename inside the library that never replaces what is at the target.
Status rename_on_disk(const fs::path& root, std::string_view old_rel, std::string_view new_rel);

// Index side of a path change from `from` to `to`. Both run inside the
// caller's transaction and leave committing to it. The check refuses a change
// whose new paths already have rows; the migration gives every row below
// `from` its new path and the id of that path, carrying tag links and canvas
// keys along, and returns the number of rows moved.
Status migrate_check(db::Conn& c, int64_t library_id, std::string_view from, std::string_view to);
Result<int64_t> migrate_paths(db::Conn& c, int64_t library_id, std::string_view from,
                              std::string_view to);

}  // namespace folders
