/*
 * Turns file names into extensions, extensions into kind words, and a library id with a relative
 * path into an asset id. The table lookup is exact and its keys are lower case, so extensions
 * should come through ext_of, which lowers them. An asset id depends on nothing but its two
 * inputs, so a renamed file gets a different one.
 */
#include "models/classify.hpp"

#include <unordered_map>

#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace models {
namespace {

// Built once on first use and deliberately not freed, so lookups still work while the process is
// ending. The keys are views of string literals, which live as long as the program.
const std::unordered_map<std::string_view, const char*>& table() {
  static const auto* t = [] {
    auto* m = new std::unordered_map<std::string_view, const char*>;
    auto add = [&](const char* kind, std::initializer_list<std::string_view> exts) {
      for (auto e : exts) m->emplace(e, kind);
    };
    add("image", {"jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif", "avif", "svg", "ico"});
    add("raw", {"arw", "cr2", "cr3", "dng", "nef", "orf", "raf", "raw", "rw2"});
    add("video", {"mp4", "mov", "mkv", "avi", "webm", "m4v", "wmv", "flv"});
    add("audio", {"mp3", "wav", "aac", "flac", "m4a", "ogg", "aiff", "opus"});
    add("pdf", {"pdf"});
    add("doc", {"md", "markdown", "txt", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "csv", "tsv", "json", "xml",
                "yaml", "yml", "toml", "html", "htm", "log", "rtf", "odt", "ods", "odp", "key", "numbers", "pages"});
    add("code", {"c", "h", "cc", "cpp", "hpp", "cs", "js", "jsx", "mjs", "cjs", "ts", "tsx", "py", "rs", "go", "rb",
                 "kt", "kts", "java", "php", "lua", "dart", "sh", "bash", "zsh", "sql", "css", "scss", "less", "vue",
                 "swift", "conf", "ini", "env", "srt", "vtt"});
    add("archive", {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst"});
    add("font", {"ttf", "otf", "ttc", "woff", "woff2"});
    add("psd", {"psd", "psb", "ai", "sketch", "fig"});
    return m;
  }();
  return *t;
}

}  // namespace

const char* classify(std::string_view ext) {
  auto it = table().find(ext);
  return it == table().end() ? "other" : it->second;
}

std::string ext_of(std::string_view name) {
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.rfind('.');
  // "a.tar.gz" gives "gz", while ".env" and "README" give an empty text.
  if (dot == std::string_view::npos || dot == 0) return "";
  return util::to_lower(util::lossy_utf8(name.substr(dot + 1)));
}

std::string asset_id(int64_t library_id, std::string_view rel_path) {
  std::string text = std::to_string(library_id);
  // The bar ends the number: library 1 with "2/a" gives "1|2/a", library 12 with "/a" gives
  // "12|/a". Without it both would hash the same text.
  text.push_back('|');
  text.append(rel_path);
  return util::sha256_hex(text).substr(0, 24);
}

}  // namespace models
