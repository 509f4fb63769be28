/*
 * Takes a caller from an asset id to an open descriptor: the asset row gives the library id and
 * stored path, the library id gives the root folder, and root and path together open the file. The
 * path check works on text alone, so nothing here touches the file system until open_asset_file
 * has passed it.
 */
#include "preview/lookup.hpp"

#include <cstring>

#include "db/locations.hpp"
#include "folders/folders.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace preview {

std::optional<AssetRow> asset_row(db::Conn& c, const std::string& asset_id) {
  auto st = c.prepare("SELECT a.library_id, a.rel_path, a.kind, a.ext FROM asset a WHERE a.id = ?1");
  if (!st) return std::nullopt;
  st->bind(1, asset_id);
  auto row = st->step();
  // An empty outer result is a database error and a false inner one means no row matched; both end
  // as nothing, so callers cannot tell them apart.
  if (!row || !*row) return std::nullopt;
  auto lib = st->get_int(0);
  auto rel = st->get_text(1);
  auto kind = st->get_text(2);
  auto ext = st->get_text(3);
  if (!lib || !rel || !kind || !ext) return std::nullopt;
  // Follows the field order of AssetRow, where library_id comes last although the query selects it
  // first.
  return AssetRow{*rel, *kind, *ext, *lib};
}

std::optional<std::string> library_root(db::Conn& c, int64_t library_id) {
  auto st = c.prepare("SELECT path FROM library WHERE id = ?1");
  if (!st) return std::nullopt;
  st->bind(1, library_id);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto stored = st->get_text(0);
  if (!stored) return std::nullopt;
  return util::lossy_utf8(db::decode_lib_path(*stored).native());
}

std::optional<std::filesystem::path> join_root(const std::string& root, const std::string& rel_path) {
  // Rows are written by the scan and the file operations, but a stored path
  // is never trusted to stay inside its library.
  if (rel_path.empty() || rel_path.front() == '/' || rel_path.find('\0') != std::string::npos) return std::nullopt;
  // Whole components are compared: "a/../b.jpg" is refused, while "a..b/c.jpg" passes.
  for (const auto& part : std::filesystem::path(rel_path))
    if (part == "..") return std::nullopt;
  // An absolute right-hand side would make operator/ discard root, hence the leading-slash test
  // above.
  return std::filesystem::path(root) / rel_path;
}

util::Opened<util::UniqueFd> open_asset_file(const std::string& root, const std::string& rel_path) {
  // Only the check matters here: the joined path is dropped, and open_beneath gets root and
  // relative path separately.
  if (!join_root(root, rel_path)) return std::unexpected(util::OpenRefused{util::Refusal::missing, ENOENT});
  return util::open_beneath(root, rel_path);
}

std::string refusal_text(const util::OpenRefused& why, const std::string& rel_path) {
  switch (why.why) {
    case util::Refusal::missing: return texts::kFileGone;
    case util::Refusal::outside: return folders::fill(texts::kPathOutside, {util::lossy_utf8(rel_path)});
    case util::Refusal::failed: break;
  }
  return std::string(std::strerror(why.err)) + " (os error " + std::to_string(why.err) + ")";
}

}  // namespace preview
