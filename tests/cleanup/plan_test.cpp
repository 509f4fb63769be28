// Keep policies, the size text, the plan and the pre-delete checks.
#include <chrono>

#include "cleanup/plan.hpp"
#include "cleanup/policy.hpp"
#include "cleanup/precheck.hpp"
#include "commands/dispatch.hpp"
#include "fixture.hpp"
#include "state/state.hpp"

namespace cleanup_test {
namespace {

// Checks how the copy to keep is chosen, how a plan is built from that choice, and which prechecks
// a batch must pass before it moves files. Policy tests sort bare assets made by this helper,
// where id and path are the same, so no database is involved. The plan and precheck tests use the
// scanned library of the fixture, whose sizes and times determine the expected numbers. The
// simulation variable is read at the time of the call, so each test sets it in a scope around the
// call.
models::Asset member(const std::string& rel, int64_t mtime) {
  models::Asset a;
  a.id = rel;
  a.rel_path = rel;
  a.mtime = mtime;
  return a;
}

TEST(Policy, NamesLabelsAndKeepOrder) {
  for (const char* p : {"keep_shortest", "keep_oldest", "keep_newest"}) EXPECT_TRUE(cleanup::valid_policy(p)) << p;
  // Policy names match exactly: no trimming, no folding of case, no prefixes.
  for (const char* p : {"", "KEEP_OLDEST", " keep_oldest", "keep_oldest ", "keep"})
    EXPECT_FALSE(cleanup::valid_policy(p)) << p;
  EXPECT_EQ(cleanup::policy_label("keep_oldest"), "保留最早修改的一份");
  EXPECT_EQ(cleanup::policy_label("keep_newest"), "保留最新修改的一份");
  EXPECT_EQ(cleanup::policy_label("keep_shortest"), "保留路径最短的一份");
  // The label falls back to the shortest-path text for an unknown name, and sorting does the same
  // below, so callers have to reject bad names with valid_policy first.
  EXPECT_EQ(cleanup::policy_label("whatever"), "保留路径最短的一份");

  struct Case {
    const char* policy;
    std::vector<models::Asset> members;
    std::vector<std::string> order;
  };
  // The first element after sorting is the copy to keep. Length counts the whole relative path, so
  // b/x.jpg with 7 characters beats a/xx.jpg with 8. Ties go to the smaller path under each
  // policy, which is why keep_newest yields a, b, c and not the reverse of keep_oldest's c, a, b.
  const Case cases[] = {
      {"keep_shortest", {member("a/xx.jpg", 0), member("b/x.jpg", 0)}, {"b/x.jpg", "a/xx.jpg"}},
      {"keep_shortest", {member("b/x.jpg", 0), member("a/x.jpg", 0)}, {"a/x.jpg", "b/x.jpg"}},
      {"unknown", {member("ab", 0), member("a", 0)}, {"a", "ab"}},
      {"keep_oldest", {member("b", 5), member("c", 1), member("a", 5)}, {"c", "a", "b"}},
      {"keep_newest", {member("b", 5), member("c", 1), member("a", 5)}, {"a", "b", "c"}},
      // Byte order: "é" (0xC3...) sorts after every ASCII letter.
      {"keep_oldest", {member("\xc3\xa9", 1), member("z", 1)}, {"z", "\xc3\xa9"}},
  };
  for (const auto& c : cases) {
    auto m = c.members;
    cleanup::sort_keep(m, c.policy);
    std::vector<std::string> got;
    for (const auto& a : m) got.push_back(a.rel_path);
    EXPECT_EQ(got, c.order) << c.policy;
  }
}

TEST(Policy, HumanSizes) {
  // The unit is chosen before rounding: 1048575 bytes are just under 1 MB, stay in KB and round up
  // to 1024.0. Bytes have no decimals, KB and MB have one, GB has two.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},          {1536, "1.5 KB"},
      {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},     {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"},
      {5368709120ull, "5.00 GB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(cleanup::human(bytes), text) << bytes;
}

TEST(Digest, StreamsRegularFilesOnly) {
  testing_support::TempDir t;
  write_file(t / "empty", "");
  // One byte more than 64 KiB, compared with the digest of the same bytes hashed in memory.
  write_file(t / "big", std::string(65537, 'x'));
  EXPECT_EQ(cleanup::sha256_file(t / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(cleanup::sha256_file(t / "big"), util::sha256_hex(std::string(65537, 'x')));
  EXPECT_FALSE(cleanup::sha256_file(t / "absent"));
  // A folder gives no digest, just like an absent path, while an empty file does have one.
  EXPECT_FALSE(cleanup::sha256_file(t.path()));
}

TEST(Simulate, OnlyNonBlankValuesCountAndStayUntrimmed) {
  // Blank text counts as unset, and so does a byte that is not valid UTF-8. Other values come back
  // with their spaces, so " space_low" is reported but does not equal the name of a simulation.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},          {"   ", std::nullopt},
      {"space_low", "space_low"},   {" space_low", " space_low"}, {"\xff", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv e("CORVANE_CLEANUP_SIMULATE", value);
    EXPECT_EQ(cleanup::simulate(), expected) << value.value_or("<unset>");
  }
}

class Plan : public CleanupTest {
 protected:
  void SetUp() override { make_library(tmp_ / "lib"); }

  // Without hashes the plan covers all duplicate groups. An error from the plan fails the test and
  // yields a null Json.
  util::Json plan(const std::string& policy, std::optional<std::vector<std::string>> hashes = std::nullopt) {
    auto r = cleanup::plan(conn, lib, policy, hashes);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : util::Json();
  }
};

TEST_F(Plan, KeepsOneCopyPerGroupByPolicy) {
  struct Case {
    const char* policy;
    const char* kept_a;
  };
  // In group A a.txt is both the shortest path and the newest file, so only keep_oldest picks
  // another copy, dir/a.txt. In group B both files have the same time and b.txt wins under each
  // policy.
  for (auto c : {Case{"keep_shortest", "a.txt"}, Case{"keep_oldest", "dir/a.txt"}, Case{"keep_newest", "a.txt"}}) {
    util::Json p = plan(c.policy);
    EXPECT_EQ(p["policy"], c.policy);
    EXPECT_EQ(p["policy_label"], cleanup::policy_label(c.policy));
    EXPECT_EQ(p["total_groups"], 2);
    EXPECT_EQ(p["selected_groups"], 2);
    EXPECT_EQ(p["keep_count"], 2);
    EXPECT_EQ(p["remove_count"], 3);
    // One copy per group stays: two of 1000 bytes and one of 300 go, which makes 2300.
    EXPECT_EQ(p["freed_bytes"], 2 * kA.size() + kB.size());
    EXPECT_EQ(p["library_id"], lib);
    EXPECT_EQ(p["library_root"], root.string());
    ASSERT_EQ(p["groups"].size(), 2u);
    EXPECT_EQ(p["groups"][0]["kept"]["rel_path"], c.kept_a) << c.policy;
    EXPECT_EQ(p["groups"][0]["remove"].size(), 2u);
    EXPECT_EQ(p["kept"][0]["group_hash"], util::sha256_hex(kA));
    EXPECT_EQ(p["groups"][1]["hash"], util::sha256_hex(kB));
    for (const auto& it : p["items"]) EXPECT_NE(it["rel_path"], c.kept_a);
    EXPECT_EQ(p["policies"].size(), 3u);
    EXPECT_EQ(p["precheck"]["ok"], true);
  }
  // Members and order of a removal entry.
  util::Json p = plan("keep_shortest");
  // The time is in milliseconds: the fixture sets dir/a.txt to 1700000000 + 1000 seconds, which
  // gives 1700001000000.
  EXPECT_EQ(util::dump_compact(p["items"][0]),
            R"({"asset_id":")" + id("dir/a.txt") + R"(","hash":")" + util::sha256_hex(kA) +
                R"(","mtime":1700001000000,"name":"a.txt","rel_path":"dir/a.txt","size":1000})");
}

TEST_F(Plan, FilterSelectsGroupsByExactHash) {
  const std::string a = util::sha256_hex(kA);
  std::string upper = a;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  struct Case {
    std::optional<std::vector<std::string>> filter;
    std::size_t groups;
  };
  // An empty filter means the same as none. A hash in upper case or an unknown one selects
  // nothing, without an error.
  const Case cases[] = {{std::nullopt, 2},
                        {std::vector<std::string>{}, 2},
                        {std::vector<std::string>{a}, 1},
                        {std::vector<std::string>{upper}, 0},
                        {std::vector<std::string>{"nomatch"}, 0}};
  for (const auto& c : cases) {
    util::Json p = plan("keep_shortest", c.filter);
    EXPECT_EQ(p["groups"].size(), c.groups);
    EXPECT_EQ(p["selected_groups"], c.groups);
    // The filter narrows the selection only; the total still counts all groups of the library.
    EXPECT_EQ(p["total_groups"], 2);
    if (c.groups == 0) {
      EXPECT_EQ(p["freed_bytes"], 0);
      EXPECT_EQ(p["remove_count"], 0);
      EXPECT_TRUE(p["items"].empty());
      // With nothing selected the four checks still run, over an empty list, and pass.
      EXPECT_EQ(p["precheck"]["checks"].size(), 4u);
      EXPECT_EQ(p["precheck"]["ok"], true);
    }
  }
}

TEST_F(Plan, ChangesNothingAndFailsOnBadInput) {
  plan("keep_newest");
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE missing = 1"), 0);
  // Planning leaves the library alone but does create the trash root, because its precheck tests
  // whether that folder can be written.
  EXPECT_TRUE(fs::is_directory(trash_root()));
  EXPECT_TRUE(fs::is_empty(trash_root()));  // the probe file is gone again
  for (const char* rel : {"a.txt", "dir/a.txt", "dir/sub/a-copy.txt", "b.txt", "other/b.txt"})
    EXPECT_TRUE(fs::exists(root / rel));

  EXPECT_EQ(cleanup::plan(conn, lib, "Keep_Oldest", std::nullopt).error(), "未知的保留策略: Keep_Oldest");
  EXPECT_EQ(cleanup::plan(conn, 999, "keep_oldest", std::nullopt).error(),
            "library not found: Query returned no rows");
}

TEST_F(Plan, CommandReadsCamelCaseArguments) {
  // The fixture's conn is moved away here, so what follows can only be checked through the
  // dispatcher's answers.
  state::AppState state(std::move(conn));
  state::NullEventSink sink;
  commands::Env env{state, sink, {}};
  auto r = commands::dispatch(env, "plan_duplicate_cleanup",
                              R"({"libraryId":)" + std::to_string(lib) + R"(,"policy":"keep_oldest","groupHashes":[")" +
                                  util::sha256_hex(kB) + R"("]})");
  ASSERT_TRUE(r) << r.error();
  auto j = util::parse_json(*r);
  EXPECT_EQ((*j)["selected_groups"], 1);
  EXPECT_EQ((*j)["groups"][0]["kept"]["rel_path"], "b.txt");
  auto bad = commands::dispatch(env, "plan_duplicate_cleanup", R"({"libraryId":1,"policy":"nope"})");
  EXPECT_EQ(bad.error(), "未知的保留策略: nope");
}

class Checks : public CleanupTest {
 protected:
  void SetUp() override { make_library(tmp_ / "lib"); }

  // Builds the items by hand, so the prechecks can be tested without a plan and the expected hash
  // and size stay fixed while a test alters the files.
  std::vector<cleanup::PlanItem> items() {
    return {{id("dir/a.txt"), "dir/a.txt", "a.txt", util::sha256_hex(kA), 1000, 0},
            {id("other/b.txt"), "other/b.txt", "b.txt", util::sha256_hex(kB), 300, 0}};
  }
  // The id must be one the precheck reports, as the search result is dereferenced directly. The
  // reference points into p, so p has to outlive it.
  const cleanup::Check& check(const cleanup::Precheck& p, const std::string& cid) {
    return *std::find_if(p.checks.begin(), p.checks.end(), [&](const auto& c) { return c.id == cid; });
  }
};

TEST_F(Checks, AllPassOnIntactFilesOnOneVolume) {
  auto p = cleanup::run_precheck(root.string(), items());
  ASSERT_EQ(p.checks.size(), 4u);
  EXPECT_EQ(p.checks[0].id, "files_exist");
  EXPECT_EQ(p.checks[3].id, "disk_space");
  EXPECT_TRUE(p.ok);
  // Library and data directory both lie in the test's temp folder, so a move is a rename and needs
  // no extra room. needed_bytes still adds up to 1300, shown as 1.3 KB since 1300 / 1024 is about
  // 1.27.
  EXPECT_TRUE(p.same_volume);
  EXPECT_EQ(p.needed_bytes, 1300u);
  EXPECT_GT(p.free_bytes, 0u);
  EXPECT_EQ(check(p, "files_exist").detail, "2 个文件均可读");
  EXPECT_EQ(check(p, "hashes_match").detail, "2 个文件哈希一致（未被改动）");
  EXPECT_EQ(check(p, "trash_writable").detail, trash_root().string());
  EXPECT_TRUE(check(p, "disk_space").detail.starts_with("同卷移动（rename 不额外占空间）；目标卷剩余 "));
  EXPECT_TRUE(check(p, "disk_space").detail.ends_with("，待释放 1.3 KB"));
  EXPECT_EQ(p.trash_root, trash_root().string());

  auto empty = cleanup::run_precheck(root.string(), {});
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(check(empty, "files_exist").detail, "0 个文件均可读");
  EXPECT_EQ(check(empty, "hashes_match").detail, "0 个文件哈希一致（未被改动）");
  EXPECT_EQ(empty.needed_bytes, 0u);
}

TEST_F(Checks, EditedAndDeletedFiles) {
  // The edit keeps the length of 1000 bytes, so only the content differs. This file passes as
  // readable and fails on its hash, while the deleted one fails both checks.
  write_file(root / "dir/a.txt", std::string(1000, 'Z'));
  fs::remove(root / "other/b.txt");
  auto p = cleanup::run_precheck(root.string(), items());
  EXPECT_FALSE(p.ok);
  EXPECT_FALSE(check(p, "files_exist").ok);
  EXPECT_EQ(check(p, "files_exist").detail, "缺失/不可读: other/b.txt");
  EXPECT_FALSE(check(p, "hashes_match").ok);
  EXPECT_EQ(check(p, "hashes_match").detail, "内容已变化: dir/a.txt, other/b.txt");
  // The checks do not stop at the first failure, so the result shows all problems at once.
  EXPECT_TRUE(check(p, "trash_writable").ok);
}

TEST_F(Checks, AFileSwappedForALinkOutOfTheLibraryCountsAsMissing) {
  // The link's target has the very content the plan expects: only the open
  // below the root tells the two apart.
  write_file(tmp_ / "outside/a.txt", kA);
  fs::remove(root / "dir/a.txt");
  fs::create_symlink(tmp_ / "outside/a.txt", root / "dir/a.txt");
  auto p = cleanup::run_precheck(root.string(), items());
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(check(p, "files_exist").detail, "缺失/不可读: dir/a.txt");
  EXPECT_EQ(check(p, "hashes_match").detail, "内容已变化: dir/a.txt");
}

TEST_F(Checks, SpaceSimulationAndUnwritableTrash) {
  // Only the exact text triggers the simulation; a leading space or capitals leave the real space
  // check in force.
  const std::pair<const char*, bool> sims[] = {{"space_low", false}, {" space_low", true}, {"   ", true},
                                               {"SPACE_LOW", true}};
  for (auto [value, ok] : sims) {
    ScopedEnv e("CORVANE_CLEANUP_SIMULATE", value);
    auto p = cleanup::run_precheck(root.string(), items());
    EXPECT_EQ(check(p, "disk_space").ok, ok) << value;
    EXPECT_EQ(p.ok, ok) << value;
    EXPECT_TRUE(p.same_volume);
    if (!ok) {
      EXPECT_EQ(check(p, "disk_space").detail, "模拟空间不足（CORVANE_CLEANUP_SIMULATE=space_low）");
    }
  }
  // Earlier prechecks have created the trash root, so it must be removed before a plain file can
  // take its path. With that file there the folder cannot be made.
  fs::remove_all(trash_root());
  write_file(trash_root(), "in the way");
  auto p = cleanup::run_precheck(root.string(), items());
  EXPECT_FALSE(check(p, "trash_writable").ok);
  EXPECT_FALSE(check(p, "trash_writable").detail.empty());
  EXPECT_FALSE(p.ok);
}

TEST(CrossVolumeChecks, ComparesDevicesAndFreeSpace) {
  OtherVolume other;
  if (!other.path()) GTEST_SKIP() << "no second file system";
  testing_support::TempDir t;
  // The data directory, and with it the trash, stays in the temp folder while the library is on
  // the other file system, so the two devices differ.
  ScopedEnv data("CORVANE_DATA_DIR", (t / "data").string());
  write_file(*other.path() / "x.bin", "abc");
  std::vector<cleanup::PlanItem> items{{"x", "x.bin", "x.bin", util::sha256_hex("abc"), 3, 0}};
  auto p = cleanup::run_precheck(other.path()->string(), items);
  EXPECT_FALSE(p.same_volume);
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.checks[3].detail.starts_with("跨卷复制需要额外空间：目标卷剩余 "));
  EXPECT_TRUE(p.checks[3].detail.ends_with("，需要 3 B"));
  // The space check works from the size stated in the item, not from the file, so the largest
  // possible value makes it fail without a huge file. Index 3 is the disk_space check.
  items[0].size = std::numeric_limits<int64_t>::max();
  EXPECT_FALSE(cleanup::run_precheck(other.path()->string(), items).checks[3].ok);
}

}  // namespace
}  // namespace cleanup_test
