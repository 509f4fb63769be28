/*
 * Turns SQLite's C calls into owning objects and its return codes into Result values carrying the
 * database's text. A Conn prepares a Stmt; the caller binds values, steps, and reads the current
 * row through the getters. Binds return the statement for chaining, so the first failure waits in
 * bind_error_ until step() reports it. A Stmt keeps the raw handle for error texts and a Txn
 * points at the Conn object itself, so the Conn must outlive both and must not be moved while a
 * Txn is open.
 */
#include "db/sqlite.hpp"

#include <sqlite3.h>

namespace db {

Conn& Conn::operator=(Conn&& o) noexcept {
  if (this != &o) {
    if (h_) sqlite3_close_v2(h_);
    h_ = o.h_;
    o.h_ = nullptr;
  }
  return *this;
}

Conn::~Conn() {
  if (h_) sqlite3_close_v2(h_);
}

Result<Conn> Conn::open_file(const std::string& path) {
  sqlite3* h = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the error text and has to be
    // closed; it is null only when SQLite could not allocate one. The text is copied before the
    // close frees it.
    std::string e = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    if (h) sqlite3_close_v2(h);
    return fail(e);
  }
  sqlite3_extended_result_codes(h, 1);
  sqlite3_busy_timeout(h, 5000);
  // Reads through a memory map: a whole-library list walks the rows in index
  // order, and through the page cache alone each row would cost a read call.
  (void)sqlite3_exec(h, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
  return Conn(h);
}

Status Conn::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise; prepare passes a
  // length instead.
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(h_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string e = err ? err : sqlite3_errmsg(h_);
    sqlite3_free(err);
    return fail(e);
  }
  return {};
}

Result<Stmt> Conn::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  // Only the first statement in sql is compiled; the null last argument drops the position of any
  // text after it.
  int rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite3_errmsg(h_));
  return Stmt(s, h_);
}

int64_t Conn::changes() const { return sqlite3_changes64(h_); }
int64_t Conn::last_insert_rowid() const { return sqlite3_last_insert_rowid(h_); }
std::string Conn::last_error() const { return sqlite3_errmsg(h_); }
bool Conn::writing() const { return h_ && sqlite3_txn_state(h_, "main") == SQLITE_TXN_WRITE; }

std::string Conn::filename() const {
  const char* f = h_ ? sqlite3_db_filename(h_, "main") : nullptr;
  return f ? f : "";
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (s_) sqlite3_finalize(s_);
    s_ = o.s_;
    db_ = o.db_;
    bind_error_ = std::move(o.bind_error_);
    o.s_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (s_) sqlite3_finalize(s_);
}

namespace {
void note(std::string& slot, int rc, sqlite3* db) {
  // The text is taken at once because the next SQLite call on the connection may replace it, and
  // only the first failure is kept.
  if (rc != SQLITE_OK && slot.empty()) slot = sqlite3_errmsg(db);
}
}  // namespace

Stmt& Stmt::bind(int i, int64_t v) {
  note(bind_error_, sqlite3_bind_int64(s_, i, v), db_);
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  note(bind_error_, sqlite3_bind_double(s_, i, v), db_);
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may die before step().
  note(bind_error_, sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8), db_);
  return *this;
}
Stmt& Stmt::bind_null(int i) {
  note(bind_error_, sqlite3_bind_null(s_, i), db_);
  return *this;
}

Result<bool> Stmt::step() {
  // A parameter whose bind failed would run as NULL, so the statement is not stepped at all.
  if (!bind_error_.empty()) return fail(bind_error_);
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite3_errmsg(db_));
}

Status Stmt::run() {
  auto r = step();
  if (!r) return fail(r.error());
  return {};
}

Status Stmt::reset() {
  // The return code only repeats the failure of the last step, already reported there. Resetting
  // keeps the old bindings, hence the separate clear.
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
  bind_error_.clear();
  return {};
}

int Stmt::column_count() const { return sqlite3_column_count(s_); }
bool Stmt::is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

std::string Stmt::type_error(int col, int actual) const {
  // Indexed by SQLite's type codes, 1 for integer to 5 for NULL; slot 0 is a filler.
  static const char* kNames[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  const char* name = sqlite3_column_name(s_, col);
  return std::string("Invalid column type ") + kNames[actual] + " at index: " + std::to_string(col) +
         ", name: " + (name ? name : "");
}

Result<int64_t> Stmt::get_int(int col) const {
  // SQLite would convert silently, reading the text '12' as 12, so the stored type is checked
  // first.
  int t = sqlite3_column_type(s_, col);
  if (t != SQLITE_INTEGER) return fail(type_error(col, t));
  return static_cast<int64_t>(sqlite3_column_int64(s_, col));
}

Result<double> Stmt::get_double(int col) const {
  int t = sqlite3_column_type(s_, col);
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return fail(type_error(col, t));
  return sqlite3_column_double(s_, col);
}

Result<std::string_view> Stmt::get_text_view(int col) const {
  int t = sqlite3_column_type(s_, col);
  if (t != SQLITE_TEXT) return fail(type_error(col, t));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  // The length is asked for after the text, so it counts the UTF-8 bytes, embedded NULs included.
  return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
}

Result<std::string> Stmt::get_text(int col) const {
  auto v = get_text_view(col);
  if (!v) return fail(v.error());
  return std::string(*v);
}

Result<std::optional<int64_t>> Stmt::get_opt_int(int col) const {
  // Only NULL becomes an empty optional; a value of another type is still an error.
  if (is_null(col)) return std::optional<int64_t>();
  auto v = get_int(col);
  if (!v) return fail(v.error());
  return std::optional<int64_t>(*v);
}

Result<std::optional<double>> Stmt::get_opt_double(int col) const {
  if (is_null(col)) return std::optional<double>();
  auto v = get_double(col);
  if (!v) return fail(v.error());
  return std::optional<double>(*v);
}

Result<std::optional<std::string>> Stmt::get_opt_text(int col) const {
  if (is_null(col)) return std::optional<std::string>();
  auto v = get_text(col);
  if (!v) return fail(v.error());
  return std::optional<std::string>(std::move(*v));
}

Result<Txn> Txn::begin(Conn& c) {
  auto r = c.exec("BEGIN DEFERRED");
  if (!r) return fail(r.error());
  return Txn(c);
}

Txn::~Txn() { rollback(); }

Status Txn::commit() {
  if (done_) return fail("transaction already finished");
  auto r = c_->exec("COMMIT");
  if (!r) {
    // A failed COMMIT, for instance on a busy database, can leave the transaction open. Rolling
    // back here ends it and sets done_, so a second commit() is refused.
    rollback();
    return r;
  }
  done_ = true;
  return {};
}

void Txn::rollback() {
  if (done_) return;
  done_ = true;
  (void)c_->exec("ROLLBACK");
}

}  // namespace db
