// File-tree primitives: free names, copies, moves across file systems,
// removal and renames that never replace.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include "fsops/tree.hpp"
#include "support/support.hpp"
#include "util/files.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Checks the copy, move, rename, remove and naming primitives on real files in temporary folders,
// comparing both the results and what is left on disk. Trees are compared as sorted relative
// paths, because directory order is unspecified; hidden entries are included, and a folder that
// does not exist gives an empty list. The cross-volume test uses a folder under /dev/shm and is
// skipped when none can be made there.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(fs::relative(it->path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// A folder on another file system, when the machine has one.
struct OtherVolume {
  OtherVolume() {
    char tmpl[] = "/dev/shm/corvane-test-XXXXXX";
    // On failure path stays empty, which the destructor and the test both take to mean that there
    // is no other volume.
    if (::mkdtemp(tmpl)) path = tmpl;
  }
  ~OtherVolume() {
    // The error_code overload keeps a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  fs::path path;
};

TEST(Tree, UniquePathNumbersBeforeTheExtension) {
  TempDir t;
  struct Case {
    std::string name, first;
  } cases[] = {{"photo.jpg", "photo 2.jpg"}, {"archive.tar.gz", "archive.tar 2.gz"}, {"README", "README 2"},
               {".env", ".env 2"}};
  // None of these files exist yet, so unique_path starts at 2 without trying the plain name. Only
  // the last extension is split off, and a leading dot does not start one, so ".env" becomes ".env
  // 2".
  for (const auto& c : cases) EXPECT_EQ(fsops::unique_path(t / c.name).filename(), c.first);
  write_file(t / "photo.jpg", "a");
  write_file(t / "photo 2.jpg", "b");
  EXPECT_EQ(fsops::unique_path(t / "photo.jpg").filename(), "photo 3.jpg");
  // A dangling link still takes its name.
  fs::create_symlink(t / "nowhere", t / "photo 3.jpg");
  // A check that follows links would find no target and wrongly call "photo 3.jpg" free.
  EXPECT_EQ(fsops::unique_path(t / "photo.jpg").filename(), "photo 4.jpg");
}

TEST(Tree, CopyKeepsModificationTimeAndSkipsHiddenForImports) {
  TempDir t;
  write_file(t / "src" / "a.txt", "A");
  write_file(t / "src" / ".secret", "S");
  write_file(t / "src" / "sub" / "b.txt", "BB");
  fs::create_directories(t / "src" / "empty");
  // UTIME_OMIT leaves the access time alone; only the modification time is set, to a value far
  // enough in the past that a fresh copy could not have it by chance.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (t / "src" / "a.txt").c_str(), times, 0), 0);

  auto n = fsops::copy_path(t / "src", t / "dst");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 3);
  // The empty folder is copied too, while .secret is left out because the third argument of
  // copy_path was not given.
  EXPECT_EQ(tree(t / "dst"), (std::vector<std::string>{"a.txt", "empty", "sub", "sub/b.txt"}));
  struct stat sb {};
  ASSERT_EQ(::stat((t / "dst" / "a.txt").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mtim.tv_sec, 1'000'000'000);

  auto all = fsops::copy_path(t / "src", t / "all", true);
  ASSERT_TRUE(all);
  EXPECT_TRUE(fs::exists(t / "all" / ".secret"));
  // Never onto an existing target.
  EXPECT_FALSE(fsops::copy_path(t / "src" / "a.txt", t / "dst" / "a.txt"));
  EXPECT_EQ(read_file(t / "dst" / "a.txt"), "A");
}

TEST(Tree, FailedCopyLeavesNothingBehind) {
  TempDir t;
  write_file(t / "src" / "a.txt", "A");
  // A socket is neither a regular file nor a folder, so the copy has to fail. a.txt may already
  // have been copied by then, and dst must still be gone afterwards.
  fs::path sock = t / "src" / "z.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array; snprintf cuts a longer path off and keeps the terminator.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto n = fsops::copy_path(t / "src", t / "dst");
  ::close(fd);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "只支持普通文件与文件夹");
  EXPECT_FALSE(fs::exists(t / "dst"));
  EXPECT_EQ(fsops::copy_path(t / "missing", t / "x").error(),
            "读取失败 " + (t / "missing").string() + "：No such file or directory");
}

TEST(Tree, LinksBelowACopiedFolderStayLinks) {
  TempDir t;
  write_file(t / "src" / "a.txt", "A");
  // The link points back at its own parent, so a copy that followed it would never reach the end.
  fs::create_directory_symlink(t / "src", t / "src" / "loop");
  auto n = fsops::copy_path(t / "src", t / "dst");
  ASSERT_TRUE(n) << n.error();
  EXPECT_TRUE(fs::is_symlink(t / "dst" / "loop"));
}

TEST(Tree, RenameNeverReplaces) {
  TempDir t;
  write_file(t / "a", "A");
  write_file(t / "b", "B");
  fs::create_directories(t / "d1");
  fs::create_directories(t / "d2");
  // The result is an errno value, with 0 for success, not -1 with errno set.
  EXPECT_EQ(util::rename_noreplace(t / "a", t / "b"), EEXIST);
  EXPECT_EQ(util::rename_noreplace(t / "d1", t / "d2"), EEXIST);  // plain rename would take an empty folder
  EXPECT_EQ(read_file(t / "b"), "B");
  EXPECT_EQ(util::rename_noreplace(t / "a", t / "c"), 0);
  // c now holds the former a, so the move must fail and leave both files with their contents.
  auto moved = fsops::move_path(t / "b", t / "c");
  ASSERT_FALSE(moved);
  EXPECT_EQ(read_file(t / "b"), "B");
  EXPECT_EQ(read_file(t / "c"), "A");
}

TEST(Tree, MoveAcrossFileSystemsCopiesEverythingThenRemoves) {
  OtherVolume other;
  if (other.path.empty()) GTEST_SKIP() << "no /dev/shm";
  TempDir t;
  write_file(t / "src" / "a.txt", "A");
  write_file(t / "src" / ".hidden", "H");
  write_file(t / "src" / "sub" / "b.txt", "BB");
  // The parent folder "moved" does not exist yet, so move_path has to create it. Hidden files must
  // come along, since the source is deleted afterwards and they would be lost.
  auto n = fsops::move_path(t / "src", other.path / "moved" / "src");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 4);
  EXPECT_FALSE(fs::exists(t / "src"));
  EXPECT_EQ(tree(other.path / "moved" / "src"), (std::vector<std::string>{".hidden", "a.txt", "sub", "sub/b.txt"}));
}

TEST(Tree, RemoveNothingIsSuccess) {
  TempDir t;
  // A path that is already absent counts as removed, so a repeated removal does not fail.
  EXPECT_TRUE(fsops::remove_path(t / "nothing"));
  write_file(t / "d" / "x", "x");
  EXPECT_TRUE(fsops::remove_path(t / "d"));
  EXPECT_FALSE(fs::exists(t / "d"));
}

TEST(Tree, FileUriEscapes) {
  // Slashes stay as they are, the space becomes %20, the Chinese character becomes its three UTF-8
  // bytes, and the comma is escaped too.
  EXPECT_EQ(fsops::file_uri("/a b/图,x.jpg"), "file:///a%20b/%E5%9B%BE%2Cx.jpg");
}

}  // namespace
