#include "cleanup/file_move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "folders/folders.hpp"
#include "fsops/tree.hpp"
#include "util/fd.hpp"
#include "util/texts.hpp"

namespace cleanup {

namespace fs = std::filesystem;

namespace {


bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Copies content, permission bits and times to a destination that must not
// exist yet; 0 or the error number. Whatever it created is removed again
// when it fails.
int copy_new_file(const fs::path& source, const fs::path& destination) {
  util::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0) return errno;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  const mode_t mode = st.st_mode & 07777;
  util::UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) return errno;
  int err = 0;
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t got = ::read(in.get(), buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (got == 0) break;
    if (!write_all(out.get(), buf.data(), static_cast<std::size_t>(got))) {
      err = errno;
      break;
    }
  }
  if (err == 0 && ::fchmod(out.get(), mode) != 0) err = errno;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (err == 0 && ::futimens(out.get(), times) != 0) err = errno;
  if (err == 0 && ::fsync(out.get()) != 0) err = errno;
  int close_err = out.close();
  if (err == 0) err = close_err;
  if (err != 0) ::unlink(destination.c_str());
  return err;
}

}  // namespace

Status move_file(const fs::path& source, const fs::path& destination) {
  const int renamed = fsops::rename_noreplace(source, destination);
  if (renamed == 0) return {};
  // Something is already there: never replace it, and never copy over it.
  if (renamed == EEXIST) return fail(fsops::os_text(EEXIST));

  if (int err = copy_new_file(source, destination); err != 0)
    return fail(texts::kMoveCopyFailed + fsops::os_text(err));
  struct stat a {}, b {};
  if (::stat(source.c_str(), &a) != 0 || ::stat(destination.c_str(), &b) != 0) {
    const int err = errno;
    ::unlink(destination.c_str());
    return fail(fsops::os_text(err));
  }
  if (a.st_size != b.st_size) {
    ::unlink(destination.c_str());
    return fail(texts::kMoveSizeMismatch);
  }
  if (::unlink(source.c_str()) != 0) {
    // The source stays, so the copy goes: the file is never in two places.
    const int err = errno;
    ::unlink(destination.c_str());
    return fail(texts::kMoveRemoveSourceFailed + fsops::os_text(err));
  }
  return {};
}

std::vector<std::string> rollback_moves(const std::vector<MoveRecord>& records) {
  std::vector<std::string> errors;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (auto r = move_file(it->in_batch, it->original); !r)
      errors.push_back(folders::fill(texts::kRollbackOneFailed, {fsops::path_text(it->original), r.error()}));
  }
  return errors;
}

}  // namespace cleanup
