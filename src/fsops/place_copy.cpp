// Copies written under a temporary name and renamed into place, the notes
// that let a later start remove what a crash left, and that removal.
#include "fsops/place_copy.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <vector>

#include "db/locations.hpp"
#include "folders/folders.hpp"
#include "fsops/tree.hpp"
#include "util/fd.hpp"
#include "util/files.hpp"
#include "util/texts.hpp"
#include "util/uuid.hpp"

namespace fsops {
namespace {

using Copied = std::expected<int64_t, CopyError>;

std::unexpected<CopyError> copy_error(int err, std::string text) {
  return std::unexpected<CopyError>(CopyError{err, std::move(text)});
}

std::unexpected<CopyError> copy_failed(const fs::path& src, int err) {
  return copy_error(err, folders::fill(texts::kCopyFailed, {util::path_text(src), util::os_text(err)}));
}

int sync_dir(const fs::path& dir) {
  util::UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  return ::fsync(fd.get()) == 0 ? 0 : errno;
}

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

// A random token for the temporary's name; the process id and the monotonic
// clock when the random source fails.
std::string copy_token() {
  if (auto id = util::uuid_v4()) return *id;
  return std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The note of one copy in progress: a file in the journal folder named by the
// copy's token, holding the temporary's absolute path, locked for as long as
// the copy runs. A lock held means a live copy; a note without one is a copy
// whose process ended. Best effort: without a data directory there is no note.
class CopyNote {
 public:
  CopyNote(const std::string& token, const fs::path& temp, bool durable) {
    const fs::path dir = copy_journal_dir();
    if (!util::is_dir_follow(dir.parent_path())) return;
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return;
    path_ = dir / token;
    fd_ = util::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_.valid() || ::flock(fd_.get(), LOCK_EX) != 0) {
      drop();
      return;
    }
    std::error_code ec;
    const std::string text = fs::absolute(temp, ec).native();
    if (ec || !write_all(fd_.get(), text.data(), text.size()) || (durable && ::fsync(fd_.get()) != 0)) drop();
  }
  ~CopyNote() { drop(); }
  CopyNote(const CopyNote&) = delete;
  CopyNote& operator=(const CopyNote&) = delete;

 private:
  // Unlinked before the lock goes, so a live copy never shows an unlocked note.
  void drop() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    fd_.close();
  }
  fs::path path_;
  util::UniqueFd fd_;
};

class Copier {
 public:
  explicit Copier(PlaceOptions options) : options_(options) {}

  Copied entry(const fs::path& src, const fs::path& dst, bool follow) {
    struct stat sb {};
    int rc = follow ? ::stat(src.c_str(), &sb) : ::lstat(src.c_str(), &sb);
    if (rc != 0) {
      int e = errno;
      return copy_error(e, folders::fill(texts::kReadFailed, {util::path_text(src), util::os_text(e)}));
    }
    if (S_ISLNK(sb.st_mode)) return link(src, dst);
    if (S_ISREG(sb.st_mode)) return file(src, dst, follow);
    if (S_ISDIR(sb.st_mode)) return folder(src, dst);
    return copy_error(EINVAL, texts::kOnlyFilesAndFolders);
  }

 private:
  Copied link(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    fs::path target = fs::read_symlink(src, ec);
    if (!ec) fs::create_symlink(target, dst, ec);
    if (ec) return copy_failed(src, ec.value());
    return 0;
  }

  // Content, permission bits and times. Every failure keeps its own error
  // number: a full disk reads "No space left on device".
  Copied file(const fs::path& src, const fs::path& dst, bool follow) {
    util::UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
    if (!in.valid()) return copy_failed(src, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return copy_failed(src, errno);
    if (!S_ISREG(st.st_mode)) return copy_error(EINVAL, texts::kOnlyFilesAndFolders);  // swapped meanwhile
    util::UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.valid()) return copy_failed(src, errno);
    if (buffer_.empty()) buffer_.resize(std::size_t{1} << 20);
    int64_t total = 0;
    for (;;) {
      ssize_t got = ::read(in.get(), buffer_.data(), buffer_.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return copy_failed(src, errno);
      }
      if (got == 0) break;
      if (!write_all(out.get(), buffer_.data(), static_cast<std::size_t>(got))) return copy_failed(src, errno);
      total += got;
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return copy_failed(src, errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out.get(), times);
    if (options_.durable && ::fsync(out.get()) != 0) return copy_failed(src, errno);
    if (int e = out.close(); e != 0) return copy_failed(src, e);
    return total;
  }

  Copied folder(const fs::path& src, const fs::path& dst) {
    if (::mkdir(dst.c_str(), 0777) != 0) {
      int e = errno;
      return copy_error(e, folders::fill(texts::kMkdirFailed, {util::os_text(e)}));
    }
    std::error_code ec;
    fs::directory_iterator it(src, ec);
    if (ec) return copy_error(ec.value(), util::os_text(ec));
    std::vector<fs::path> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      names.push_back(it->path().filename());
    }
    std::sort(names.begin(), names.end());
    int64_t total = 0;
    for (const auto& name : names) {
      if (!options_.include_hidden && name.native().starts_with('.')) continue;
      struct stat eb {};
      if (::lstat((src / name).c_str(), &eb) != 0) continue;  // vanished or unreadable
      auto n = entry(src / name, dst / name, false);
      if (!n) return n;
      total += *n;
    }
    if (options_.durable)
      if (int e = sync_dir(dst); e != 0) return copy_failed(src, e);
    return total;
  }

  PlaceOptions options_;
  std::vector<char> buffer_;
};

// Creates the missing folders above target; the ones it made, outermost first.
std::expected<std::vector<fs::path>, CopyError> make_parents(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path d = dir; !d.empty() && !util::exists_follow(d); d = d.parent_path()) {
    missing.push_back(d);
    if (d == d.parent_path()) break;
  }
  std::reverse(missing.begin(), missing.end());
  for (const auto& d : missing)
    if (::mkdir(d.c_str(), 0777) != 0 && errno != EEXIST) {
      int e = errno;
      return std::unexpected<CopyError>(CopyError{e, folders::fill(texts::kMkdirFailed, {util::os_text(e)})});
    }
  return missing;
}

}  // namespace

fs::path copy_journal_dir() { return db::data_dir() / "pending-copies"; }

std::expected<int64_t, CopyError> place_copy(const fs::path& source, const fs::path& target, PlaceOptions options) {
  if (util::exists_entry(target)) return copy_failed(source, EEXIST);
  struct stat sb {};
  if (::stat(source.c_str(), &sb) != 0) {
    int e = errno;
    return copy_error(e, folders::fill(texts::kReadFailed, {util::path_text(source), util::os_text(e)}));
  }
  if (!S_ISREG(sb.st_mode) && !S_ISDIR(sb.st_mode)) return copy_error(EINVAL, texts::kOnlyFilesAndFolders);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto created = make_parents(folder);
  if (!created) return std::unexpected(created.error());

  const std::string token = copy_token();
  const fs::path temp = folder / (kCopyTempPrefix + token);
  CopyNote note(token, temp, options.durable);
  auto discard = [&](const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
  };
  Copier copier(options);
  auto n = copier.entry(source, temp, true);
  if (!n) {
    discard(temp);
    return n;
  }
  if (int e = util::rename_noreplace(temp, target); e != 0) {
    discard(temp);
    return copy_failed(source, e);
  }
  if (options.durable) {
    // The rename itself, and every folder made on the way to it.
    int e = sync_dir(folder);
    for (const auto& d : *created)
      if (e == 0) e = sync_dir(d.parent_path());
    if (e != 0) {
      discard(target);
      return copy_failed(source, e);
    }
  }
  return n;
}

void clean_copy_leftovers(const fs::path& journal_dir) {
  std::error_code ec;
  std::vector<fs::path> notes;
  for (fs::directory_iterator it(journal_dir, ec), end; !ec && it != end; it.increment(ec))
    notes.push_back(it->path());
  for (const auto& note : notes) {
    util::UniqueFd fd(::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // that copy is still running
    std::string text;
    char buf[4096];
    for (ssize_t got; (got = ::read(fd.get(), buf, sizeof buf)) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      text.append(buf, static_cast<std::size_t>(got));
      if (text.size() > 65536) break;
    }
    // Only the temporary this note was made for: an absolute path whose last
    // name is the prefix and the note's own token.
    const fs::path temp(text);
    if (temp.is_absolute() && temp.filename().native() == kCopyTempPrefix + note.filename().native()) {
      std::error_code rec;
      fs::remove_all(temp, rec);
    }
    ::unlink(note.c_str());
  }
}

}  // namespace fsops
