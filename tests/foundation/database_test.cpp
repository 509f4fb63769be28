/*
 * Tests the SQLite layer: opening and upgrading the database, the meta table and operation log,
 * reading asset rows, and the kept count of present assets. Most tests open a file in a fresh
 * temporary folder, either by path with open_at or through the CORVANE_DATA_DIR variable that open
 * reads. To imitate a restart they assign an empty Conn, which lets go of the first connection,
 * and open again. Expected state is read back with plain SQL through the small helpers at the top.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "db/db.hpp"
#include "query/row.hpp"
#include "support/support.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Names starting with "sqlite_" are left out because SQLite makes those itself, for example the
// automatic indexes behind UNIQUE and the table behind AUTOINCREMENT.
std::vector<std::string> names_of(db::Conn& c, const char* type) {
  auto st = c.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
  st->bind(1, type);
  std::vector<std::string> out;
  while (*st->step()) out.push_back(*st->get_text(0));
  return out;
}

// Joins the SQL of every schema entry in name order, so two openings can be compared as one text.
// Automatic indexes have a NULL sql, which group_concat skips.
std::string schema_text(db::Conn& c) {
  auto st = c.prepare("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)");
  EXPECT_TRUE(*st->step());
  return *st->get_text(0);
}

// Returns the first column of the first row, so it also reads single values such as a flag, not
// just counts.
int64_t count(db::Conn& c, const char* sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(*st->step());
  return *st->get_int(0);
}

TEST(Database, FreshOpenCreatesFolderSchemaAndSeed) {
  TempDir tmp;
  // Neither "deep" nor "data" exists yet, so open has to create both levels before SQLite can
  // create the file.
  ScopedEnv d("CORVANE_DATA_DIR", (tmp / "deep/data").string());
  auto c = db::open();
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(fs::exists(tmp / "deep/data/corvane.sqlite"));
  EXPECT_EQ(names_of(*c, "table"), (std::vector<std::string>{"asset", "asset_tag", "canvas_state", "folder_move",
                                                              "library", "library_present_count", "measure_failure", "meta", "op_log",
                                                              "smart_folder", "tag"}));
  EXPECT_EQ(names_of(*c, "index"), (std::vector<std::string>{"idx_asset_color_family", "idx_asset_kind",
                                                              "idx_asset_library", "idx_asset_mtime",
                                                              "idx_asset_tag_tag"}));
  EXPECT_EQ(db::get_meta(*c, "schema_version"), "1");
  auto jm = c->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*jm->step());
  EXPECT_EQ(*jm->get_text(0), "wal");
  const std::string first = schema_text(*c);
  // Opening a second time must leave the schema exactly as it was, so the set-up steps have to be
  // repeatable.
  c = db::Conn();
  auto again = db::open();
  ASSERT_TRUE(again);
  EXPECT_EQ(schema_text(*again), first);
}

TEST(Database, OlderFileIsUpgradedWithoutLosingRows) {
  TempDir tmp;
  const fs::path file = tmp / "corvane.sqlite";
  {
    // The old connection lives in its own block so that it is closed before the file is opened for
    // the upgrade.
    auto old = db::Conn::open_file(file.string());
    ASSERT_TRUE(old);
    // The file already says schema_version 1 and yet lacks columns such as duration_ms, color,
    // enabled and tool, and whole tables such as canvas_state. The version number alone therefore
    // cannot tell whether an upgrade is needed.
    ASSERT_TRUE(old->exec(R"SQL(
      CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);
      INSERT INTO meta VALUES('schema_version', '1'), ('active_library_id', '1');
      CREATE TABLE library (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
                            added_at INTEGER NOT NULL, last_scanned_at INTEGER);
      INSERT INTO library(path, name, added_at) VALUES('/lib', 'lib', 5);
      CREATE TABLE asset (id TEXT PRIMARY KEY, library_id INTEGER NOT NULL, rel_path TEXT NOT NULL,
        name TEXT NOT NULL, ext TEXT NOT NULL, kind TEXT NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL,
        ctime INTEGER NOT NULL, width INTEGER, height INTEGER, favorite INTEGER NOT NULL DEFAULT 0,
        missing INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, UNIQUE(library_id, rel_path));
      INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, created_at)
        VALUES('a1', 1, 'x.png', 'x.png', 'png', 'image', 10, 1, 1, 1);
      CREATE TABLE smart_folder (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, icon TEXT,
        rules_json TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
      INSERT INTO smart_folder VALUES('sf_1', 'Old', NULL, '{}', 1, 2);
      CREATE TABLE measure_failure (library_id INTEGER NOT NULL, rel_path TEXT NOT NULL, measure TEXT NOT NULL,
        size INTEGER NOT NULL, mtime INTEGER NOT NULL, PRIMARY KEY(library_id, rel_path, measure));
      INSERT INTO measure_failure VALUES(1, 'x.png', 'dims', 10, 1);
    )SQL"));
  }
  auto c = db::open_at(file);
  ASSERT_TRUE(c) << c.error();
  // The added columns are NULL in the old row, meaning not measured yet, while an old smart folder
  // counts as enabled.
  EXPECT_EQ(count(*c, "SELECT count(*) FROM asset WHERE duration_ms IS NULL AND color IS NULL AND color_family IS NULL"), 1);
  EXPECT_EQ(count(*c, "SELECT enabled FROM smart_folder WHERE id = 'sf_1'"), 1);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM library"), 1);
  EXPECT_EQ(db::get_meta(*c, "active_library_id"), "1");
  // This index needs the color_family column, so the column must be added to an old asset table
  // before the index is created.
  EXPECT_EQ(count(*c, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_asset_color_family'"), 1);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM sqlite_master WHERE name = 'canvas_state'"), 1);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM measure_failure WHERE rel_path = 'x.png' AND tool IS NULL"), 1);
}

TEST(Database, OpenFailuresAreTexts) {
  TempDir tmp;
  // 4096 bytes of "x" carry no SQLite header, and the message is SQLite's own text.
  testing_support::write_file(tmp / "garbage/corvane.sqlite", std::string(4096, 'x'));
  auto bad = db::open_at(tmp / "garbage/corvane.sqlite");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "file is not a database");
  testing_support::write_file(tmp / "afile", "x");
  // The parent is a regular file, so no folder can be made there and the failure surfaces when
  // SQLite opens the path.
  auto under_file = db::open_at(tmp / "afile/corvane.sqlite");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "unable to open database file");
}

TEST(Database, MetaAndOperationLog) {
  TempDir tmp;
  auto c = db::open_at(tmp / "db.sqlite");
  ASSERT_TRUE(c);
  EXPECT_FALSE(db::get_meta(*c, "absent"));
  db::set_meta(*c, "k", "1");
  // A second write to the same key replaces the value instead of adding a row.
  db::set_meta(*c, "k", "2");
  EXPECT_EQ(db::get_meta(*c, "k"), "2");
  EXPECT_EQ(count(*c, "SELECT count(*) FROM meta WHERE key = 'k'"), 1);
  ASSERT_TRUE(c->exec("INSERT INTO meta VALUES('nullv', NULL)"));
  // A key stored with NULL reads the same as a key that is absent.
  EXPECT_FALSE(db::get_meta(*c, "nullv"));

  util::Json payload = util::Json::object();
  payload["name"] = "x";
  payload["affected"] = 3;
  db::log_op(*c, "tag", "t1", "remove", payload);
  auto st = c->prepare("SELECT entity, entity_id, op, payload_json FROM op_log");
  ASSERT_TRUE(*st->step());
  // The keys come out in alphabetical order, not in the order they were set, so equal payloads
  // give equal text.
  EXPECT_EQ(*st->get_text(3), R"({"affected":3,"name":"x"})");

  {
    // The entry is written on the same connection, so it belongs to the open transaction. Leaving
    // the block without a commit drops it, and the count stays at 1.
    auto txn = db::Txn::begin(*c);
    ASSERT_TRUE(txn);
    db::log_op(*c, "tag", "t2", "add", util::Json::object());
  }  // rolled back
  EXPECT_EQ(count(*c, "SELECT count(*) FROM op_log"), 1);
}

TEST(Database, AppendLogCreatesFolderAndWritesLines) {
  TempDir tmp;
  const fs::path f = tmp / "a/b/log.jsonl";
  // The first call creates "a" and "b", and each call ends its line with a newline, so the second
  // adds to the file instead of replacing it.
  db::append_log(f, "{\"n\":1}");
  db::append_log(f, "{\"n\":2}");
  EXPECT_EQ(testing_support::read_file(f), "{\"n\":1}\n{\"n\":2}\n");
  db::append_log(tmp.path(), "ignored");  // a folder: nothing happens, nothing throws
}

TEST(Database, RowToAssetChecksColumnTypes) {
  TempDir tmp;
  auto c = db::open_at(tmp / "db.sqlite");
  ASSERT_TRUE(c);
  // SQLite columns accept values of other types: '12x' cannot become a number and stays text in
  // the INTEGER column, and 2.5 stays a real. The reader therefore has to check the type of each
  // value itself. The first row also has favorite 2, where any non-zero value should read as true.
  ASSERT_TRUE(c->exec(R"SQL(
    INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, favorite, created_at)
      VALUES('ok', 1, 'a.png', 'a.png', 'png', 'image', 10, 2, 3, 2, 4);
    INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, created_at)
      VALUES('textsize', 1, 'b.png', 'b.png', 'png', 'image', '12x', 2, 3, 4);
    INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, created_at)
      VALUES('realmtime', 1, 'c.png', 'c.png', 'png', 'image', 1, 2.5, 3, 4);
  )SQL"));
  // Ordering by rowid returns the rows as inserted: the good one, the text size, the real mtime.
  auto st = c->prepare(std::string("SELECT ") + query::ASSET_COLUMNS + " FROM asset a ORDER BY a.rowid");
  ASSERT_TRUE(*st->step());
  auto ok = query::row_to_asset(*st);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->favorite);
  EXPECT_FALSE(ok->missing);
  EXPECT_FALSE(ok->width.has_value());
  EXPECT_EQ(ok->created_at, 4);
  ASSERT_TRUE(*st->step());
  auto bad = query::row_to_asset(*st);
  ASSERT_FALSE(bad);
  // The index is the zero-based place of size in ASSET_COLUMNS, so reordering those columns
  // changes this text.
  EXPECT_EQ(bad.error(), "Invalid column type Text at index: 6, name: size");
  ASSERT_TRUE(*st->step());
  EXPECT_FALSE(query::row_to_asset(*st));
}

}  // namespace

// The kept count of present assets follows every kind of change of the asset
// table, and a file opened for the first time with it counts its rows.
TEST(Database, PresentCountsFollowEveryChangeOfAssets) {
  TempDir tmp;
  ScopedEnv d("CORVANE_DATA_DIR", (tmp / "data").string());
  auto c = db::open();
  ASSERT_TRUE(c) << c.error();
  // Compares both ways. The first query finds libraries whose present rows have no equal kept
  // count, the second finds kept counts that differ from the rows. A kept count of 0 for a library
  // without present assets is allowed, which is why the first looks at counts above 0.
  auto kept_matches_rows = [&](db::Conn& conn) {
    return count(conn, "SELECT COUNT(*) FROM (SELECT library_id, COUNT(*) n FROM asset WHERE missing = 0 GROUP BY "
                       "library_id EXCEPT SELECT library_id, present FROM library_present_count WHERE present > 0)") == 0 &&
           count(conn, "SELECT COUNT(*) FROM library_present_count WHERE present != (SELECT COUNT(*) FROM asset a "
                       "WHERE a.library_id = library_present_count.library_id AND a.missing = 0)") == 0;
  };
  // Each step works on the state left by the one before. Library 1 goes 1, 0, 1, 0: a is present,
  // a goes missing, b returns, and then b gets missing = 2, which also counts as not present.
  // Moving a to library 3 raises that count to 1, and the insert of a2 hits the same library and
  // path, so it updates a to missing and the count returns to 0.
  const char* steps[] = {
      "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, created_at, missing) VALUES "
      "('a', 1, 'a', 'a', '', 'other', 0, 0, 0, 0, 0), ('b', 1, 'b', 'b', '', 'other', 0, 0, 0, 0, 1), "
      "('c', 2, 'c', 'c', '', 'other', 0, 0, 0, 0, 0)",
      "UPDATE asset SET missing = 1 WHERE id = 'a'",
      "UPDATE asset SET missing = 0 WHERE id = 'b'",
      "UPDATE asset SET missing = 2 WHERE id = 'b'",
      "UPDATE asset SET library_id = 2 WHERE id = 'c'",
      "UPDATE asset SET library_id = 3, missing = 0 WHERE id = 'a'",
      "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, created_at) VALUES "
      "('a2', 3, 'a', 'a', '', 'other', 0, 0, 0, 0) ON CONFLICT(library_id, rel_path) DO UPDATE SET missing = 1",
      "UPDATE asset SET name = 'x', size = 5",
      "DELETE FROM asset WHERE id = 'c'",
      "DELETE FROM asset",
  };
  for (const char* sql : steps) {
    ASSERT_TRUE(c->exec(sql)) << sql;
    EXPECT_TRUE(kept_matches_rows(*c)) << sql;
  }
  // A file whose rows were written before the count existed.
  ASSERT_TRUE(c->exec(steps[0]));
  // The last step emptied asset, so steps[0] could insert the same ids again. Dropping the table
  // and its three triggers leaves rows that nothing has counted.
  ASSERT_TRUE(c->exec("DROP TABLE library_present_count"));
  ASSERT_TRUE(c->exec("DROP TRIGGER present_count_insert"));
  ASSERT_TRUE(c->exec("DROP TRIGGER present_count_delete"));
  ASSERT_TRUE(c->exec("DROP TRIGGER present_count_update"));
  c = db::Conn();
  auto again = db::open();
  ASSERT_TRUE(again) << again.error();
  // Library 1 holds a, present, and b, missing, so its count is 1. Library 2 holds just c.
  EXPECT_EQ(count(*again, "SELECT present FROM library_present_count WHERE library_id = 1"), 1);
  EXPECT_EQ(count(*again, "SELECT present FROM library_present_count WHERE library_id = 2"), 1);
  EXPECT_TRUE(kept_matches_rows(*again));
}
