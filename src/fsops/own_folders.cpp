#include "fsops/own_folders.hpp"

#include <system_error>

#include "db/locations.hpp"
#include "folders/folders.hpp"
#include "fsops/tree.hpp"

namespace fsops {
namespace {

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

}  // namespace

OwnFolders own_folders() { return {canonical_or_none(db::data_dir()), canonical_or_none(db::trash_dir())}; }

bool touches_data_dir(const fs::path& p, const OwnFolders& own) {
  if (!own.data) return false;
  if (folders::lies_within(*own.data, p)) return true;
  if (!folders::lies_within(p, *own.data)) return false;
  const fs::path inner = p.lexically_relative(*own.data);
  return !inner.begin()->native().starts_with("selftest-");
}

bool holds_trash(const fs::path& p, const OwnFolders& own) {
  return own.trash && folders::lies_within(*own.trash, p);
}

}  // namespace fsops
