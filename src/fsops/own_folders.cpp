/*
 * Resolves the data and trash directories into one OwnFolders value and answers path questions
 * against it; a directory left unset makes its tests answer false.
 */
#include "fsops/own_folders.hpp"

#include <system_error>

#include "db/data_subtree.hpp"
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

OwnFolders own_folders() { return {db::real_data_dir(), canonical_or_none(db::trash_dir())}; }

bool in_data_dir(const fs::path& p, const OwnFolders& own) {
  if (!own.data || !db::inside_data_dir(p, *own.data)) return false;
  if (p == *own.data) return true;
  // The first name below the data directory decides: with data at /d, /d/selftest-1/a gives
  // selftest-1 and false, while /d/logs/selftest-1 gives logs and true.
  const fs::path inner = p.lexically_relative(*own.data);
  return !inner.begin()->native().starts_with("selftest-");
}

bool touches_data_dir(const fs::path& p, const OwnFolders& own) {
  return own.data && (folders::lies_within(*own.data, p) || in_data_dir(p, own));
}

bool holds_trash(const fs::path& p, const OwnFolders& own) {
  return own.trash && folders::lies_within(*own.trash, p);
}

}  // namespace fsops
