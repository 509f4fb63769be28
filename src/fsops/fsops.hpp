// File operations of a library that keep the disk and the index in step:
// creating and renaming files, moving assets and importing paths with a
// conflict policy, moving folders, deleting folders into the trash and
// restoring them, and moving asset files to the trash. Every operation runs
// on a connection whose database lock the caller holds; replies are the
// command's JSON objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace fsops {

namespace fs = std::filesystem;

// The trimmed file name, or the first rule it breaks (the folder rules with
// file wording, then an extension of 1 to 12 ASCII letters or digits).
Result<std::string> validate_file_name(std::string_view proposed);

// Rescans a library without progress events.
Result<models::ScanResult> rescan(db::Conn& c, int64_t library_id);

Result<util::Json> create_file(db::Conn& c, int64_t library_id, std::string_view parent,
                               std::string_view name);
Result<util::Json> rename_asset(db::Conn& c, int64_t library_id, const std::string& asset_id,
                                std::string_view new_name);

// conflict: "cancel", "replace", anything else keeps both under a numbered
// name. mode: "move" moves, anything else copies.
Result<util::Json> move_assets(db::Conn& c, int64_t library_id, const std::vector<std::string>& asset_ids,
                               std::string_view target, std::string_view conflict);
Result<util::Json> import_paths(db::Conn& c, int64_t library_id, const std::vector<std::string>& sources,
                                std::string_view target, std::string_view mode, std::string_view conflict);

// Moves a folder with everything below it under new_parent (the index follows
// through the folder journal), then rescans; the folder's new relative path.
Result<std::string> move_folder(db::Conn& c, int64_t library_id, std::string_view rel,
                                std::string_view new_parent);

// Deleted folders go whole into the trash's "folders" subfolder beside a
// manifest written before the move; restoring accepts only places there.
Result<util::Json> delete_folder(db::Conn& c, int64_t library_id, std::string_view rel);
Result<util::Json> restore_folder(db::Conn& c, int64_t library_id, std::string_view trash_place);

// Moves asset files directly into the trash folder and marks their rows
// missing. In a desktop trash (".../Trash/files") each gets its info file.
Result<util::Json> trash_assets(db::Conn& c, const std::vector<std::string>& asset_ids);

// Name in the trash folder: the file's own, else "name (2)", "name (3)", ...
// The moved file's place in the trash, or the skip reason.
Result<fs::path> move_to_trash(const fs::path& file, const fs::path& trash_dir);

}  // namespace fsops
