// Small look-ups of asset rows and library roots shared by the preview
// commands (pictures, information, document text).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/sqlite.hpp"
#include "util/open_beneath.hpp"

namespace preview {

struct AssetRow {
  std::string rel_path;
  std::string kind;
  std::string ext;
  int64_t library_id = 0;
};

// The asset's path, kind, extension and library (missing rows included);
// nothing for an unknown id or any database error.
std::optional<AssetRow> asset_row(db::Conn& c, const std::string& asset_id);

// The library's expanded root folder as text; nothing when unknown.
std::optional<std::string> library_root(db::Conn& c, int64_t library_id);

// Root joined with the asset's relative path; nothing when the stored path
// could leave the root (empty, absolute, a ".." part, a NUL byte).
std::optional<std::filesystem::path> join_root(const std::string& root, const std::string& rel_path);

// The asset's file opened for reading below its library root: every read of
// a library file starts here and then uses the descriptor only, so a file or
// folder swapped for a symbolic link is refused instead of followed. A stored
// path that join_root refuses counts as missing.
util::Opened<util::UniqueFd> open_asset_file(const std::string& root, const std::string& rel_path);

// The reply text for an asset file that is not opened: "文件已丢失" when it is
// missing, "路径指向素材库之外：<rel_path>" when the path leads out of the
// library, the system's text otherwise.
std::string refusal_text(const util::OpenRefused& why, const std::string& rel_path);

}  // namespace preview
