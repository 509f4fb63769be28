/*
 * Runs queued tasks on worker threads that share one deque under mu_ and sleep on cv_ while it is
 * empty.
 */
#include "preview/render_pool.hpp"

namespace preview {

RenderPool::RenderPool(unsigned threads) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  // hardware_concurrency() may report 0 when the count is unknown, and a pool without threads
  // would never run a task.
  if (threads == 0) threads = 4;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

RenderPool::~RenderPool() {
  {
    std::lock_guard<std::mutex> l(mu_);
    // Set under mu_, so a worker between testing the condition and going to sleep cannot miss the
    // wake-up.
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void RenderPool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> l(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void RenderPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, and nothing left
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with mu_ released, so other workers can take tasks meanwhile and a task may itself call
    // submit().
    task();
  }
}

}  // namespace preview
