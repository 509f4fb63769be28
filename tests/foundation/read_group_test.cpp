/*
 * Checks that the connections of a ReadGroup all read the same state of the database while another
 * connection commits. Every commit adds two rows, so the row counts show which state a member
 * sees: members must agree, and an odd number would mean half a transaction. A callback given to
 * open lets the tests place a commit at an exact point while the group is forming.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/db.hpp"
#include "db/read_group.hpp"
#include "support/support.hpp"

namespace {

using testing_support::TempDir;

int64_t count_rows(db::Conn& c) {
  auto st = c.prepare("SELECT count(*) FROM pair");
  EXPECT_TRUE(st) << st.error();
  auto row = st->step();
  EXPECT_TRUE(row && *row);
  return *st->get_int(0);
}

// Each commit adds two rows, so a reader that saw half of one would count an odd number.
void commit_pair(db::Conn& w) {
  ASSERT_TRUE(w.exec("BEGIN IMMEDIATE; INSERT INTO pair(x) VALUES(1); INSERT INTO pair(x) VALUES(2); COMMIT"));
}

// Each test starts with one committed pair, so two rows, and writer stays open for further
// commits.
struct GroupFixture : ::testing::Test {
  TempDir tmp;
  std::string file = (tmp / "corvane.sqlite").string();
  db::Conn writer;
  void SetUp() override {
    auto c = db::open_at(file);
    ASSERT_TRUE(c) << c.error();
    writer = std::move(*c);
    ASSERT_TRUE(writer.exec("CREATE TABLE pair(x INTEGER)"));
    commit_pair(writer);
  }
  std::vector<int64_t> counts(db::ReadGroup& g) {
    std::vector<int64_t> out;
    for (unsigned i = 0; i < g.size(); ++i) out.push_back(count_rows(g.member(i)));
    return out;
  }
};

TEST_F(GroupFixture, MembersShareOneSnapshotThatLaterCommitsDoNotMove) {
  auto g = db::ReadGroup::open(file, 3);
  ASSERT_TRUE(g) << g.error();
  ASSERT_TRUE(g->has_value());
  ASSERT_EQ((*g)->size(), 3u);
  commit_pair(writer);  // after the group formed: no member may see it
  EXPECT_EQ(counts(**g), (std::vector<int64_t>{2, 2, 2}));
  // A new reader counts 4, which proves that the commit did land and that the members kept their
  // older snapshot.
  auto fresh = db::open_reader(file);
  EXPECT_EQ(count_rows(*fresh), 4);
}

TEST_F(GroupFixture, CommitWhileFormingStartsAgainAndTheMembersAgree) {
  std::vector<int> attempts;
  auto g = db::ReadGroup::open(file, 3, [&](int attempt, unsigned member) {
    attempts.push_back(attempt);
    if (attempt == 0 && member == 0) commit_pair(writer);  // member 0 holds the older state
  });
  ASSERT_TRUE(g) << g.error();
  ASSERT_TRUE(g->has_value());
  // The commit comes after member 0 of the first attempt, yet all three members are still opened
  // before the group is given up. The second attempt meets no commit, and its members see both
  // pairs, 4 rows.
  EXPECT_EQ(attempts, (std::vector<int>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(counts(**g), (std::vector<int64_t>{4, 4, 4}));
}

// A commit in every attempt keeps the members apart until the attempts run out. That is no error:
// open succeeds with an empty optional, after two members for each of kAttempts attempts.
TEST_F(GroupFixture, WritersThatNeverPauseLeaveNoGroup) {
  int starts = 0;
  auto g = db::ReadGroup::open(file, 2, [&](int, unsigned member) {
    ++starts;
    if (member == 0) commit_pair(writer);
  });
  ASSERT_TRUE(g) << g.error();
  EXPECT_FALSE(g->has_value());
  EXPECT_EQ(starts, 2 * db::ReadGroup::kAttempts);
}

TEST_F(GroupFixture, NeverSeesHalfATransactionWhileAWriterRuns) {
  std::atomic<bool> stop = false;
  std::thread w([&] {
    // The thread uses a connection of its own and leaves the fixture's writer alone.
    auto c = db::Conn::open_file(file);
    for (int i = 0; i < 2000 && !stop; ++i) commit_pair(*c);
  });
  int formed = 0;
  for (int i = 0; i < 100; ++i) {
    auto g = db::ReadGroup::open(file, 4);
    ASSERT_TRUE(g) << g.error();
    // Losing every attempt to the writer is a permitted outcome, so such a round is skipped.
    if (!g->has_value()) continue;
    ++formed;
    auto seen = counts(**g);
    EXPECT_EQ(seen[0] % 2, 0);
    for (auto n : seen) EXPECT_EQ(n, seen[0]);
  }
  stop = true;
  w.join();
  // Without this the test would pass even if every round had been skipped.
  EXPECT_GT(formed, 0);
}

TEST(ReadGroup, MissingFileIsAnError) {
  TempDir tmp;
  auto g = db::ReadGroup::open((tmp / "none/corvane.sqlite").string(), 2);
  EXPECT_FALSE(g);
}

}  // namespace
