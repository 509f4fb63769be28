// The application state handed to every command that uses the database: one
// connection behind one mutex. A command that fails abruptly (an exception)
// while holding the lock leaves it poisoned, and every later attempt to take
// it fails with the poisoned-lock text.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

#include "db/sqlite.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/texts.hpp"

namespace app {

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
  explicit AppState(db::Conn conn) : conn_(std::move(conn)) {}

  // Takes the mutex; fails with texts::kPoisoned when an earlier command
  // failed inside it.
  Result<std::unique_ptr<DbLock>> lock();

  bool poisoned() const;

 private:
  friend class DbLock;
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  db::Conn conn_;
};

}  // namespace app
