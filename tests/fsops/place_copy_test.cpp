// Copies that stand in for renames: a copy killed half-way never shows under
// its final name and is cleaned at the next start, and a full disk is
// reported as such.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "fsops/fsops.hpp"
#include "fsops/place_copy.hpp"
#include "fsops/tree.hpp"
#include "library_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::read_file;
using fixture::write_file;

std::string bytes_of(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
  return s;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  return out;
}

class PlaceCopy : public fixture::Library {};

TEST_F(PlaceCopy, KilledMoveLeavesOnlyAHiddenTemporaryThatTheNextStartRemoves) {
  // From another file system when the machine has one, so the move must copy;
  // else the import copy, which places its files the same way.
  char tmpl[] = "/dev/shm/corvane-test-XXXXXX";
  fs::path src_dir = ::mkdtemp(tmpl) ? fs::path(tmpl) : tmp() / "src";
  struct stat a {}, b {};
  fs::create_directories(src_dir);
  const bool cross = ::stat(src_dir.c_str(), &a) == 0 && ::stat(root.c_str(), &b) == 0 && a.st_dev != b.st_dev;
  const std::string content = bytes_of(3 << 20);
  const fs::path src = src_dir / "big.bin", dst = root / "in" / "big.bin";
  write_file(src, content);
  fs::create_directories(dst.parent_path());

  // The child dies of its file-size limit in the middle of writing the copy.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit no_core {0, 0}, small {1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::signal(SIGXFSZ, SIG_DFL);
    (void)(cross ? fsops::move_path(src, dst) : fsops::copy_path(src, dst, true));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

  EXPECT_FALSE(fs::exists(dst));
  EXPECT_EQ(read_file(src), content);
  auto left = names_in(dst.parent_path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(fsops::kCopyTempPrefix)) << left[0];
  ASSERT_TRUE(fsops::rescan(conn, lib));
  EXPECT_EQ(rel_paths(), std::vector<std::string>{});

  fsops::clean_copy_leftovers(fsops::copy_journal_dir());
  EXPECT_EQ(names_in(dst.parent_path()), std::vector<std::string>{});
  EXPECT_EQ(names_in(fsops::copy_journal_dir()), std::vector<std::string>{});

  // The retry lands under the name itself.
  auto again = cross ? fsops::move_path(src, dst) : fsops::copy_path(src, dst, true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(dst), content);
  EXPECT_EQ(fs::exists(src), !cross);
  EXPECT_EQ(names_in(fsops::copy_journal_dir()), std::vector<std::string>{});
  std::error_code ec;
  if (cross) fs::remove_all(src_dir, ec);
}

TEST_F(PlaceCopy, FullDiskNamesTheRealCause) {
  const fs::path src = tmp() / "big.bin", mnt = tmp() / "small";
  write_file(src, bytes_of(1 << 20));
  fs::create_directories(mnt);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // A 64 KiB file system of its own, mounted in a private mount namespace.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    auto report = [&](const std::string& text, int code) {
      (void)!::write(pipe_fds[1], text.data(), text.size());
      ::_exit(code);
    };
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) report("", 77);
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) report("", 77);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) report("", 77);
    auto r = fsops::copy_path(src, mnt / "big.bin");
    report((r ? std::string("copied") : r.error()) + "\n" + std::to_string(names_in(mnt).size()), 0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(out, "复制失败 " + src.string() + "：No space left on device\n0");
}

}  // namespace
