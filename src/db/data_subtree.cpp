/*
 * Finds the data directory's real path and answers whether a path lies in it, or holds it, for one
 * library. The factory leaves the object empty when either path can't be resolved or the directory
 * isn't strictly below the root, and the queries on an empty object then answer false.
 */
#include "db/data_subtree.hpp"

#include <algorithm>
#include <system_error>

#include "db/locations.hpp"

namespace db {
namespace {

// p is dir or lies inside it; both real paths.
bool within(const fs::path& p, const fs::path& dir) {
  // Whole components are compared: /a/b holds /a/b/c and itself, but not /a/bc.
  auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
  return d == dir.end();
}

}  // namespace

std::optional<fs::path> real_data_dir() {
  std::error_code ec;
  fs::path real = fs::canonical(data_dir(), ec);
  if (ec) return std::nullopt;
  return real;
}

bool inside_data_dir(const fs::path& p, const fs::path& data) { return within(p, data); }

DataDirInLibrary DataDirInLibrary::of(const fs::path& root) {
  DataDirInLibrary place;
  auto data = real_data_dir();
  if (!data) return place;
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec || *data == real_root || !within(*data, real_root)) return place;
  place.real_ = *data;
  place.rel_ = data->lexically_relative(real_root).native();
  return place;
}

bool DataDirInLibrary::covers(const fs::path& p) const { return real_ && within(p, *real_); }

bool DataDirInLibrary::covers_rel(std::string_view rel_path) const {
  if (!real_) return false;
  // The '/' test keeps a sibling such as "data2" from matching "data".
  return rel_path == rel_ || (rel_path.size() > rel_.size() && rel_path.starts_with(rel_) && rel_path[rel_.size()] == '/');
}

bool DataDirInLibrary::held_by(const fs::path& p) const { return real_ && within(*real_, p); }

}  // namespace db
