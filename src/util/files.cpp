/*
 * Wraps system error texts, stat checks and renameat2, handing failures back as false or an error
 * number.
 */
#include "util/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "util/utf8.hpp"

namespace util {

namespace fs = std::filesystem;

std::string os_text(int err) { return std::generic_category().message(err); }
std::string os_text(const std::error_code& ec) { return ec.message(); }

std::string path_text(const fs::path& p) { return lossy_utf8(p.native()); }

bool exists_follow(const fs::path& p) {
  struct stat sb {};
  return ::stat(p.c_str(), &sb) == 0;
}

// lstat looks at the link itself, so a dangling link counts as present here but not in
// exists_follow.
bool exists_entry(const fs::path& p) {
  struct stat sb {};
  return ::lstat(p.c_str(), &sb) == 0;
}

bool is_dir_follow(const fs::path& p) {
  struct stat sb {};
  return ::stat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

int rename_noreplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  // Only these two errors lead to the fallback; others, EEXIST among them, go straight to the
  // caller.
  if (e != EINVAL && e != ENOSYS) return e;
  // A file system without the flag: the best we can do is look first.
  if (exists_entry(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int rename_exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

}  // namespace util
