// File-tree primitives.
#include "fsops/tree.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "folders/folders.hpp"
#include "fsops/place_copy.hpp"
#include "util/files.hpp"
#include "util/hex.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace fsops {

// A folder that cannot be opened gives 0, and an error on the way ends the walk with the sum so
// far. The type comes from symlink_status, so a link to a 5 MB file adds nothing.
int64_t tree_bytes(const fs::path& dir) {
  int64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code sec;
    if (it->symlink_status(sec).type() != fs::file_type::regular) continue;
    auto size = it->file_size(sec);
    if (!sec) total += static_cast<int64_t>(size);
  }
  return total;
}

// The copy is not asked to be durable, since the source stays where it is.
Result<int64_t> copy_path(const fs::path& source, const fs::path& target, bool include_hidden) {
  auto n = place_copy(source, target, {.include_hidden = include_hidden});
  if (!n) return fail(n.error().text);
  return *n;
}

// lstat looks at the source itself, so a link is moved as a link by the rename. Its result is
// taken beforehand because the source path is gone once the rename succeeds.
Result<int64_t> move_path(const fs::path& source, const fs::path& target) {
  struct stat sb {};
  if (::lstat(source.c_str(), &sb) != 0)
    return fail(folders::fill(texts::kReadFailed, {util::path_text(source), util::os_text(errno)}));
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  int e = util::rename_noreplace(source, target);
  if (e == 0) return S_ISREG(sb.st_mode) ? static_cast<int64_t>(sb.st_size) : 0;
  // Only a move to another file system may fall back to copying; any other
  // failure (the target taken, no permission) must not touch either side.
  if (e != EXDEV) return fail(util::os_text(e));
  // The source goes only once the whole copy is on disk under its name.
  auto n = place_copy(source, target, {.include_hidden = true, .durable = true});
  if (!n) return fail(n.error().text);
  auto removed = remove_path(source);
  if (!removed) return fail(removed.error());
  return *n;
}

Status remove_path(const fs::path& p) {
  if (!util::exists_follow(p)) return {};
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return fail(folders::fill(texts::kRemoveFailed, {util::path_text(p), util::os_text(ec)}));
  return {};
}

fs::path unique_path(const fs::path& p) {
  fs::path dir = p.parent_path();
  std::string name = util::path_text(p.filename());
  std::string stem = name, ext;
  auto dot = name.rfind('.');
  // Splits at the last dot, but a leading dot belongs to the stem: "a.tar.gz" gives "a.tar 2.gz"
  // and ".env" gives ".env 2".
  if (dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  for (int n = 2; n <= 9999; ++n) {
    fs::path cand = dir / (stem + " " + std::to_string(n) + ext);
    // The name is free at the moment of this check; nothing is created to hold it, so the later
    // rename or copy must still refuse an existing target.
    if (!util::exists_entry(cand)) return cand;
  }
  // Every numbered name is taken: go on with "copy" names, still checked.
  fs::path cand = dir / (stem + " copy" + ext);
  for (int n = 2; util::exists_entry(cand); ++n) cand = dir / (stem + " copy " + std::to_string(n) + ext);
  return cand;
}

std::string escape_path(const fs::path& p) {
  std::string out;
  // Read as unsigned char, so bytes from 0x80 up are plain values that become two hex digits: a
  // space turns into %20 and a UTF-8 é into %C3%A9. The slash is kept, as it separates the
  // folders.
  for (unsigned char ch : p.native()) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
        ch == '.' || ch == '_' || ch == '~' || ch == '/') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      util::append_hex(out, ch, util::kHexDigitsUpper);
    }
  }
  return out;
}

std::string file_uri(const fs::path& p) { return "file://" + escape_path(p); }

}  // namespace fsops
