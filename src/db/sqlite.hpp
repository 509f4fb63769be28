// Thin RAII wrapper over SQLite: a connection, prepared statements with
// positional binding only, typed getters that check the stored column type,
// and transactions that roll back unless committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class Stmt;

class Conn {
 public:
  Conn() = default;
  explicit Conn(sqlite3* h) : h_(h) {}
  Conn(Conn&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Conn& operator=(Conn&& o) noexcept;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  // Opens with the flags the index needs: read-write, create, URI names,
  // no per-connection mutex, extended result codes, 5000 ms busy timeout,
  // reads through a memory map of up to 1 GiB.
  static Result<Conn> open_file(const std::string& path);

  bool valid() const { return h_ != nullptr; }
  sqlite3* handle() const { return h_; }

  // Runs one or more statements without results.
  Status exec(std::string_view sql);
  Result<Stmt> prepare(std::string_view sql);
  int64_t changes() const;
  int64_t last_insert_rowid() const;
  std::string last_error() const;
  // Whether this connection has written in a transaction still open:
  // changes that no other connection sees yet.
  bool writing() const;
  // The main database's file, empty for an in-memory or temporary database.
  std::string filename() const;

 private:
  sqlite3* h_ = nullptr;
};

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3_stmt* s, sqlite3* db) : s_(s), db_(db) {}
  Stmt(Stmt&& o) noexcept : s_(o.s_), db_(o.db_) { o.s_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Positional parameters, counted from 1 (?1, ?2, ...).
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, bool v) { return bind(i, static_cast<int64_t>(v ? 1 : 0)); }
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind_null(int i);
  template <class T>
  Stmt& bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : bind_null(i);
  }
  // The first bind error, if any; step() reports it.
  const std::string& bind_error() const { return bind_error_; }

  // true when a row is ready, false when done, or the database's error.
  Result<bool> step();
  // Steps a statement that returns no rows.
  Status run();
  Status reset();

  int column_count() const;
  bool is_null(int col) const;
  // Typed getters: a value stored with another type (or NULL where a value is
  // required) is an error naming the column.
  Result<int64_t> get_int(int col) const;
  Result<double> get_double(int col) const;  // integers are accepted
  Result<std::string> get_text(int col) const;
  // The same without a copy; valid until the next step() or reset().
  Result<std::string_view> get_text_view(int col) const;
  Result<std::optional<int64_t>> get_opt_int(int col) const;
  Result<std::optional<double>> get_opt_double(int col) const;
  Result<std::optional<std::string>> get_opt_text(int col) const;

 private:
  std::string type_error(int col, int actual) const;
  sqlite3_stmt* s_ = nullptr;
  sqlite3* db_ = nullptr;
  std::string bind_error_;
};

// Prepares sql, binds the values to ?1, ?2, ... in order and runs it to completion.
Status run_sql(Conn& c, std::string_view sql, auto&&... binds) {
  auto st = c.prepare(sql);
  if (!st) return fail(st.error());
  int i = 0;
  (st->bind(++i, binds), ...);
  return st->run();
}

// Deferred transaction; rolls back on destruction unless commit() succeeded.
class Txn {
 public:
  static Result<Txn> begin(Conn& c);
  Txn(Txn&& o) noexcept : c_(o.c_), done_(o.done_) { o.done_ = true; }
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  ~Txn();
  Status commit();
  void rollback();

 private:
  explicit Txn(Conn& c) : c_(&c) {}
  Conn* c_;
  bool done_ = false;
};

}  // namespace db
