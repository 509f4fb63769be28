/*
 * Decides whether a requested absolute path may be served and opens it. The request is resolved to
 * its real path, compared with the allowed folders, and then opened relative to the folder that
 * contains it. The library roots are shared between threads under mu_, while the data folders are
 * resolved anew for each request, so a folder created later is picked up.
 */
#include "shell/asset_scope.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "app-config/asset_scope.hpp"
#include "db/locations.hpp"
#include "util/json.hpp"
#include "util/open_beneath.hpp"

namespace shell {
namespace {

// The comparison goes by path component, so /a/bc is not inside /a/b. An empty root is refused
// first, as it would otherwise match every path.
bool is_inside(const fs::path& root, const fs::path& p) {
  if (root.empty()) return false;
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

std::optional<fs::path> canonical_dir(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec || !fs::is_directory(c, ec)) return std::nullopt;
  return c;
}

}  // namespace

// Roots are resolved before the lock is taken, so slow disk access does not block open. A root
// that is not an existing directory is dropped until the roots are set again.
void AssetScope::set_library_roots(const std::vector<fs::path>& roots) {
  std::vector<fs::path> canon;
  for (const auto& r : roots)
    if (auto c = canonical_dir(r)) canon.push_back(*c);
  std::lock_guard<std::mutex> l(mu_);
  library_roots_ = std::move(canon);
}

std::optional<fs::path> AssetScope::resolve(std::string_view requested) const {
  auto file = open(requested);
  if (!file) return std::nullopt;
  return std::move(file->real);
}

std::optional<ScopedFile> AssetScope::open(std::string_view requested) const {
  // A zero byte would end the path early in the system calls, so the name checked and the name
  // opened could differ.
  if (requested.empty() || requested.front() != '/' || requested.find('\0') != std::string_view::npos)
    return std::nullopt;
  // The real path only says which folder to open the file below; the open
  // itself decides, component by component.
  std::error_code ec;
  fs::path real = fs::canonical(fs::path(std::string(requested)), ec);
  if (ec) return std::nullopt;

  std::vector<fs::path> roots;
  const fs::path data = db::data_dir();
  for (auto folder : app_config::kAssetDataFolders)
    if (auto root = canonical_dir(data / std::string(folder))) roots.push_back(std::move(*root));
  if (app_config::kAssetScopeLibraryRoots) {
    std::lock_guard<std::mutex> l(mu_);
    roots.insert(roots.end(), library_roots_.begin(), library_roots_.end());
  }
  for (const auto& root : roots) {
    // The root itself is skipped because it is a folder, not a file.
    if (!is_inside(root, real) || real == root) continue;
    // If this open fails, the loop tries the next root, which matters when roots overlap.
    auto fd = util::open_beneath(root, real.lexically_relative(root).generic_string());
    if (fd) return ScopedFile{std::move(*fd), real};
  }
  return std::nullopt;
}

// Malformed JSON or a reply that is not an array gives an empty list, and entries without a string
// path are skipped.
std::vector<fs::path> library_roots_from_reply(std::string_view reply_json) {
  std::vector<fs::path> out;
  auto parsed = util::parse_json(reply_json);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& lib : *parsed)
    if (lib.is_object() && lib.contains("path") && lib["path"].is_string())
      out.emplace_back(lib["path"].get<std::string>());
  return out;
}

const char* asset_content_type(const fs::path& p) {
  static constexpr std::pair<std::string_view, const char*> kTypes[] = {
      {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},     {".png", "image/png"},
      {".gif", "image/gif"},    {".webp", "image/webp"},     {".bmp", "image/bmp"},
      {".avif", "image/avif"},  {".ico", "image/x-icon"},    {".svg", "image/svg+xml"},
      {".tif", "image/tiff"},   {".tiff", "image/tiff"},     {".heic", "image/heic"},
      {".mp4", "video/mp4"},    {".m4v", "video/mp4"},       {".mov", "video/quicktime"},
      {".webm", "video/webm"},  {".mkv", "video/x-matroska"}, {".ogv", "video/ogg"},
      {".avi", "video/x-msvideo"}, {".mp3", "audio/mpeg"},   {".wav", "audio/wav"},
      {".m4a", "audio/mp4"},    {".aac", "audio/aac"},       {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},    {".opus", "audio/ogg"},      {".flac", "audio/flac"},
      {".pdf", "application/pdf"}, {".ttf", "font/ttf"},     {".otf", "font/otf"},
      {".woff", "font/woff"},   {".woff2", "font/woff2"},
  };
  std::string ext = p.extension().string();
  // Lowercasing makes .JPG match .jpg. The unsigned char parameter matters, since tolower is
  // undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace shell
