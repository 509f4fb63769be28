// Inside the self-test: the state one run shares between its steps, the steps
// themselves (in run order), and the small helpers they have in common.
// Not part of the module's interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

// Ends the enclosing Status/Result function with the error of a failed call.
#define SELFTEST_CAT2(a, b) a##b
#define SELFTEST_CAT(a, b) SELFTEST_CAT2(a, b)
#define ST_TRY(expr)                                             \
  do {                                                           \
    auto selftest_try_ = (expr);                                 \
    if (!selftest_try_) return fail(std::move(selftest_try_).error()); \
  } while (0)
#define ST_LET(name, expr)                                                                 \
  auto SELFTEST_CAT(selftest_let_, __LINE__) = (expr);                                     \
  if (!SELFTEST_CAT(selftest_let_, __LINE__))                                              \
    return fail(std::move(SELFTEST_CAT(selftest_let_, __LINE__)).error());                 \
  auto name = std::move(*SELFTEST_CAT(selftest_let_, __LINE__))

namespace selftest::detail {

namespace fs = std::filesystem;

// What one run shares: its connection, the report being built, and the
// library under test with its asset list as read right after the first scan.
struct Run {
  explicit Run(db::Conn& conn) : c(conn) {}
  db::Conn& c;
  util::Json report = util::Json::object();
  models::Library library;
  std::vector<models::Asset> assets;
};

// Steps, in run order; each adds its members to the report.
Status index_checks(Run& r, const std::string& folder, const util::Json& before);  // baseline to colour
Status video_samples(Run& r);
Status duplicates_check(Run& r);
Status cleanup_check(Run& r);
Status diagnostics_check(Run& r);
Status folder_sync_check(Run& r);
void formats_check(Run& r);
Status dragdrop_check(Run& r);
void closing_facts(Run& r);

// ---- files

// data_dir()/name.
fs::path fixture_dir(std::string_view name);
// Removes a folder with everything in it; errors are ignored.
void remove_tree(const fs::path& p);
Status make_dirs(const fs::path& p);
// Writes bytes as the whole content of a file (created or truncated).
Status write_bytes(const fs::path& p, std::string_view bytes);
// Sets only the modification time to now_ms minus the seconds.
Status set_mtime_ago(const fs::path& p, int64_t now_ms, int64_t seconds);
using util::path_text;
bool is_dir(const fs::path& p);
bool is_file(const fs::path& p);
// Anything at all (a dangling link included) is at that path.
bool exists_any(const fs::path& p);
// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_all(const fs::path& p);
// SHA-256 of what can be read of a file; "missing" when it cannot be opened.
std::string sha256_file_hex(const fs::path& p);
// The first n characters (code points) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

// Sets a process environment variable for its lifetime, then removes it.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::string& value);
  ~EnvSetting();
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  const char* name_;
};

// ---- SQL on the run's connection (every value bound)

template <class... A>
Result<db::Stmt> prepare(db::Conn& c, std::string_view sql, const A&... args) {
  auto st = c.prepare(sql);
  if (!st) return fail(st.error());
  int i = 1;
  (st->bind(i++, args), ...);
  return std::move(*st);
}

template <class... A>
Status exec(db::Conn& c, std::string_view sql, const A&... args) {
  auto st = prepare(c, sql, args...);
  if (!st) return fail(st.error());
  return st->run();
}

// The integer in the first column of the first row.
template <class... A>
Result<int64_t> scalar(db::Conn& c, std::string_view sql, const A&... args) {
  auto st = prepare(c, sql, args...);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return st->get_int(0);
}

// The text in the first column of the first row.
template <class... A>
Result<std::string> scalar_text(db::Conn& c, std::string_view sql, const A&... args) {
  auto st = prepare(c, sql, args...);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return st->get_text(0);
}

// The same, 0 when the query fails.
template <class... A>
int64_t count_or_zero(db::Conn& c, std::string_view sql, const A&... args) {
  auto v = scalar(c, sql, args...);
  return v ? *v : 0;
}

// [x, y] of a canvas row, or null.
util::Json canvas_position(db::Conn& c, int64_t library_id, const std::string& node_key);

// ---- JSON

util::Json finite_or_null(double v);
template <class T>
util::Json opt_json(const std::optional<T>& v) {
  return v ? util::Json(*v) : util::Json(nullptr);
}
// A member of an object, null when j is no object or lacks it.
util::Json member(const util::Json& j, std::string_view key);
bool is_true(const util::Json& j, std::string_view key);
// The member's integer value when it is a JSON integer.
std::optional<int64_t> int_member(const util::Json& j, std::string_view key);
// The member's text, "" when it is not text.
std::string text_member(const util::Json& j, std::string_view key);
util::Json to_json_value(const models::ScanResult& s);

inline void ignore_progress(uint64_t) {}

}  // namespace selftest::detail
