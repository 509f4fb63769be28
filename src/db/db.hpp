// The index database: opening (schema and migrations), the meta table, the
// operation log, and the appender of the diagnostics line files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/locations.hpp"
#include "db/sqlite.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace db {

// Opens db_path(), creating the data directory, the schema and any missing
// columns or tables. The error is the database's or the operating system's text.
Result<Conn> open();
// The same for an explicit database file (tests, tools).
Result<Conn> open_at(const std::filesystem::path& file);
// Another connection to an index that open() has already prepared: no schema
// work, and query-only, so any write through it fails. The index is in WAL
// mode, so this connection reads the last committed state while another
// connection holds a write transaction open.
Result<Conn> open_reader(const std::string& file);

// Columns the schema has gained over time. Only these can be added, so no
// outside text ever reaches the ALTER statement.
enum class Column { AssetDurationMs, AssetColor, AssetColorFamily, SmartFolderEnabled, MeasureFailureTool };
Status migrate_add_column(Conn& c, Column column);

std::optional<std::string> get_meta(Conn& c, std::string_view key);
void set_meta(Conn& c, std::string_view key, std::string_view value);

// One audit row; the payload is stored as compact JSON with keys ascending.
// Errors are ignored. Runs inside the caller's transaction when there is one.
void log_op(Conn& c, std::string_view entity, std::string_view entity_id, std::string_view op,
            const util::Json& payload);

// Appends line + "\n" to a text file, creating its folder; errors are ignored.
void append_log(const std::filesystem::path& path, std::string_view line);

}  // namespace db
