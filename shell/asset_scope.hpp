// The asset-URL mapping's scope: which local files the page may load by
// absolute path. Only regular files whose real path (symbolic links
// resolved) lies under the data directory's thumbnail and preview folders or
// under a registered library root are served, and each is opened below that
// folder without following any link from there on, so a file swapped for a
// link after the check is refused rather than read.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "util/fd.hpp"

namespace shell {

namespace fs = std::filesystem;

// A file of the scope, opened.
struct ScopedFile {
  util::UniqueFd fd;  // read-only, regular, close-on-exec
  fs::path real;      // its real path (names its content type)
};

class AssetScope {
 public:
  // Replaces the library roots (from any thread).
  void set_library_roots(const std::vector<fs::path>& roots);

  // The real path of the file when the page may load it; nothing otherwise
  // (relative or malformed path, missing file, not a regular file, outside).
  std::optional<fs::path> resolve(std::string_view requested) const;

  // The file opened for reading when the page may load it; nothing otherwise.
  // Serve from the descriptor only.
  std::optional<ScopedFile> open(std::string_view requested) const;

 private:
  mutable std::mutex mu_;
  std::vector<fs::path> library_roots_;  // canonical
};

// The "path" members of a list_libraries reply.
std::vector<fs::path> library_roots_from_reply(std::string_view reply_json);

// Content type of a served asset, chosen by extension from a fixed table of
// media types; anything else is application/octet-stream.
const char* asset_content_type(const fs::path& p);

}  // namespace shell
