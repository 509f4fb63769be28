// A fixed set of threads for picture renders, so a grid's thumbnails are
// made in parallel while the command thread goes on. Tasks run in the order
// they are queued; the destructor lets the queued tasks finish.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace preview {

class RenderPool {
 public:
  // threads 0: one per hardware thread.
  explicit RenderPool(unsigned threads = 0);
  ~RenderPool();
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  void submit(std::function<void()> task);
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace preview
