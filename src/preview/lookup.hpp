// Small look-ups of asset rows and library roots shared by the preview
// commands (pictures, information, document text).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/sqlite.hpp"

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

}  // namespace preview
