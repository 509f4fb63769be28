// The data directory as library code meets it. A library may hold the data
// directory (the home folder holds the per-user one, a portable root holds
// "Corvane-data"), but what lies there is the application's own: it is never
// indexed, listed, imported into, moved or cleaned as library content,
// whether or not its name is hidden. Every such decision is made here, on
// real paths (links, "." and ".." resolved on both sides) compared component
// by component, with the data directory read afresh on every call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace db {

namespace fs = std::filesystem;

// The real path of the data directory; nothing while it does not exist.
std::optional<fs::path> real_data_dir();

// True when the real path p is the real data directory data or lies inside it.
bool inside_data_dir(const fs::path& p, const fs::path& data);

// Where the data directory lies inside one library folder.
class DataDirInLibrary {
 public:
  // Looks for the data directory strictly inside the library folder root.
  static DataDirInLibrary of(const fs::path& root);

  bool present() const { return real_.has_value(); }
  // Its path relative to the library root (original bytes), "" when absent.
  const std::string& rel() const { return rel_; }
  // The real path p is the data directory or lies inside it.
  bool covers(const fs::path& p) const;
  // The relative path is the data directory or lies inside it.
  bool covers_rel(std::string_view rel_path) const;
  // The real path p is a folder that holds the data directory (or is it):
  // moving or removing it would take the data directory along.
  bool held_by(const fs::path& p) const;

 private:
  std::optional<fs::path> real_;
  std::string rel_;
};

}  // namespace db
