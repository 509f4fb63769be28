#include "scan/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "db/locations.hpp"
#include "util/utf8.hpp"

namespace scan {
namespace {

// Deeper directories are left out: nothing can open such paths by name, and
// the walk must not exhaust the stack on a pathological tree.
constexpr std::size_t kMaxDepth = 1024;

struct DirId {
  dev_t dev;
  ino_t ino;
};

bool is_hidden(std::string_view name) {
  return !name.empty() && name.front() == '.' && util::is_valid_utf8(name);
}

class Walker {
 public:
  explicit Walker(const std::filesystem::path& root) : root_(root) {}

  std::vector<WalkedFile> run() {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) walk_dir(fd, "", root_);
    return std::move(out_);
  }

 private:
  // Takes ownership of fd. rel is the directory's rel_path ("" for the root).
  void walk_dir(int fd, const std::string& rel, const std::filesystem::path& abs) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return;
    }
    for (const DirId& a : ancestors_) {
      if (a.dev == st.st_dev && a.ino == st.st_ino) {
        ::close(fd);
        return;
      }
    }
    if (ancestors_.size() >= kMaxDepth) {
      ::close(fd);
      return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
    ancestors_.push_back({st.st_dev, st.st_ino});
    while (dirent* e = ::readdir(dir)) {
      const char* raw = e->d_name;
      if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0) continue;
      std::string_view name_bytes(raw);
      if (is_hidden(name_bytes)) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat cst {};
        if (::fstatat(::dirfd(dir), raw, &cst, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(cst.st_mode) ? DT_DIR : S_ISREG(cst.st_mode) ? DT_REG : DT_LNK;
      }
      const std::string name = util::lossy_utf8(name_bytes);
      std::string child_rel = rel.empty() ? name : rel + "/" + name;
      if (type == DT_DIR) {
        int cfd = ::openat(::dirfd(dir), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (cfd >= 0) walk_dir(cfd, child_rel, abs / raw);
        continue;
      }
      if (type != DT_REG) continue;
      struct statx sx {};
      if (::statx(::dirfd(dir), raw, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME,
                  &sx) != 0)
        continue;
      if (!S_ISREG(sx.stx_mode)) continue;  // replaced since the listing
      WalkedFile f;
      f.rel_path = std::move(child_rel);
      f.name = name;
      f.abs = abs / raw;
      f.size = static_cast<int64_t>(sx.stx_size);
      if (sx.stx_mask & STATX_MTIME) f.mtime = db::ms_from_timespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
      if (sx.stx_mask & STATX_BTIME) f.ctime = db::ms_from_timespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
      out_.push_back(std::move(f));
    }
    ancestors_.pop_back();
    ::closedir(dir);
  }

  std::filesystem::path root_;
  std::vector<DirId> ancestors_;
  std::vector<WalkedFile> out_;
};

}  // namespace

std::vector<WalkedFile> walk_library(const std::filesystem::path& root) { return Walker(root).run(); }

}  // namespace scan
