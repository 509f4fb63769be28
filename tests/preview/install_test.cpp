// Installing the media tool: fresh, reused, replaced, and never trusted by
// its size alone or through a symbolic link.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "preview/install.hpp"
#include "preview/tool.hpp"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// Only a view of the string's memory, so the string must outlive the use of the span.
std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Uses lstat, so a symbolic link is described itself and not the file it points to.
struct stat link_status(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// The folder bin does not exist at first, and tests that need it create it. The installer is a
// member, so it keeps what it has learned across the calls of one test but not between tests.
class PreviewInstallTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  fs::path file_ = tmp_ / "bin/corvane-thumb";
  const std::string image_ = preview_test::stub("echo tool-one");
  preview::ToolInstaller installer_;
};

TEST_F(PreviewInstallTest, FreshInstallCreatesTheFolderAndAnExecutableCopy) {
  auto path = installer_.ensure(file_, bytes(image_));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, file_);
  EXPECT_EQ(read_file(file_), image_);
  // The mask keeps the special bits as well as the permissions, so the mode must be exactly 0755.
  EXPECT_EQ(link_status(file_).st_mode & 07777, 0755u);
  // Only the final file is left; the temporary is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(PreviewInstallTest, SameContentIsKeptWithoutRewriting) {
  write_file(file_, image_);
  fs::permissions(file_, fs::perms(0755));
  auto before = link_status(file_);
  // A fresh installer has not seen the file: it compares the content once.
  ASSERT_TRUE(installer_.ensure(file_, bytes(image_)));
  ASSERT_TRUE(installer_.ensure(file_, bytes(image_)));
  auto after = link_status(file_);
  // A replacement by rename would change the inode and a rewrite in place would change the
  // modification time, so both are compared.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

TEST_F(PreviewInstallTest, OtherContentIsReplacedEvenAtTheSameSize) {
  struct Case {
    const char* name;
    std::string content;
  };
  std::string same_size = image_;
  // The script ends in "tool-one" and a line end, so the second byte from the end is the last
  // letter: the text becomes "tool-onX" at an unchanged length.
  same_size[same_size.size() - 2] = 'X';
  for (const Case& c : {Case{"same size", same_size}, Case{"other size", "#!/bin/sh\necho planted\n"},
                        Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    fs::remove(file_);
    write_file(file_, c.content);
    // The planted file is a regular one with the right mode, which leaves its content as the only
    // reason to replace it.
    fs::permissions(file_, fs::perms(0755));
    ASSERT_TRUE(installer_.ensure(file_, bytes(image_)));
    EXPECT_EQ(read_file(file_), image_);
  }
}

TEST_F(PreviewInstallTest, AChangeAfterTrustIsNoticed) {
  ASSERT_TRUE(installer_.ensure(file_, bytes(image_)));
  // Rewritten in place with same-size content: size alone would pass.
  std::string planted = image_;
  planted[planted.size() - 2] = 'Z';
  write_file(file_, planted);
  // The same installer has already accepted this path, so it must look at the file again instead
  // of relying on its earlier answer.
  ASSERT_TRUE(installer_.ensure(file_, bytes(image_)));
  EXPECT_EQ(read_file(file_), image_);
}

TEST_F(PreviewInstallTest, ASymbolicLinkInPlaceIsReplacedAndItsTargetLeftAlone) {
  const fs::path target = tmp_ / "elsewhere/tool";
  write_file(target, image_);  // even the right bytes behind a link are refused
  // With matching bytes and the right mode, the link itself is the only thing that differs from a
  // good install.
  fs::permissions(target, fs::perms(0755));
  fs::create_directories(file_.parent_path());
  fs::create_symlink(target, file_);
  ASSERT_TRUE(installer_.ensure(file_, bytes(image_)));
  EXPECT_FALSE(fs::is_symlink(file_));
  EXPECT_TRUE(S_ISREG(link_status(file_).st_mode));
  EXPECT_EQ(read_file(file_), image_);
  EXPECT_EQ(read_file(target), image_);
}

TEST_F(PreviewInstallTest, ANonExecutableCopyIsReplaced) {
  write_file(file_, image_);
  // The bytes are right here, so the mode alone must cause the change.
  fs::permissions(file_, fs::perms(0644));
  ASSERT_TRUE(installer_.ensure(file_, bytes(image_)));
  EXPECT_EQ(link_status(file_).st_mode & 07777, 0755u);
}

TEST_F(PreviewInstallTest, NothingWhenThereIsNoImageOrNoPlaceForIt) {
  // An empty image is turned down before anything is written at the target.
  EXPECT_FALSE(installer_.ensure(file_, {}));
  EXPECT_FALSE(fs::exists(file_));
  // A directory where the tool should be cannot be replaced.
  fs::create_directories(file_ / "sub");
  EXPECT_FALSE(installer_.ensure(file_, bytes(image_)));
  // A plain file where the folder should be.
  write_file(tmp_ / "blocked", "x");
  EXPECT_FALSE(installer_.ensure(tmp_ / "blocked/corvane-thumb", bytes(image_)));
}

TEST(PreviewHelperPath, InstallsIntoTheDataDirectoryBinFolder) {
  TempDir tmp;
  testing_support::ScopedEnv env("CORVANE_DATA_DIR", (tmp / "data").string());
  const std::string image = preview_test::stub("exit 0");
  // helper_path takes no arguments: the image comes from the carried tool and the folder from the
  // environment variable, so both are set before the call.
  preview_test::carry_tool(image);
  auto path = preview::helper_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, tmp / "data/bin/corvane-thumb");
  EXPECT_EQ(read_file(*path), image);

  // The copy installed above is still on disk, yet without a carried image to compare it with, it
  // is not offered.
  preview_test::carry_tool("");
  EXPECT_FALSE(preview::helper_path());
}

}  // namespace
