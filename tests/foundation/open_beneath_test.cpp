// Opening files below a root: links are never followed below it, whether the
// kernel confines the lookup (openat2) or the component walk does.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/support.hpp"
#include "util/open_beneath.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;
using util::Refusal;

// Reads at explicit offsets, so the result doesn't depend on the descriptor's current position and
// leaves it unmoved. End of file and a read error both end the loop; after an error the text is
// short and the caller's comparison fails.
std::string read_all(int fd) {
  std::string out;
  char buf[256];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

// Builds a root with files, a FIFO and links that lead to files and folders on both sides of its
// border. The secret file lies beside the root, and root-link reaches the root from outside.
class OpenBeneath : public ::testing::Test {
 protected:
  TempDir tmp;
  // Initialised from tmp, so it must stay declared after it.
  fs::path root = tmp / "root";

  void SetUp() override {
    write_file(root / "a.txt", "inside");
    write_file(root / "sub/b.txt", "below");
    write_file(tmp / "outside/secret.txt", "secret");
    fs::create_symlink(tmp / "outside/secret.txt", root / "link-out.txt");
    fs::create_symlink("a.txt", root / "link-in.txt");
    fs::create_symlink(tmp / "outside", root / "linkdir");
    fs::create_symlink("sub", root / "linksub");
    // Opening a FIFO for reading normally blocks until a writer appears, so a careless open would
    // hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_symlink(root, tmp / "root-link");
  }
};

// Runs one table through three ways of opening, which must agree on the content or on the reason
// for refusal.
TEST_F(OpenBeneath, OpensOnlyRegularFilesWithoutLinksBelowTheRoot) {
  struct Case {
    std::string rel;
    std::optional<std::string> content;  // opened, with this content
    // Compared only when content is empty, so the rows that open leave it at its default.
    Refusal why = Refusal::failed;       // else refused for this reason
  };
  const Case cases[] = {
      {"a.txt", "inside"},
      {"sub/b.txt", "below"},
      {"sub//b.txt", "below"},
      {"link-out.txt", std::nullopt, Refusal::outside},
      {"link-in.txt", std::nullopt, Refusal::outside},  // no link is followed, even one staying inside
      {"linkdir/secret.txt", std::nullopt, Refusal::outside},
      {"linksub/b.txt", std::nullopt, Refusal::outside},
      {"../outside/secret.txt", std::nullopt, Refusal::outside},
      {"sub/../a.txt", std::nullopt, Refusal::outside},
      {"./a.txt", std::nullopt, Refusal::outside},
      {(tmp / "outside/secret.txt").string(), std::nullopt, Refusal::outside},
      {"", std::nullopt, Refusal::outside},
      {std::string("a.txt\0x", 7), std::nullopt, Refusal::outside},
      {"missing.txt", std::nullopt, Refusal::missing},
      {"nowhere/b.txt", std::nullopt, Refusal::missing},
      {"a.txt/b.txt", std::nullopt, Refusal::missing},
      {"sub", std::nullopt, Refusal::failed},   // a folder
      {"fifo", std::nullopt, Refusal::failed},  // refused without waiting for a writer
  };
  auto dir = util::open_root(root);
  ASSERT_TRUE(dir);
  using Open = std::function<util::Opened<util::UniqueFd>(std::string_view)>;
  // The last way calls the component walk directly, so it is tested even where the kernel offers
  // openat2. Two of the ways borrow the descriptor held by dir, which therefore has to stay open
  // through both loops.
  const std::pair<const char*, Open> ways[] = {
      {"by path", [&](std::string_view rel) { return util::open_beneath(root, rel); }},
      {"at root", [&](std::string_view rel) { return util::open_beneath(dir->get(), rel); }},
      {"walk", [&](std::string_view rel) { return util::open_beneath_walk(dir->get(), rel); }},
  };
  for (const auto& [way, open] : ways) {
    for (const auto& c : cases) {
      auto got = open(c.rel);
      if (c.content) {
        ASSERT_TRUE(got) << way << " " << c.rel << " errno " << got.error().err;
        EXPECT_EQ(read_all(got->get()), *c.content) << way << " " << c.rel;
        // Each opened descriptor must be closed on exec, or programs started later would inherit
        // it.
        EXPECT_EQ(::fcntl(got->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      } else {
        ASSERT_FALSE(got) << way << " " << c.rel;
        EXPECT_EQ(got.error().why, c.why) << way << " " << c.rel << " errno " << got.error().err;
      }
    }
  }
}

// The ban on links starts below the root: the path to the root is the caller's own choice and may
// pass through one. A root that doesn't exist is reported as missing, like a missing file.
TEST_F(OpenBeneath, TheRootItselfMayBeReachedThroughALink) {
  auto file = util::open_beneath(tmp / "root-link", "sub/b.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(read_all(file->get()), "below");
  EXPECT_EQ(util::open_beneath(tmp / "no-root", "a.txt").error().why, Refusal::missing);
}

}  // namespace

namespace {

// Folders for listing follow the same rules: a link to a folder, inside or
// out, is never opened.
TEST_F(OpenBeneath, FoldersOpenOnlyWithoutLinks) {
  // Makes "linksub/deeper" name a real folder, so its refusal below is due to the link and not to
  // absence.
  fs::create_directories(root / "sub/deeper");
  auto dir = util::open_root(root);
  ASSERT_TRUE(dir);
  for (const char* rel : {"sub", "sub/deeper"}) {
    auto got = util::open_dir_beneath(dir->get(), rel);
    ASSERT_TRUE(got) << rel;
    struct stat st {};
    ASSERT_EQ(::fstat(got->get(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << rel;
  }
  // Besides links, this covers a step upwards, a regular file and a name that doesn't exist.
  for (const char* rel : {"linkdir", "linksub", "linksub/deeper", "..", "a.txt", "absent"})
    EXPECT_FALSE(util::open_dir_beneath(dir->get(), rel)) << rel;
}

}  // namespace
