// Single-file moves: never replacing, and leaving nothing half-done.
#include "cleanup/file_move.hpp"
#include "fixture.hpp"

namespace cleanup_test {
namespace {

// Moves single files with real renames and copies, and checks source and destination after each
// success and each refusal. A move first tries the rename and falls back to a copy, which is also
// how a missing source comes to be reported as a failed copy. An existing destination is refused
// on either path. The rollback builds on the same move, so it inherits that rule and reports a
// conflict instead of replacing a file.
TEST(FileMove, RenamesWithoutReplacing) {
  testing_support::TempDir t;
  write_file(t / "src", "mine");
  write_file(t / "dst", "theirs");
  auto r = cleanup::move_file(t / "src", t / "dst");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "File exists");
  EXPECT_EQ(read_file(t / "src"), "mine");
  EXPECT_EQ(read_file(t / "dst"), "theirs");

  ASSERT_TRUE(cleanup::move_file(t / "src", t / "new"));
  EXPECT_FALSE(fs::exists(t / "src"));
  EXPECT_EQ(read_file(t / "new"), "mine");

  auto gone = cleanup::move_file(t / "src", t / "again");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("复制失败: ")) << gone.error();
  EXPECT_FALSE(fs::exists(t / "again"));
}

TEST(FileMove, CrossVolumeCopyKeepsContentModeAndTimes) {
  OtherVolume other;
  if (!other.path()) GTEST_SKIP() << "no second file system";
  testing_support::TempDir t;
  const std::string bytes(200'000, 'q');
  write_file(t / "src", bytes);
  ::chmod((t / "src").c_str(), 0604);
  const auto mtime = fs::last_write_time(t / "src");
  const fs::path dst = *other.path() / "dst";
  ASSERT_TRUE(cleanup::move_file(t / "src", dst));
  EXPECT_FALSE(fs::exists(t / "src"));
  EXPECT_EQ(read_file(dst), bytes);
  // Mode 0604 is one that a usual umask does not produce, so finding it here means it was taken
  // from the source.
  EXPECT_EQ(fs::status(dst).permissions() & fs::perms::mask, fs::perms(0604));
  EXPECT_EQ(fs::last_write_time(dst), mtime);

  // Onto something that exists on the other volume: refused, both untouched.
  write_file(t / "src2", "new");
  auto r = cleanup::move_file(t / "src2", dst);
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(dst), bytes);
  EXPECT_EQ(read_file(t / "src2"), "new");

  // A folder cannot be copied; nothing is left at the destination.
  fs::create_directories(t / "folder");
  auto d = cleanup::move_file(t / "folder", *other.path() / "folder");
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().starts_with("复制失败: "));
  EXPECT_FALSE(fs::exists(*other.path() / "folder"));
  EXPECT_TRUE(fs::is_directory(t / "folder"));
}

TEST(FileMove, RollbackGoesLastFirstAndNeverOverwrites) {
  testing_support::TempDir t;
  write_file(t / "batch/01-a", "a");
  write_file(t / "batch/02-b", "b");
  write_file(t / "lib/b", "someone else's new b");
  fs::create_directories(t / "lib");
  // Each record holds the original path first and the path in the batch second, so a rollback
  // moves from second to first.
  std::vector<cleanup::MoveRecord> records{{t / "lib/a", t / "batch/01-a"}, {t / "lib/b", t / "batch/02-b"}};
  auto errors = cleanup::rollback_moves(records);
  // The record for b is tried first, being the last, and fails on the occupied place. The one for
  // a is still undone, so one failure does not stop the rest, and the error names the original
  // path.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "回滚 " + (t / "lib/b").string() + " 失败: File exists");
  EXPECT_EQ(read_file(t / "lib/a"), "a");
  EXPECT_EQ(read_file(t / "lib/b"), "someone else's new b");
  EXPECT_EQ(read_file(t / "batch/02-b"), "b");
}

}  // namespace
}  // namespace cleanup_test
