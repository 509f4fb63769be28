/*
 * Opens the index database, brings its schema up to date, and offers small helpers for settings,
 * the operation log and text logs. open_at runs the base schema, then adds columns, then sets up
 * the failure table and the present counts. Each step does nothing when its work is already there,
 * so the sequence can run on every open. Failures in these steps end the open, except for creating
 * the folder and the color index. set_meta, log_op and append_log return nothing, so a caller
 * can't tell that a write was lost.
 */
#include "db/db.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace db {
namespace {

// Run on every open, so each statement must be harmless when repeated. CREATE TABLE IF NOT EXISTS
// leaves an existing table as it is: a column added only to this text never reaches older files
// and needs a Column entry as well. duration_ms and enabled stand in both places, while the two
// color columns come from the migration alone.
constexpr const char* kSchema = R"SQL(
PRAGMA journal_mode=WAL;
PRAGMA foreign_keys=OFF;
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS library (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  added_at INTEGER NOT NULL,
  last_scanned_at INTEGER
);
CREATE TABLE IF NOT EXISTS asset (
  id TEXT PRIMARY KEY,
  library_id INTEGER NOT NULL,
  rel_path TEXT NOT NULL,
  name TEXT NOT NULL,
  ext TEXT NOT NULL,
  kind TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  ctime INTEGER NOT NULL,
  width INTEGER,
  height INTEGER,
  duration_ms INTEGER,
  favorite INTEGER NOT NULL DEFAULT 0,
  missing INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  UNIQUE(library_id, rel_path)
);
CREATE INDEX IF NOT EXISTS idx_asset_library ON asset(library_id);
CREATE INDEX IF NOT EXISTS idx_asset_kind ON asset(kind);
CREATE INDEX IF NOT EXISTS idx_asset_mtime ON asset(mtime);
CREATE TABLE IF NOT EXISTS tag (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  color TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS asset_tag (
  asset_id TEXT NOT NULL,
  tag_id TEXT NOT NULL,
  added_at INTEGER NOT NULL,
  PRIMARY KEY(asset_id, tag_id)
);
CREATE INDEX IF NOT EXISTS idx_asset_tag_tag ON asset_tag(tag_id);
CREATE TABLE IF NOT EXISTS smart_folder (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  icon TEXT,
  rules_json TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS canvas_state (
  library_id INTEGER NOT NULL,
  node_key TEXT NOT NULL,
  x REAL,
  y REAL,
  collapsed INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY(library_id, node_key)
);
CREATE TABLE IF NOT EXISTS op_log (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  ts INTEGER NOT NULL,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  op TEXT NOT NULL,
  payload_json TEXT
);
-- Folder path changes in flight: recorded before the disk rename, removed
-- with the row migration (see folders::change_folder_path).
CREATE TABLE IF NOT EXISTS folder_move (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  library_id INTEGER NOT NULL,
  op TEXT NOT NULL,
  from_rel TEXT NOT NULL,
  to_rel TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
INSERT OR IGNORE INTO meta(key, value) VALUES('schema_version', '1');
)SQL";

struct ColumnDef {
  const char* table;
  const char* column;
  const char* decl;
};

// The parts are pasted into SQL text, since SQLite can't bind table or column names; they must
// stay fixed literals. A NOT NULL column needs a default that isn't NULL, or ADD COLUMN refuses
// it; with DEFAULT 1, smart folders from before the column count as enabled.
ColumnDef def_of(Column c) {
  switch (c) {
    case Column::AssetDurationMs: return {"asset", "duration_ms", "INTEGER"};
    case Column::AssetColor: return {"asset", "color", "TEXT"};
    case Column::AssetColorFamily: return {"asset", "color_family", "TEXT"};
    case Column::SmartFolderEnabled: return {"smart_folder", "enabled", "INTEGER NOT NULL DEFAULT 1"};
    case Column::MeasureFailureTool: return {"measure_failure", "tool", "TEXT"};
  }
  return {"", "", ""};
}

// Measurements the media tool could not make, with the size and mtime the
// file had then and the digest of the tool that refused (NULL in rows from
// before it was kept: an unknown tool); the scan tries them again only when
// one of them changes.
constexpr const char* kMeasureFailureTable = R"SQL(
CREATE TABLE IF NOT EXISTS measure_failure (
  library_id INTEGER NOT NULL,
  rel_path TEXT NOT NULL,
  measure TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  tool TEXT,
  PRIMARY KEY(library_id, rel_path, measure)
)
)SQL";

}  // namespace

// SQLite has no IF NOT EXISTS for ADD COLUMN, so the existing columns are listed first and a match
// ends the call. The table itself must exist: for an unknown one table_info returns no rows, and
// the ALTER then fails.
Status migrate_add_column(Conn& c, Column column) {
  ColumnDef d = def_of(column);
  auto st = c.prepare(std::string("PRAGMA table_info(") + d.table + ")");
  if (!st) return fail(st.error());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // Column 1 of a table_info row is the column's name; column 0 is its position.
    auto name = st->get_text(1);
    if (!name) return fail(name.error());
    if (*name == d.column) return {};
  }
  return c.exec(std::string("ALTER TABLE ") + d.table + " ADD COLUMN " + d.column + " " + d.decl);
}

// The number of present assets of each library, kept by triggers on every
// change of the asset table, so the library listing reads one row per
// library instead of counting assets. Made and filled from the rows in one
// transaction the first time a file is opened with it.
constexpr const char* kPresentCountTable = R"SQL(
CREATE TABLE library_present_count (library_id INTEGER PRIMARY KEY, present INTEGER NOT NULL);
INSERT INTO library_present_count(library_id, present)
  SELECT library_id, COUNT(*) FROM asset WHERE missing = 0 GROUP BY library_id;
CREATE TRIGGER present_count_insert AFTER INSERT ON asset WHEN NEW.missing = 0 BEGIN
  INSERT INTO library_present_count(library_id, present) VALUES(NEW.library_id, 1)
    ON CONFLICT(library_id) DO UPDATE SET present = present + 1;
END;
CREATE TRIGGER present_count_delete AFTER DELETE ON asset WHEN OLD.missing = 0 BEGIN
  UPDATE library_present_count SET present = present - 1 WHERE library_id = OLD.library_id;
END;
CREATE TRIGGER present_count_update AFTER UPDATE OF missing, library_id ON asset
  WHEN (OLD.missing = 0) != (NEW.missing = 0) OR OLD.library_id != NEW.library_id BEGIN
  UPDATE library_present_count SET present = present - 1 WHERE library_id = OLD.library_id AND OLD.missing = 0;
  INSERT INTO library_present_count(library_id, present) SELECT NEW.library_id, 1 WHERE NEW.missing = 0
    ON CONFLICT(library_id) DO UPDATE SET present = present + 1;
END;
)SQL";

// COUNT(*) without GROUP BY yields exactly one row even when nothing matches, so only a failed
// step needs handling before the value is read.
Result<bool> has_present_counts(Conn& conn) {
  auto st = conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'library_present_count'");
  if (!st) return fail(st.error());
  if (auto row = st->step(); !row) return fail(row.error());
  auto n = st->get_int(0);
  if (!n) return fail(n.error());
  return *n != 0;
}

// Looked for first without a transaction, so an open of a file that has the
// table (every open but the first) takes no write lock.
Status ensure_present_counts(Conn& conn) {
  if (auto has = has_present_counts(conn); !has) return fail(has.error());
  else if (*has) return {};
  // IMMEDIATE takes the write lock at once. Another process may have made the table between the
  // first look and this lock, so the look is repeated below, where no other writer can come
  // between it and the creation.
  if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) return r;
  Status made = {};
  // The script has no IF NOT EXISTS, so running it a second time would fail. Its triggers are
  // stored in the database file: editing the script changes nothing in files that already have the
  // table.
  if (auto has = has_present_counts(conn); !has) made = fail(has.error());
  else if (!*has) made = conn.exec(kPresentCountTable);
  // Table, initial counts and triggers are undone together. A table left without its triggers
  // would pass the check on the next open, and its counts would go stale.
  if (!made) {
    (void)conn.exec("ROLLBACK");
    return made;
  }
  return conn.exec("COMMIT");
}

Result<Conn> open_at(const std::filesystem::path& file) {
  std::error_code ec;
  // The error is dropped on purpose of the next step: if the folder is missing, opening the file
  // fails and reports it.
  std::filesystem::create_directories(file.parent_path(), ec);
  auto conn = Conn::open_file(file.string());
  if (!conn) return conn;
  if (auto r = conn->exec(kSchema); !r) return fail(r.error());
  // These must come before the index below, which names color_family; a new file has that column
  // only after this loop.
  for (Column col : {Column::AssetDurationMs, Column::AssetColor, Column::AssetColorFamily,
                     Column::SmartFolderEnabled}) {
    if (auto r = migrate_add_column(*conn, col); !r) return fail(r.error());
  }
  (void)conn->exec("CREATE INDEX IF NOT EXISTS idx_asset_color_family ON asset(color_family)");
  // The table comes before its column step, which can't alter a table that isn't there. New files
  // get tool from this text, older ones from the ALTER.
  if (auto r = conn->exec(kMeasureFailureTable); !r) return fail(r.error());
  if (auto r = migrate_add_column(*conn, Column::MeasureFailureTool); !r) return fail(r.error());
  if (auto r = ensure_present_counts(*conn); !r) return fail(r.error());
  return conn;
}

Result<Conn> open() { return open_at(db_path()); }

Result<Conn> open_reader(const std::string& file) {
  // SQLite takes an empty file name as a new temporary database, which would read as an index
  // without tables.
  if (file.empty()) return fail("no database file to read");
  auto conn = Conn::open_file(file);
  if (!conn) return conn;
  if (auto r = conn->exec("PRAGMA query_only = ON"); !r) return fail(r.error());
  return conn;
}

// A missing key, a NULL value and a failed query all come back as nothing.
std::optional<std::string> get_meta(Conn& c, std::string_view key) {
  auto st = c.prepare("SELECT value FROM meta WHERE key = ?1");
  if (!st) return std::nullopt;
  st->bind(1, key);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto v = st->get_opt_text(0);
  if (!v) return std::nullopt;
  return *v;
}

void set_meta(Conn& c, std::string_view key, std::string_view value) {
  auto st = c.prepare(
      "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!st) return;
  st->bind(1, key).bind(2, value);
  (void)st->run();
}

void log_op(Conn& c, std::string_view entity, std::string_view entity_id, std::string_view op,
            const util::Json& payload) {
  auto st = c.prepare(
      "INSERT INTO op_log(ts, entity, entity_id, op, payload_json) VALUES(?1, ?2, ?3, ?4, ?5)");
  if (!st) return;
  st->bind(1, now_ms()).bind(2, entity).bind(3, entity_id).bind(4, op).bind(5, util::dump_compact(payload));
  (void)st->run();
}

void append_log(const std::filesystem::path& path, std::string_view line) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // O_APPEND puts each write at the current end of the file, even when another process has added
  // lines since the open.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write per line, so lines from two processes never interleave.
  std::string buf(line);
  buf.push_back('\n');
  const char* p = buf.data();
  std::size_t left = buf.size();
  // A write may take only part of the buffer: if 100 of 120 bytes went out, the next round sends
  // the last 20. An interrupted call is repeated; another error gives up the rest of the line.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace db
