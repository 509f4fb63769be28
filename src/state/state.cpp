/*
 * Hands out the connection through DbLock objects that hold the state's mutex for as long as they
 * live. The constructor of a lock opens a reader's transaction; the destructor notes an exception
 * in the shared flag and ends that transaction before the mutex is released. A reader gets its own
 * connection and mutex but the same flag, so a failure in one blocks all.
 */
#include "state/state.hpp"

#include "db/db.hpp"

namespace state {

DbLock::DbLock(AppState& s)
    : state_(s), lock_(s.mu_), uncaught_at_entry_(std::uncaught_exceptions()) {
  if (state_.reader_ && !*state_.poisoned_) (void)state_.conn_.exec("BEGIN DEFERRED");
}

DbLock::~DbLock() {
  if (std::uncaught_exceptions() > uncaught_at_entry_) *state_.poisoned_ = true;
  // Ends the read transaction (a read-only one has nothing to commit).
  if (state_.reader_) (void)state_.conn_.exec("ROLLBACK");
}

db::Conn& DbLock::conn() { return state_.conn_; }

AppState::AppState(db::Conn conn) : AppState(std::move(conn), std::make_shared<std::atomic<bool>>(false), false) {}

// The name must be taken before the connection is moved from; this holds because file_ is declared
// before conn_.
AppState::AppState(db::Conn conn, std::shared_ptr<std::atomic<bool>> poisoned, bool reader)
    : poisoned_(std::move(poisoned)), reader_(reader), file_(conn.filename()), conn_(std::move(conn)) {}

Result<std::unique_ptr<DbLock>> AppState::lock() {
  std::unique_ptr<DbLock> l(new DbLock(*this));
  // Read only once the mutex is held, so a failure in the command just waited for is noticed.
  // Returning here destroys l and frees the mutex.
  if (*poisoned_) return fail(texts::kPoisoned);
  return l;
}

bool AppState::poisoned() const { return *poisoned_; }

Result<std::unique_ptr<AppState>> AppState::open_reader() const {
  auto conn = db::open_reader(file_);
  if (!conn) return fail(conn.error());
  return std::unique_ptr<AppState>(new AppState(std::move(*conn), poisoned_, true));
}

}  // namespace state
