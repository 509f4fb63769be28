// Waiting for background work with a deadline. The background side stores
// its result in a Guarded value and signals once; the main flow waits until
// the signal or the deadline, whichever comes first, and then reads the
// value under the lock. Whether the wait timed out is not examined: a result
// not stored by then counts as absent. Both objects are held by shared_ptr
// so that work outliving the wait stays valid until the process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace thumb {

template <class T>
class Guarded {
 public:
  explicit Guarded(T initial) : value_(std::move(initial)) {}

  // Runs fn(value) while holding the lock.
  template <class F>
  decltype(auto) with(F&& fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }

  T read() {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  std::mutex mutex_;
  T value_;
};

// A one-shot counting semaphore waited on with a deadline.
class Signal {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_all();
  }

  void wait_for(std::chrono::steady_clock::duration limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, deadline, [&] { return signalled_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// Starts work on a detached thread that signals when it ends, then waits
// up to limit. Work that fails by throwing (out of memory under the
// process's address-space limit) simply stores no result. The process ends
// with _exit, which also ends the thread.
template <class F>
void run_with_deadline(std::chrono::steady_clock::duration limit, F&& work) {
  auto signal = std::make_shared<Signal>();
  try {
    std::thread([signal, work = std::forward<F>(work)]() mutable {
      try {
        work();
      } catch (...) {
      }
      signal->notify();
    }).detach();
  } catch (...) {
    return;  // no thread: nothing was started, nothing to wait for
  }
  signal->wait_for(limit);
}

// Runs work(cell) with a deadline and answers the exit code in the cell by
// then (initial when work stored none). Work stores the code each stage
// would end with as it passes it, and its final code at its end; a result
// file is written while holding the cell, so an answer never comes from a
// half-written file.
template <class F>
int exit_code_within(std::chrono::steady_clock::duration limit, int initial, F&& work) {
  auto code = std::make_shared<Guarded<int>>(initial);
  run_with_deadline(limit, [code, work = std::forward<F>(work)]() mutable { work(*code); });
  return code->read();
}

}  // namespace thumb
