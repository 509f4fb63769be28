// The application state handed to every command that uses the database: one
// connection behind one mutex. A command that fails abruptly (an exception)
// while holding the lock leaves it poisoned, and every later attempt to take
// it fails with the poisoned-lock text.
//
// Commands that only read may run on a reader state instead (open_reader):
// a second connection to the same file, behind its own mutex, so they never
// wait for a long write. The writer and its readers share one poisoned flag.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/texts.hpp"

namespace state {

// Where backend events go: the window, the test bridge, or a test recorder.
// emit may be called from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const util::Json& payload) = 0;
};

class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const util::Json&) override {}
};

class AppState;

// Held access to the connection. Leaving its scope through an exception
// poisons the state.
class DbLock {
 public:
  DbLock(DbLock&&) = delete;
  ~DbLock();
  db::Conn& conn();

 private:
  friend class AppState;
  explicit DbLock(AppState& s);
  AppState& state_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_at_entry_;
};

class AppState {
 public:
  explicit AppState(db::Conn conn);

  // Takes the mutex; fails with texts::kPoisoned when an earlier command
  // failed inside it (here or in a reader of the same database).
  Result<std::unique_ptr<DbLock>> lock();

  bool poisoned() const;

  // A reader state over this state's database file (db::open_reader). Each
  // lock of a reader holds one read transaction, so everything a command
  // reads under it comes from one committed state: the one current when its
  // first statement ran, never half of a write still in progress. Fails for
  // a state without a database file (in-memory or absent connection).
  Result<std::unique_ptr<AppState>> open_reader() const;

 private:
  friend class DbLock;
  AppState(db::Conn conn, std::shared_ptr<std::atomic<bool>> poisoned, bool reader);
  std::mutex mu_;
  std::shared_ptr<std::atomic<bool>> poisoned_;
  bool reader_ = false;
  std::string file_;
  db::Conn conn_;
};

}  // namespace state
