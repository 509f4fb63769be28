// A small fork-join pool: runs fn(i) for every i in [0, n) on up to
// `workers` threads (0: one per hardware thread) and returns when all are
// done. Each index is handled exactly once, so callers write results into
// their own slot and keep the input order. A task that throws leaves its
// slot as it was.
#pragma once

#include <cstddef>
#include <functional>

namespace util {

unsigned pool_size(unsigned requested, std::size_t tasks);

void parallel_for(std::size_t n, unsigned workers, const std::function<void(std::size_t)>& fn);

}  // namespace util
