// The read-only fingerprint of a folder, the mtime helper the cleanup
// fixture relies on, and the order statistics of the benchmark.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selftest/selftest.hpp"
#include "selftest/steps.hpp"
#include "support/support.hpp"
#include "util/sha256.hpp"

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// lstat makes a link report its own time, not its target's. The nanoseconds are cut down to whole
// milliseconds, the precision the digest lines below are built with: 1 s and 999,999 ns gives
// 1000.
int64_t mtime_ms(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

// Returns void because ASSERT_EQ leaves a function with a bare return. A failure ends only this
// helper, and the calling test runs on.
void set_mtime(const fs::path& p, int64_t sec) {
  // The first entry is the access time, which UTIME_OMIT leaves alone. The second is the
  // modification time, with zero nanoseconds so that its millisecond value is exactly sec * 1000.
  timespec t[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sec), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(Snapshot, MissingOrEmptyFolderIsEmptyInput) {
  TempDir tmp;
  const std::string empty_digest = util::sha256_hex("");
  // A path that was never created, a folder with nothing in it and a default-constructed string
  // must all succeed with the same three values, not report an error.
  for (const std::string& folder : {(tmp / "nope").string(), tmp.path().string(), std::string()}) {
    auto s = selftest::snapshot(folder);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(*s, (util::Json{{"digest", empty_digest}, {"file_count", 0}, {"size_sum", 0}})) << folder;
  }
}

TEST(Snapshot, FingerprintsRegularFilesOnlyHiddenIncludedLinksNot) {
  TempDir tmp;
  write_file(tmp / "b.txt", "hello");
  write_file(tmp / ".hidden", "xy");
  write_file(tmp / "sub/深/c.bin", "1234567");
  // Followed links would show in the totals: b.txt and c.bin would each count twice, making 5
  // files and 26 bytes.
  fs::create_symlink(tmp / "b.txt", tmp / "link.txt");
  fs::create_directory_symlink(tmp / "sub", tmp / "sublink");
  // A fixed whole second lets the expected line below spell out 1700000000000. The other two times
  // are read back from disk.
  set_mtime(tmp / "b.txt", 1'700'000'000);

  // The trailing slash must not shift the relative paths: the digest lines start with ".hidden",
  // not "/.hidden".
  auto s = selftest::snapshot(tmp.path().string() + "/");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ((*s)["file_count"], 3);
  // 5 bytes of b.txt, 2 of .hidden and 7 of c.bin.
  EXPECT_EQ((*s)["size_sum"], 14);
  // Lines sorted by path bytes: ".hidden" < "b.txt" < "sub/...".
  std::string lines = ".hidden|2|" + std::to_string(mtime_ms(tmp / ".hidden")) + "\n" +
                      "b.txt|5|1700000000000\n" + "sub/深/c.bin|7|" +
                      std::to_string(mtime_ms(tmp / "sub/深/c.bin")) + "\n";
  EXPECT_EQ((*s)["digest"], util::sha256_hex(lines));
}

TEST(Snapshot, OnlyTheDigestNoticesATouchedModificationTime) {
  TempDir tmp;
  write_file(tmp / "a.txt", "abc");
  write_file(tmp / "d/b.txt", "defg");
  auto first = selftest::snapshot(tmp.path().string());
  auto second = selftest::snapshot(tmp.path().string());
  ASSERT_TRUE(first && second);
  // Two runs over an untouched tree have to agree, or the changed digest further down would prove
  // nothing about the time.
  EXPECT_EQ(*first, *second);

  set_mtime(tmp / "d/b.txt", 1'600'000'000);
  auto touched = selftest::snapshot(tmp.path().string());
  ASSERT_TRUE(touched);
  EXPECT_NE((*touched)["digest"], (*first)["digest"]);
  EXPECT_EQ((*touched)["file_count"], (*first)["file_count"]);
  EXPECT_EQ((*touched)["size_sum"], (*first)["size_sum"]);
}

TEST(SelftestHelpers, SettingAModificationTimeKeepsTheContent) {
  TempDir tmp;
  const fs::path f = tmp / "组A-短.bin";
  write_file(f, "payload that must survive");
  auto before = fs::last_write_time(f);
  // The reference time is in milliseconds and the age in seconds, so the file ends up at
  // 1,999,999,700,000 ms.
  ASSERT_TRUE(selftest::detail::set_mtime_ago(f, 2'000'000'000'000, 300));
  EXPECT_EQ(testing_support::read_file(f), "payload that must survive");
  EXPECT_EQ(mtime_ms(f), 2'000'000'000'000 - 300'000);
  EXPECT_NE(fs::last_write_time(f), before);
  EXPECT_FALSE(selftest::detail::set_mtime_ago(tmp / "missing.bin", 0, 1));
}

TEST(SelftestHelpers, ShaOfAnUnopenableFileIsTheWordMissing) {
  TempDir tmp;
  write_file(tmp / "x", "abc");
  EXPECT_EQ(selftest::detail::sha256_file_hex(tmp / "x"), util::sha256_hex("abc"));
  EXPECT_EQ(selftest::detail::sha256_file_hex(tmp / "gone"), "missing");
  // Counts characters, not bytes: the result is 3 characters but 7 bytes of UTF-8.
  EXPECT_EQ(selftest::detail::first_chars("自检abc", 3), "自检a");
  EXPECT_EQ(selftest::detail::first_chars("ab", 80), "ab");
}

TEST(BenchStats, OrderStatisticsOfTimedRuns) {
  std::vector<double> thirty;
  for (int i = 30; i >= 1; --i) thirty.push_back(i);  // unsorted on purpose
  auto s = selftest::run_stats(thirty);
  EXPECT_EQ(s.min_ms, 1);
  EXPECT_EQ(s.max_ms, 30);
  // With an even count the upper of the two middle values is taken, not their mean, which would be
  // 15.5.
  EXPECT_EQ(s.median_ms, 16);  // the 16th smallest
  // Fits the rank 0.95 * n rounded up: 28.5 becomes 29 here, and 2.85 becomes 3 for the three-run
  // case below.
  EXPECT_EQ(s.p95_ms, 29);     // the 29th smallest
  EXPECT_EQ(s.avg_ms, 15.5);

  struct Case {
    std::vector<double> times;
    double median, p95, avg;
  };
  // Only the average is rounded to hundredths. Median and p95 stay as measured, so 0.001 and 0.004
  // survive.
  const Case cases[] = {
      {{0.5}, 0.5, 0.5, 0.5},
      {{1, 2}, 2, 2, 1.5},
      {{0.004, 0.001, 0.001}, 0.001, 0.004, 0.0},  // mean 0.002 rounds to 0.00
      {{0.005, 0.005}, 0.005, 0.005, 0.01},       // halves away from zero
  };
  for (const auto& c : cases) {
    auto r = selftest::run_stats(c.times);
    EXPECT_DOUBLE_EQ(r.median_ms, c.median);
    EXPECT_DOUBLE_EQ(r.p95_ms, c.p95);
    EXPECT_DOUBLE_EQ(r.avg_ms, c.avg);
  }
}
