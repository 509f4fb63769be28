#include "util/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace util {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// What the open is for: a file to read, or a folder to list.
enum class Want { file, folder };

std::unexpected<OpenRefused> refuse(Refusal why, int err) { return std::unexpected(OpenRefused{why, err}); }

// The lexical rules both ways share, so they refuse the same texts.
bool acceptable(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    std::size_t slash = rel.find('/', start);
    std::string_view seg = rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start);
    if (seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Refusal classify(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return Refusal::missing;
    case ELOOP:  // a link where none may be followed
    case EXDEV: return Refusal::outside;
    default: return Refusal::failed;
  }
}

// Only a regular file is handed out, and reads on it block as usual (it was
// opened non-blocking so that a FIFO in the file's place cannot stall us).
Opened<UniqueFd> regular_only(UniqueFd fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refuse(Refusal::failed, errno);
  if (S_ISDIR(st.st_mode)) return refuse(Refusal::failed, EISDIR);
  if (!S_ISREG(st.st_mode)) return refuse(Refusal::failed, EINVAL);
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// openat2 confined below the root; nothing when this kernel (or a sandbox in
// front of it) has no such call, so the caller walks instead.
std::optional<Opened<UniqueFd>> open_with_resolve(int root_fd, const std::string& rel, Want want) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<uint64_t>(want == Want::file ? kReadFlags : kDirFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0; attempt < 8; ++attempt) {
    long fd = ::syscall(SYS_openat2, root_fd, rel.c_str(), &how, sizeof how);
    if (fd >= 0) {
      UniqueFd opened(static_cast<int>(fd));
      if (want == Want::folder) return opened;  // O_DIRECTORY saw to the type
      return regular_only(std::move(opened));
    }
    int e = errno;
    if (e == EINTR) continue;
    // A rename somewhere on the way during the lookup: the kernel asks for a retry.
    if (e == EAGAIN) continue;
    if (e == ENOSYS || e == EPERM || e == EINVAL || e == E2BIG) return std::nullopt;
    return refuse(classify(e), e);
  }
#else
  (void)root_fd;
  (void)rel;
  (void)want;
#endif
  return std::nullopt;
}

// One O_NOFOLLOW step per component, for kernels without openat2.
Opened<UniqueFd> walk(int root_fd, std::string_view rel, Want want) {
  if (!acceptable(rel)) return refuse(Refusal::outside, EXDEV);
  if (want == Want::file && rel.back() == '/') return refuse(Refusal::missing, ENOTDIR);
  UniqueFd dir(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  if (!dir.valid()) return refuse(Refusal::failed, errno);
  std::size_t start = 0;
  for (std::size_t slash; (slash = rel.find('/', start)) != std::string_view::npos; start = slash + 1) {
    if (slash == start) continue;  // "a//b" is a/b
    const std::string part(rel.substr(start, slash - start));
    // O_PATH with O_NOFOLLOW opens a link itself, so fstat tells a link (out)
    // from something that is no folder (missing).
    UniqueFd next(::openat(dir.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return refuse(classify(errno), errno);
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return refuse(Refusal::failed, errno);
    if (S_ISLNK(st.st_mode)) return refuse(Refusal::outside, ELOOP);
    if (!S_ISDIR(st.st_mode)) return refuse(Refusal::missing, ENOTDIR);
    dir = std::move(next);
  }
  const std::string last(rel.substr(start));
  UniqueFd fd(::openat(dir.get(), last.c_str(), (want == Want::file ? kReadFlags : kDirFlags) | O_NOFOLLOW));
  if (!fd.valid()) return refuse(classify(errno), errno);
  if (want == Want::folder) return fd;
  return regular_only(std::move(fd));
}

}  // namespace

Opened<UniqueFd> open_root(const std::filesystem::path& root) {
  if (root.empty()) return refuse(Refusal::missing, ENOENT);
  int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return refuse(errno == ENOTDIR ? Refusal::missing : classify(errno), errno);
  return UniqueFd(fd);
}

Opened<UniqueFd> open_beneath(const std::filesystem::path& root, std::string_view rel) {
  if (!acceptable(rel)) return refuse(Refusal::outside, EXDEV);
  auto dir = open_root(root);
  if (!dir) return std::unexpected(dir.error());
  return open_beneath(dir->get(), rel);
}

Opened<UniqueFd> open_beneath(int root_fd, std::string_view rel) {
  if (!acceptable(rel)) return refuse(Refusal::outside, EXDEV);
  if (auto done = open_with_resolve(root_fd, std::string(rel), Want::file)) return std::move(*done);
  return walk(root_fd, rel, Want::file);
}

Opened<UniqueFd> open_beneath_walk(int root_fd, std::string_view rel) { return walk(root_fd, rel, Want::file); }

Opened<UniqueFd> open_dir_beneath(int root_fd, std::string_view rel) {
  if (!acceptable(rel)) return refuse(Refusal::outside, EXDEV);
  if (auto done = open_with_resolve(root_fd, std::string(rel), Want::folder)) return std::move(*done);
  return walk(root_fd, rel, Want::folder);
}

}  // namespace util
