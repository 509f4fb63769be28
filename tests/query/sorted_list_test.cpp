// Whole-library lists sorted in memory give SQLite's own ORDER BY reply row
// for row: every sort field and direction, many equal keys, under each plan
// SQLite can choose (sorter over a table scan or the library index, a walk
// of the sort column's index forwards or backwards), and through the query,
// the search and the streamed list; and read on a read group (the threshold
// lowered to take every list there), in rowid ranges on several connections
// with the tags on another: the big library reads every link in one pass,
// the small one, whose rows are interleaved with the big one's, looks its
// assets up one by one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "index_fixture.hpp"
#include "query/rules.hpp"
#include "query/search.hpp"
#include "query/sorted_list.hpp"
#include "query/statement.hpp"

namespace {

using util::Json;
using namespace query_test;

class SortedListTest : public IndexTest {
 protected:
  void SetUp() override {
    big = add_library("big");
    small = add_library("small");
    add_tag("t1", "one");
    add_tag("t2", "Two", "#00ff00");
    // Names that differ only in ASCII case, only in non-ASCII case, or not
    // at all; few distinct times, sizes and kinds; the two libraries' rows
    // interleaved in the table, some missing.
    const char* names[] = {"cat.png", "Cat.png", "CAT.png", "\xC3\xA9t\xC3\xA9.png", "\xC3\x89t\xC3\xA9.png",
                           "b.png",   "B.png",   "b.PNG",   "a_1.png",                 "A_1.jpg"};
    const char* kinds[] = {"image", "video", "doc"};
    for (int i = 0; i < 260; ++i) {
      const int64_t lib = i % 9 == 4 ? small : big;
      const std::string id =
          add_asset(lib, {.rel_path = "d" + std::to_string(i % 23) + "/" + std::to_string(i / 23) + "/" + names[i % 10],
                          .kind = kinds[i % 7 % 3],
                          .size = i % 4 == 0 ? 5 : 7,
                          .mtime = 1000 * (i % 3),
                          .created_at = i % 5 < 2 ? 1 : 2,
                          .missing = i % 31 == 30});
      if (i % 6 == 0) link(id, "t1");
      if (i % 4 == 1) link(id, "t2");
    }
    // Names holding a NUL, after which NOCASE compares only the lengths.
    exec("UPDATE asset SET name = CAST(X'610063' AS TEXT) WHERE rowid IN (3, 12)");
    exec("UPDATE asset SET name = CAST(X'610062' AS TEXT) WHERE rowid IN (7, 21)");
  }

  // The reply as SQLite orders it (the list's statement, stepped), and as
  // the query writes it.
  std::string ordered_by_sqlite(int64_t lib, const Json& query) {
    const auto stmt = query::build_statement(query, lib);
    util::JsonWriter w;
    auto n = query::write_assets(conn, lib, stmt.sql, stmt.params, w);
    EXPECT_TRUE(n) << n.error();
    return w.take();
  }
  std::string listed(int64_t lib, const Json& query) {
    util::JsonWriter w;
    auto n = query::write_query_assets(conn, lib, query, w);
    EXPECT_TRUE(n) << n.error();
    return w.take();
  }
  bool sorted_in_memory(int64_t lib, const Json& query) {
    const auto stmt = query::build_statement(query, lib);
    auto list = query::SortedList::read(conn, lib, query::sort_term(query), stmt.sql);
    EXPECT_TRUE(list) << list.error();
    return list && list->has_value();
  }

  // The list read on a read group, written as the query writes it; fails
  // the test when it was read anywhere else.
  std::string on_group(int64_t lib, const Json& query, std::function<void()> formed = {}) {
    const auto stmt = query::build_statement(query, lib);
    int groups = 0;
    query::GroupRead group{.from_assets = 1, .formed = [&] {
                             ++groups;
                             if (formed) formed();
                           }};
    auto list = query::SortedList::read(conn, lib, query::sort_term(query), stmt.sql, group);
    EXPECT_TRUE(list) << list.error();
    if (!list || !*list) return "not sorted in memory";
    EXPECT_EQ(groups, 1);
    util::JsonWriter w;
    EXPECT_TRUE(query::write_sorted(**list, w));
    return w.take();
  }

  // Statistics under which SQLite walks the time and kind indexes instead
  // of sorting, and scans the table for the other orders.
  void pretend_large_statistics() {
    exec("ANALYZE");
    exec("DELETE FROM sqlite_stat1 WHERE tbl = 'asset'");
    exec("INSERT INTO sqlite_stat1(tbl, idx, stat) VALUES ('asset', 'idx_asset_library', '300000 150000'), "
         "('asset', 'idx_asset_mtime', '300000 1'), ('asset', 'idx_asset_kind', '300000 100000'), "
         "('asset', 'sqlite_autoindex_asset_2', '300000 150000 1'), ('asset', 'sqlite_autoindex_asset_1', '300000 1')");
    exec("ANALYZE sqlite_schema");
  }

  int64_t big = 0, small = 0;
};

const char* kFields[] = {"mtime", "name", "size", "kind", "ext", "rel_path", "created_at", "date_added", "other"};

TEST_F(SortedListTest, EverySortMatchesSqliteUnderEachPlan) {
  for (const bool large : {false, true}) {
    if (large) pretend_large_statistics();
    for (const int64_t lib : {big, small}) {
      for (const char* field : kFields) {
        for (const char* dir : {"asc", "desc"}) {
          const Json query = {{"sort", {{"field", field}, {"dir", dir}}}};
          SCOPED_TRACE(std::string(large ? "statistics " : "no statistics ") + std::to_string(lib) + " " + query.dump());
          EXPECT_TRUE(sorted_in_memory(lib, query));
          const std::string expected = ordered_by_sqlite(lib, query);
          ASSERT_GT(expected.size(), 1000u);
          EXPECT_EQ(listed(lib, query), expected);
          EXPECT_EQ(on_group(lib, query), expected);

          util::JsonWriter w;
          auto r = query::write_search(conn, lib, "  ", {}, {}, query["sort"], w);
          ASSERT_TRUE(r) << r.error();
          const std::string found = w.take();
          EXPECT_EQ(found.substr(0, found.find(",\"total\":")), "{\"assets\":" + expected);
        }
      }
      // No query object: newest first, as the stream sends it.
      std::string joined = "[";
      auto n = query::for_each_query_asset(conn, lib, std::nullopt, [&](const models::AssetFields& a, std::string_view tags) -> Status {
        util::JsonWriter w;
        models::write_json(w, a, tags);
        joined += (joined.size() > 1 ? "," : "") + w.take();
        return {};
      });
      ASSERT_TRUE(n) << n.error();
      EXPECT_EQ(joined + "]", ordered_by_sqlite(lib, Json::object()));
    }
  }
}

// A commit after the group took its state (rows gone, added and renamed,
// links and a tag changed) is in no part of the list, read while the
// caller holds a read transaction as a command does; writes not yet
// committed in the caller's own transaction are in it, since the list is
// then read on the caller's connection.
TEST_F(SortedListTest, ReadOnAGroupKeepsOneState) {
  const Json query = {{"sort", {{"field", "name"}, {"dir", "asc"}}}};
  const std::string before = ordered_by_sqlite(big, query);
  exec("BEGIN");
  EXPECT_EQ(on_group(big, query), before);
  auto writer = db::Conn::open_file(conn.filename());
  ASSERT_TRUE(writer);
  const std::string read = on_group(big, query, [&] {
    ASSERT_TRUE(writer->exec(
        "BEGIN; DELETE FROM asset WHERE rowid % 10 = 3; UPDATE asset SET name = 'zz' || name WHERE rowid % 10 = 5;"
        "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, favorite, missing, "
        "created_at) SELECT 'x' || id, library_id, 'x/' || rel_path, name, ext, kind, size, mtime, ctime, favorite, "
        "0, created_at FROM asset WHERE rowid < 40; DELETE FROM asset_tag WHERE rowid % 3 = 0;"
        "UPDATE tag SET name = 'renamed' WHERE id = 't1'; COMMIT"));
  });
  EXPECT_EQ(read, before);
  exec("ROLLBACK");
  EXPECT_NE(ordered_by_sqlite(big, query), before);

  exec("BEGIN");
  exec("DELETE FROM asset WHERE rowid % 10 = 7");
  exec("DELETE FROM asset_tag WHERE rowid % 3 = 1");
  int formed = 0;
  const auto stmt = query::build_statement(query, big);
  auto list = query::SortedList::read(conn, big, query::sort_term(query), stmt.sql, {.from_assets = 1, .formed = [&] { ++formed; }});
  ASSERT_TRUE(list && *list);
  util::JsonWriter w;
  ASSERT_TRUE(query::write_sorted(**list, w));
  EXPECT_EQ(formed, 0);
  EXPECT_EQ(w.take(), ordered_by_sqlite(big, query));
  exec("ROLLBACK");
}

// Written in many small pieces over several waves, each wave's rows let go
// once written, the reply is the same.
TEST_F(SortedListTest, PiecesJoinIntoTheSameReply) {
  const Json query = {{"sort", {{"field", "name"}, {"dir", "asc"}}}};
  const auto stmt = query::build_statement(query, big);
  for (const std::size_t piece_rows : {1, 3, 7, 500}) {
    auto list = query::SortedList::read(conn, big, query::sort_term(query), stmt.sql);
    ASSERT_TRUE(list && *list);
    util::JsonWriter w;
    ASSERT_TRUE(query::write_sorted(**list, w, piece_rows));
    EXPECT_EQ(w.take(), ordered_by_sqlite(big, query)) << piece_rows;
  }
}

// A list of several blocks, long enough to be read on a read group and
// sorted in parts, written in waves that let the blocks before them go,
// and handed over row by row as the stream takes it.
TEST_F(SortedListTest, ListsOfManyBlocks) {
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
       "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, favorite, missing, created_at) "
       "SELECT printf('m%05d', i), " + std::to_string(small) + ", 'many/' || i || '.png', "
       "CASE i % 3 WHEN 0 THEN 'Same.png' WHEN 1 THEN 'same.png' ELSE 'x' || (i % 50) || '.png' END, "
       "'png', 'image', i % 2, 1000 * (i % 4), 0, 0, 0, 1 FROM n");
  for (const char* field : {"name", "mtime"}) {
    const Json query = {{"sort", {{"field", field}, {"dir", "asc"}}}};
    const auto stmt = query::build_statement(query, small);
    const std::string expected = ordered_by_sqlite(small, query);
    auto list = query::SortedList::read(conn, small, query::sort_term(query), stmt.sql);
    ASSERT_TRUE(list && *list);
    util::JsonWriter w;
    ASSERT_TRUE(query::write_sorted(**list, w, 100));
    EXPECT_EQ(w.take(), expected) << field;
    auto again = query::SortedList::read(conn, small, query::sort_term(query), stmt.sql);
    ASSERT_TRUE(again && *again);
    std::string joined = "[";
    ASSERT_TRUE((*again)->for_each([&](const models::AssetFields& a, std::string_view tags) -> Status {
      util::JsonWriter one;
      models::write_json(one, a, tags);
      joined += (joined.size() > 1 ? "," : "") + one.take();
      return {};
    }));
    EXPECT_EQ(joined + "]", expected) << field;
  }
}

// The first rows of the default list are its first records, byte for byte,
// under each plan: among many equal times, missing rows and the other
// library's rows, and when many of the other library's rows are newer.
TEST_F(SortedListTest, FirstRowsAreTheListsFirstRecords) {
  const auto rows = [&](int count, int64_t first_mtime, int per_time, const std::string& libs) {
    exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count - 1) +
         ") INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, favorite, missing, "
         "created_at) SELECT printf('n%d-%04d', " + std::to_string(first_mtime) + ", i), " + libs + ", 'new/' || " +
         std::to_string(first_mtime) + " || '/' || i || '.png', 'n' || i || '.png', 'png', 'image', 5, " +
         std::to_string(first_mtime) + " + i / " + std::to_string(per_time) +
         ", 0, 0, i % 17 = 16, 1 FROM n");
  };
  // One row in five the small library's, three rows to a time; then the
  // big library's newest, two to a time.
  rows(400, 5000, 3, "CASE WHEN i % 5 = 0 THEN " + std::to_string(small) + " ELSE " + std::to_string(big) + " END");
  rows(100, 9000, 2, std::to_string(big));
  const auto records = [](const std::string& array) {
    std::vector<std::string> out;
    for (const auto& r : Json::parse(array)) out.push_back(r.dump());
    return out;
  };
  for (const bool large : {false, true}) {
    if (large) pretend_large_statistics();
    for (const int64_t lib : {big, small}) {
      const auto whole = records(ordered_by_sqlite(lib, Json::object()));
      for (const std::size_t count : {1, 2, 3, 9, 10, 50, 51, 120, 400, 1000}) {
        SCOPED_TRACE(std::string(large ? "statistics " : "no statistics ") + std::to_string(lib) + " count " +
                     std::to_string(count));
        util::JsonWriter w;
        auto n = query::write_first_assets(conn, lib, static_cast<int64_t>(count), w);
        ASSERT_TRUE(n) << n.error();
        const std::vector<std::string> expected(whole.begin(), whole.begin() + std::min(count, whole.size()));
        EXPECT_EQ(records(w.take()), expected);
      }
    }
  }
}

// A plan whose order the list cannot vouch for (here an index that orders
// the library's rows by size) leaves the list to SQLite, with the same reply.
TEST_F(SortedListTest, OtherPlansAreLeftToSqlite) {
  exec("CREATE INDEX idx_test_library_size ON asset(library_id, size)");
  const Json by_size = {{"sort", {{"field", "size"}, {"dir", "desc"}}}};
  EXPECT_FALSE(sorted_in_memory(big, by_size));
  EXPECT_EQ(listed(big, by_size), ordered_by_sqlite(big, by_size));
  // A rule narrows the list: the statement runs as it stands.
  const Json rule = {{"rules", {{{"field", "kind"}, {"op", "eq"}, {"value", "video"}}}}, {"sort", by_size["sort"]}};
  EXPECT_EQ(listed(big, rule), ordered_by_sqlite(big, rule));
}

}  // namespace
