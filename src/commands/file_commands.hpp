// Command bodies of the file operations that other modes call directly.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace commands {

// Moves the assets' files into the trash folder and marks their rows missing.
Result<util::Json> trash_assets_inner(db::Conn& c, const std::vector<std::string>& asset_ids);

// Opens a file with the desktop's default application, or shows it selected
// in the file manager (reveal), falling back to opening its folder. Does not
// wait for the application; the error is the operating system's text.
Status open_path(const std::filesystem::path& path, bool reveal);

}  // namespace commands
