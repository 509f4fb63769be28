// Reader states: a second connection that sees whole commits only, never
// writes, and shares the writer's poisoned flag.
#include <gtest/gtest.h>

#include <stdexcept>

#include "db/db.hpp"
#include "state/state.hpp"
#include "support/support.hpp"
#include "util/texts.hpp"

namespace {

// Returns -1 when preparing, stepping or reading fails, so a database error can never pass for one
// of the expected counts.
int64_t library_count(db::Conn& c) {
  auto st = c.prepare("SELECT COUNT(*) FROM library");
  if (!st) return -1;
  auto row = st->step();
  if (!row || !*row) return -1;
  return st->get_int(0).value_or(-1);
}

// The assertions here return only from this helper: a failed insert marks the test as failed, but
// the calling test runs on.
void add_library_row(db::Conn& c, const std::string& path) {
  auto st = c.prepare("INSERT INTO library(path, name, added_at) VALUES(?1, 'x', 1)");
  ASSERT_TRUE(st);
  st->bind(1, path);
  ASSERT_TRUE(st->run());
}

// Members are destroyed in reverse order, so reader and writer go before the temporary directory
// that holds their database file.
struct ReaderState : ::testing::Test {
  testing_support::TempDir tmp;
  std::unique_ptr<state::AppState> writer;
  std::unique_ptr<state::AppState> reader;
  void SetUp() override {
    auto conn = db::open_at(tmp / "index.sqlite");
    ASSERT_TRUE(conn) << conn.error();
    writer = std::make_unique<state::AppState>(std::move(*conn));
    auto r = writer->open_reader();
    ASSERT_TRUE(r) << r.error();
    reader = std::move(*r);
  }
};

TEST_F(ReaderState, SeesTheLastCommitWhileAWriteIsOpenAndOneCommitPerLock) {
  auto w = writer->lock();
  ASSERT_TRUE(w);
  add_library_row((*w)->conn(), "/a");

  // "/a" was committed by its own statement, while "/b" stays inside this transaction, so the
  // reader counts 1 until the commit and for as long as its current lock lasts.
  auto txn = db::Txn::begin((*w)->conn());
  ASSERT_TRUE(txn);
  add_library_row((*w)->conn(), "/b");
  {
    auto r = reader->lock();  // the writer's lock is still held
    ASSERT_TRUE(r);
    EXPECT_EQ(library_count((*r)->conn()), 1);
    ASSERT_TRUE(txn->commit());
    // Still the state this lock started reading, not half of two.
    EXPECT_EQ(library_count((*r)->conn()), 1);
  }
  // The inner scope has released the earlier reader lock; only a fresh lock starts a new read,
  // which now sees both rows.
  auto r = reader->lock();
  ASSERT_TRUE(r);
  EXPECT_EQ(library_count((*r)->conn()), 2);
}

TEST_F(ReaderState, CannotWrite) {
  auto r = reader->lock();
  ASSERT_TRUE(r);
  auto st = (*r)->conn().exec("INSERT INTO meta(key, value) VALUES('k', 'v')");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("readonly"), std::string::npos) << st.error();
}

TEST_F(ReaderState, AFailureOnEitherSidePoisonsBoth) {
  auto second = writer->open_reader();
  ASSERT_TRUE(second);
  // The guard r is destroyed while the exception unwinds, and that poisons the shared flag. The
  // loop then expects the writer, this reader and a second reader that took no part to refuse
  // their locks.
  try {
    auto r = reader->lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(writer->poisoned());
  for (state::AppState* s : {writer.get(), reader.get(), second->get()}) {
    auto l = s->lock();
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error(), texts::kPoisoned);
  }
}

// A reader needs a database file to open again: neither a default-constructed connection nor an
// in-memory database has one.
TEST(ReaderStateWithoutFile, IsRefused) {
  state::AppState none{db::Conn{}};
  EXPECT_FALSE(none.open_reader());
  auto mem = db::Conn::open_file(":memory:");
  ASSERT_TRUE(mem);
  state::AppState in_memory{std::move(*mem)};
  EXPECT_FALSE(in_memory.open_reader());
}

}  // namespace
