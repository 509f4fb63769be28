// Folders of a library: the relative-path helpers every file operation
// shares, the name rules for new folders, the folder tree read from disk, and
// the folder operations that keep the disk and the index in step.
//
// A relative path is "/"-separated below the library root; the empty text is
// the root itself. Names are compared byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/json.hpp"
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

// A normalised relative path turned into a path below root. Refused: a NUL,
// a "." or ".." segment, and any path that resolves (symbolic links
// included) to a place outside the root or into the application's data
// directory when the library holds it (that is no library content).
Result<fs::path> inside_root(const fs::path& root, std::string_view rel);
// The same for a folder to be renamed, moved or deleted: also refused when
// it holds the data directory, which would go along.
Result<fs::path> movable_inside_root(const fs::path& root, std::string_view rel);

// True when p lies inside (or is) dir, both canonical.
bool lies_within(const fs::path& p, const fs::path& dir);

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

// A folder's path change from `from` to `to`, on disk and in the index, that
// a kill at any point cannot tear apart. Checks the new paths, records the
// change in the journal (table folder_move) and commits it, renames on disk
// (a failure goes through disk_error), then moves the rows, writes the
// operation-log row (op, with "assets", "from" and "to" added to extra) and
// removes the record in one transaction. A failure after the disk rename
// puts the folder back. Returns the number of rows moved.
Result<int64_t> change_folder_path(db::Conn& c, int64_t library_id, const fs::path& root, const std::string& from,
                                   const std::string& to, const std::string& op, const util::Json& extra,
                                   const std::function<std::string(std::string)>& disk_error);

// Finishes the path changes that a kill cut short, of one library or (nullopt)
// of all: when the folder is at its new path the rows follow it, otherwise
// the record is dropped. Runs when the application starts and before every
// scan; errors leave the rest to the scan.
void finish_interrupted_changes(db::Conn& c, std::optional<int64_t> library_id);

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
