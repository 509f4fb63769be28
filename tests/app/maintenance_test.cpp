// The maintenance pass on its own folders with a fixed clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <future>

#include "app/maintenance.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using app::CheckCacheInfo;

// The fixed current time in milliseconds. Every age in these tests is an offset from it, so
// results do not depend on the real clock.
constexpr int64_t kNow = 1'800'000'000'000;
constexpr int64_t kHour = 3'600'000;

// Sets a path's own modification time (not a link's target) in milliseconds.
void set_mtime_ms(const fs::path& p, int64_t ms) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = ms / 1000;
  // The remainder becomes nanoseconds: 1500 ms gives 1 second and 500,000,000 ns.
  t[0].tv_nsec = t[1].tv_nsec = (ms % 1000) * 1'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// The hooks from make() capture the fixture and read cache and result when they are called, so a
// test may change those fields between passes. The Maintenance object must not outlive the
// fixture.
struct MaintenancePass : ::testing::Test {
  testing_support::TempDir tmp;
  int checks = 0;
  std::vector<util::Json> emitted;
  CheckCacheInfo cache;
  util::Json result = {{"error", nullptr}, {"has_update", true}, {"latest", "0.3.0"}};

  app::Maintenance make() {
    app::Maintenance m;
    m.download_dir = tmp / "update/download";
    m.stage_dir = tmp / "update/stage";
    m.now_ms = [] { return kNow; };
    m.load_cache = [this] { return cache; };
    m.check = [this] {
      ++checks;
      return result;
    };
    m.emit_available = [this](const util::Json& r) { emitted.push_back(r); };
    return m;
  }
};

TEST(CheckDue, FreshnessAndBackOff) {
  struct Case {
    CheckCacheInfo cache;
    bool due;
  };
  // A success counts as fresh for 24 hours and an error holds back the next check for 6; at
  // exactly that age the check is due, one millisecond earlier it is not. A recent error outweighs
  // an outdated success, as the row with 25 hours and 1 hour shows.
  const Case cases[] = {
      {{false, 0, 0}, true},
      {{true, kNow - 23 * kHour, 0}, false},
      {{true, kNow - 24 * kHour + 1, 0}, false},
      {{true, kNow - 24 * kHour, 0}, true},
      {{false, kNow - kHour, 0}, true},  // no document: the success time alone proves nothing
      {{true, 0, 0}, true},
      {{false, 0, kNow - 5 * kHour}, false},
      {{false, 0, kNow - 6 * kHour + 1}, false},
      {{false, 0, kNow - 6 * kHour}, true},
      {{true, kNow - 25 * kHour, kNow - kHour}, false},
      {{false, 0, 1}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::check_due(c.cache, kNow), c.due)
        << c.cache.has_document << " " << c.cache.checked_at << " " << c.cache.error_at;
}

TEST_F(MaintenancePass, DeletesOnlyRegularFilesOlderThanSevenDays) {
  fs::path dl = tmp / "update/download";
  const int64_t limit = app::kDownloadMaxAgeMs;
  testing_support::write_file(dl / "exact.zip", "a");
  testing_support::write_file(dl / "older.zip", "b");
  testing_support::write_file(dl / "new.zip", "c");
  testing_support::write_file(tmp / "outside.zip", "keep me");
  fs::create_directories(dl / "old-folder");
  testing_support::write_file(dl / "old-folder/inner.zip", "d");
  fs::create_symlink(tmp / "outside.zip", dl / "link.zip");
  // A file exactly at the limit stays; one millisecond older and it goes.
  set_mtime_ms(dl / "exact.zip", kNow - limit);
  set_mtime_ms(dl / "older.zip", kNow - limit - 1);
  set_mtime_ms(dl / "new.zip", kNow - 1000);
  set_mtime_ms(dl / "old-folder/inner.zip", kNow - 2 * limit);
  // The folder's own time is set after its file was written, because adding an entry refreshes it.
  set_mtime_ms(dl / "old-folder", kNow - 2 * limit);
  // The target is made old too, so its survival shows that the link was not followed and not
  // merely that the file was recent.
  set_mtime_ms(tmp / "outside.zip", kNow - 2 * limit);
  set_mtime_ms(dl / "link.zip", kNow - 2 * limit);

  app::run_maintenance(make());
  EXPECT_TRUE(fs::exists(dl / "exact.zip"));
  EXPECT_FALSE(fs::exists(dl / "older.zip"));
  EXPECT_TRUE(fs::exists(dl / "new.zip"));
  EXPECT_TRUE(fs::exists(dl / "old-folder/inner.zip"));
  EXPECT_EQ(testing_support::read_file(tmp / "outside.zip"), "keep me");
  // symlink_status looks at the link itself; exists() would follow it to the file outside.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dl / "link.zip")));  // the old link goes, its target stays
}

TEST_F(MaintenancePass, WipesTheStagingFolderWithoutFollowingLinks) {
  fs::path stage = tmp / "update/stage";
  testing_support::write_file(stage / "app/bin/corvane", "x");
  testing_support::write_file(tmp / "precious/file", "keep");
  // The link leads out of the staging folder, so a removal that followed it would delete the kept
  // file.
  fs::create_directory_symlink(tmp / "precious", stage / "app/link");
  app::run_maintenance(make());
  EXPECT_FALSE(fs::exists(stage));
  EXPECT_EQ(testing_support::read_file(tmp / "precious/file"), "keep");
}

TEST_F(MaintenancePass, MissingFoldersAreNoFailure) {
  app::run_maintenance(make());
  // The pass must get beyond both missing folders and still reach the check.
  EXPECT_EQ(checks, 1);
}

TEST_F(MaintenancePass, ChecksWhenDueAndAnnouncesOnlyACleanOffer) {
  struct Case {
    CheckCacheInfo cache;
    util::Json result;
    int checks;
    bool emitted;
  };
  const util::Json offer = {{"error", nullptr}, {"has_update", true}, {"latest", "0.3.0"}};
  // An offer is announced only when has_update is the boolean true and error is null or absent.
  // The text "true" does not count, and a result that is not an object must be tolerated.
  const Case cases[] = {
      {{true, kNow - 23 * kHour, 0}, offer, 0, false},
      {{false, 0, kNow - 5 * kHour}, offer, 0, false},
      {{false, 0, kNow - 6 * kHour}, offer, 1, true},
      {{false, 0, 0}, offer, 1, true},
      {{false, 0, 0}, {{"has_update", true}}, 1, true},
      {{false, 0, 0}, {{"error", "feed down"}, {"has_update", true}}, 1, false},
      {{false, 0, 0}, {{"error", nullptr}, {"has_update", false}}, 1, false},
      {{false, 0, 0}, {{"error", nullptr}, {"has_update", "true"}}, 1, false},
      {{false, 0, 0}, util::Json::array(), 1, false},
  };
  for (const auto& c : cases) {
    // The fixture lives through the whole loop, so the counters are reset for each row.
    checks = 0;
    emitted.clear();
    cache = c.cache;
    result = c.result;
    app::run_maintenance(make());
    EXPECT_EQ(checks, c.checks) << c.result.dump();
    ASSERT_EQ(emitted.size(), c.emitted ? 1u : 0u) << c.result.dump();
    if (c.emitted) {
      EXPECT_EQ(emitted[0], c.result);
    }
  }
}

TEST_F(MaintenancePass, FailingHooksEndThePassQuietly) {
  auto m = make();
  // This replacement does not count its calls, and the last pass has no check at all. The final
  // count of 1 therefore comes from the middle pass, whose announcement throws after the check has
  // run.
  m.check = []() -> util::Json { throw std::runtime_error("network"); };
  app::run_maintenance(m);
  m = make();
  m.emit_available = [](const util::Json&) { throw std::runtime_error("no window"); };
  app::run_maintenance(m);
  m = make();
  m.check = nullptr;  // no updater in this build
  app::run_maintenance(m);
  EXPECT_EQ(checks, 1);
}

TEST(MaintenanceThread, DefaultWiringEmitsThroughTheSink) {
  testing_support::TempDir tmp;
  testing_support::ScopedEnv data("CORVANE_DATA_DIR", tmp.path().string());
  testing_support::RecordingSink sink;
  auto m = app::default_maintenance(sink);
  EXPECT_EQ(m.download_dir, tmp.path() / "update/download");
  EXPECT_EQ(m.stage_dir, tmp.path() / "update/stage");
  EXPECT_TRUE(m.check);  // the updater's unforced check

  testing_support::write_file(tmp / "update/stage/x", "x");
  std::promise<void> done;
  // Replaces the default check, so the test needs no network.
  m.check = [] { return util::Json{{"has_update", true}}; };
  // The init-capture copies the default hook before the assignment overwrites it. The promise is
  // fulfilled after inner has run, so the event is already in the sink when the wait ends.
  m.emit_available = [&, inner = m.emit_available](const util::Json& r) {
    inner(r);
    done.set_value();
  };
  ASSERT_TRUE(app::start_maintenance_thread(m));
  // The pass runs on its own thread; the time limit turns a lost event into a failure instead of a
  // hang.
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "update-available");
  EXPECT_EQ(events[0].second, (util::Json{{"has_update", true}}));
  // The folder must be gone once the event is out, so the cleaning has to come before the check.
  EXPECT_FALSE(fs::exists(tmp / "update/stage"));
}

}  // namespace
