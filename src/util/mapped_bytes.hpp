// A large buffer of its own pages, mapped from the system rather than taken
// from the heap, so that its start can be given back to the system while
// the rest is still in use (a heap block's pages stay with the process).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace util {

class MappedBytes {
 public:
  MappedBytes() = default;
  // n bytes, zero until written; empty when the mapping fails.
  explicit MappedBytes(std::size_t n) {
    if (n == 0) return;
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<char*>(p);
    size_ = n;
  }
  MappedBytes(MappedBytes&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        released_(std::exchange(o.released_, 0)) {}
  MappedBytes& operator=(MappedBytes&& o) noexcept {
    if (this != &o) {
      unmap();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      released_ = std::exchange(o.released_, 0);
    }
    return *this;
  }
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  ~MappedBytes() { unmap(); }

  bool ok() const { return data_ != nullptr; }
  char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Gives back the whole pages of the first n bytes, which are not read
  // again (they would read as zeros).
  void release_prefix(std::size_t n) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t whole = std::min(n, size_) / page * page;
    if (whole > released_) {
      ::madvise(data_ + released_, whole - released_, MADV_DONTNEED);
      released_ = whole;
    }
  }

 private:
  void unmap() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    released_ = 0;
  }
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

}  // namespace util
