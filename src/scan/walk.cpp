// Each directory is one task: it lists its entries, reads the metadata of its
// files and queues its subdirectories as tasks of their own. A task records
// where in its listing each subdirectory stood, so joining the listings in
// the end gives the depth-first order a single thread would have produced.
#include "scan/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "db/locations.hpp"
#include "util/open_beneath.hpp"
#include "util/pool.hpp"
#include "util/utf8.hpp"

namespace scan {
namespace {

// Deeper directories are left out: nothing can open such paths by name, and
// the walk must not exhaust the stack on a pathological tree.
constexpr std::size_t kMaxDepth = 1024;

bool is_hidden(std::string_view name) {
  return !name.empty() && name.front() == '.' && util::is_valid_utf8(name);
}

// The chain of directories above a task, for the loop check.
struct Ancestor {
  dev_t dev;
  ino_t ino;
  std::size_t depth;
  std::shared_ptr<const Ancestor> up;
};

// One directory's files in listing order, and its subdirectories, each with
// the number of files listed before it.
struct Listing {
  std::vector<WalkedFile> files;
  std::vector<std::pair<std::size_t, std::unique_ptr<Listing>>> dirs;
};

struct Task {
  Listing* out;
  std::string rel;      // "" for the root
  std::string raw_rel;  // original bytes, "" for the root
  bool lossy = false;   // rel differs from raw_rel
  std::shared_ptr<const Ancestor> up;
};

class Walker {
 public:
  Walker(int root_fd, std::string_view leave_out) : root_fd_(root_fd), leave_out_(leave_out) {}

  std::vector<WalkedFile> run(unsigned workers) {
    Listing top;
    queue_.push_back({&top, "", "", false, nullptr});
    const unsigned threads = util::pool_size(workers, std::size_t(-1));
    {
      std::vector<std::jthread> pool;
      try {
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back([this] { work(); });
      } catch (...) {
        // No more threads to be had: the ones started and this one do the walk.
      }
      work();
    }
    std::vector<WalkedFile> out;
    join(top, out);
    return out;
  }

 private:
  void work() {
    for (;;) {
      Task task;
      {
        std::unique_lock l(mu_);
        ready_.wait(l, [&] { return !queue_.empty() || busy_ == 0; });
        if (queue_.empty()) return;  // nothing queued and nobody who could queue more
        task = std::move(queue_.back());
        queue_.pop_back();
        ++busy_;
      }
      list(task);
      std::lock_guard l(mu_);
      if (--busy_ == 0 && queue_.empty()) ready_.notify_all();
    }
  }

  // Opens a directory below the root, never through a symbolic link.
  int open_below_root(const std::string& raw_rel) const {
    if (raw_rel.empty()) return ::fcntl(root_fd_, F_DUPFD_CLOEXEC, 0);
    auto dir = util::open_dir_beneath(root_fd_, raw_rel);
    return dir ? dir->release() : -1;
  }

  void list(const Task& task) {
    int fd = open_below_root(task.raw_rel);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return;
    }
    for (const Ancestor* a = task.up.get(); a; a = a->up.get()) {
      if (a->dev == st.st_dev && a->ino == st.st_ino) {
        ::close(fd);
        return;
      }
    }
    const std::size_t depth = task.up ? task.up->depth + 1 : 0;
    if (depth >= kMaxDepth) {
      ::close(fd);
      return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
    auto self = std::make_shared<const Ancestor>(Ancestor{st.st_dev, st.st_ino, depth, task.up});
    std::vector<Task> below;
    Listing& out = *task.out;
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
      if (type != DT_DIR && type != DT_REG) continue;
      const bool valid = util::is_valid_utf8(name_bytes);
      const std::string name = valid ? std::string(name_bytes) : util::lossy_utf8(name_bytes);
      std::string child_rel = task.rel.empty() ? name : task.rel + "/" + name;
      const bool lossy = task.lossy || !valid;
      auto raw_path = [&] {
        return task.raw_rel.empty() ? std::string(name_bytes) : task.raw_rel + "/" + std::string(name_bytes);
      };
      if (type == DT_DIR) {
        std::string child_raw = raw_path();
        if (!leave_out_.empty() && child_raw == leave_out_) continue;
        auto child = std::make_unique<Listing>();
        below.push_back({child.get(), std::move(child_rel), std::move(child_raw), lossy, self});
        out.dirs.emplace_back(out.files.size(), std::move(child));
        continue;
      }
      struct statx sx {};
      if (::statx(::dirfd(dir), raw, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME,
                  &sx) != 0)
        continue;
      if (!S_ISREG(sx.stx_mode)) continue;  // replaced since the listing
      WalkedFile f;
      f.name_at = static_cast<uint32_t>(child_rel.size() - name.size());
      f.rel_path = std::move(child_rel);
      if (lossy) f.raw_rel = raw_path();
      f.size = static_cast<int64_t>(sx.stx_size);
      if (sx.stx_mask & STATX_MTIME) f.mtime = db::ms_from_timespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
      if (sx.stx_mask & STATX_BTIME) f.ctime = db::ms_from_timespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
      out.files.push_back(std::move(f));
    }
    ::closedir(dir);
    if (below.empty()) return;
    std::lock_guard l(mu_);
    // Pushed in reverse and taken from the back: the first subdirectory is
    // listed first, which keeps a one-thread walk depth first.
    for (auto it = below.rbegin(); it != below.rend(); ++it) queue_.push_back(std::move(*it));
    ready_.notify_all();
  }

  static void join(Listing& l, std::vector<WalkedFile>& out) {
    std::size_t taken = 0;
    auto take_until = [&](std::size_t end) {
      for (; taken < end; ++taken) out.push_back(std::move(l.files[taken]));
    };
    for (auto& [before, child] : l.dirs) {
      take_until(before);
      join(*child, out);
    }
    take_until(l.files.size());
    l = Listing();
  }

  int root_fd_;
  std::string_view leave_out_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  unsigned busy_ = 0;
};

}  // namespace

std::vector<WalkedFile> walk_library(const std::filesystem::path& root, unsigned workers,
                                     std::string_view leave_out) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  auto files = Walker(fd, leave_out).run(workers);
  ::close(fd);
  return files;
}

}  // namespace scan
