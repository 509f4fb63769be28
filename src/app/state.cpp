/*
 * Guards the single connection: lock hands out a DbLock that owns the mutex until destroyed.
 */
#include "app/state.hpp"

namespace app {

DbLock::DbLock(AppState& s)
    : state_(s), lock_(s.mu_), uncaught_at_entry_(std::uncaught_exceptions()) {}

DbLock::~DbLock() {
  // Comparing counts detects an exception begun during the hold. The flag is set before lock_
  // releases the mutex, so the next waiter sees it.
  if (std::uncaught_exceptions() > uncaught_at_entry_) state_.poisoned_ = true;
}

db::Conn& DbLock::conn() { return state_.conn_; }

Result<std::unique_ptr<DbLock>> AppState::lock() {
  std::unique_ptr<DbLock> l(new DbLock(*this));
  if (poisoned_) return fail(texts::kPoisoned);
  return l;
}

bool AppState::poisoned() const { return poisoned_; }

}  // namespace app
