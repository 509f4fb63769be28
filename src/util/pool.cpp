#include "util/pool.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace util {

unsigned pool_size(unsigned requested, std::size_t tasks) {
  unsigned n = requested ? requested : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>(n, tasks));
}

void parallel_for(std::size_t n, unsigned workers, const std::function<void(std::size_t)>& fn) {
  const unsigned threads = pool_size(workers, n);
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      try {
        fn(i);
      } catch (...) {
        // A failed task leaves its slot empty; the caller treats that as no result.
      }
    }
  };
  if (threads <= 1) {
    drain();
    return;
  }
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(drain);
  } catch (...) {
    // No more threads to be had: the ones started and this one finish the work.
  }
  drain();
}

}  // namespace util
