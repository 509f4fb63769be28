/*
 * Puts a byte image on disk as an executable file and gives back its path once the file has been
 * compared with the image or freshly written from it. ensure drives this: a status query comes
 * first, then the remembered identity, then a full comparison, and a rewrite when these do not
 * settle it. Success records the identity with the path and image, so a later call for an
 * unchanged file reads no content. That record is guarded by the lock ensure takes; the helpers
 * take none themselves.
 */
#include "preview/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "util/fd.hpp"

namespace preview {

namespace fs = std::filesystem;

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }


// A write may accept fewer bytes than offered, so it resumes after those taken.
bool write_all(int fd, const unsigned char* data, std::size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// ctime also reveals a rewrite that kept the size and put mtime back.
bool ToolInstaller::Identity::operator==(const Identity& o) const {
  return dev == o.dev && ino == o.ino && size == o.size && same_time(mtime, o.mtime) && same_time(ctime, o.ctime);
}

namespace {

template <class Id>
Id identity_of(const struct stat& st) {
  Id id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

}  // namespace

// The image is matched by address and size, not content, so its bytes must stay unchanged while in
// use.
bool ToolInstaller::trusted(const fs::path& file, std::span<const unsigned char> image, const Identity& id) const {
  return trusted_ && trusted_path_ == file && trusted_image_ == image.data() && trusted_size_ == image.size() &&
         *trusted_ == id;
}

void ToolInstaller::trust(const fs::path& file, std::span<const unsigned char> image, const Identity& id) {
  trusted_path_ = file;
  trusted_image_ = image.data();
  trusted_size_ = image.size();
  trusted_ = id;
}

std::optional<ToolInstaller::Identity> ToolInstaller::verify(const fs::path& file,
                                                             std::span<const unsigned char> image) const {
  // O_NONBLOCK keeps the open from hanging on a FIFO put at this path.
  util::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size != static_cast<off_t>(image.size())) return std::nullopt;
  unsigned char buf[1 << 16];
  std::size_t at = 0;
  while (at < image.size()) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    std::size_t got = static_cast<std::size_t>(n);
    // Surplus bytes mean the file grew: for a 100000-byte image, after a first read of 65536 at
    // most 34464 may follow.
    if (got > image.size() - at || std::memcmp(buf, image.data() + at, got) != 0) return std::nullopt;
    at += got;
  }
  // Status after reading: what a later status query must find again.
  if (::fstat(fd.get(), &st) != 0 || st.st_size != static_cast<off_t>(image.size())) return std::nullopt;
  return identity_of<Identity>(st);
}

std::optional<ToolInstaller::Identity> ToolInstaller::install(const fs::path& file,
                                                              std::span<const unsigned char> image) const {
  std::error_code ec;
  // Same directory, so the rename stays on one filesystem and replaces the file in one step.
  const fs::path tmp = file.parent_path() / (file.filename().string() + ".tmp." + std::to_string(::getpid()));
  fs::remove(tmp, ec);
  util::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
  if (fd.get() < 0) return std::nullopt;
  bool ok = write_all(fd.get(), image.data(), image.size());
  (void)::fchmod(fd.get(), 0755);  // the creation mode is reduced by the umask
  // Synced before the rename, so a crash does not leave the final name on partly stored data.
  ok = ok && ::fsync(fd.get()) == 0;
  // close stands first so that it runs even after a failure.
  ok = fd.close() == 0 && ok;
  if (ok && ::rename(tmp.c_str(), file.c_str()) == 0) {
    struct stat st {};
    // Queried after the rename, which can itself change ctime.
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(image.size()))
      return identity_of<Identity>(st);
    return std::nullopt;
  }
  fs::remove(tmp, ec);
  return std::nullopt;
}

std::optional<fs::path> ToolInstaller::ensure(const fs::path& file, std::span<const unsigned char> image) {
  if (image.empty()) return std::nullopt;
  // Held throughout: threads share one process id and so one temporary name.
  std::lock_guard<std::mutex> l(mu_);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // The link itself is examined: a symbolic link is never followed, it is
  // replaced by a real copy.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) &&
      st.st_size == static_cast<off_t>(image.size())) {
    if (trusted(file, image, identity_of<Identity>(st))) return file;
    if (auto id = verify(file, image)) {
      trust(file, image, *id);
      return file;
    }
  }
  // Forgotten first, so a failed install leaves no old identity behind.
  trusted_.reset();
  auto id = install(file, image);
  if (!id) return std::nullopt;
  trust(file, image, *id);
  return file;
}

}  // namespace preview
