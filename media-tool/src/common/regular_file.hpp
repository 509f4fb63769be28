// A regular file opened for random reads. Opening never blocks: devices,
// pipes and folders are refused.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "image_header.hpp"

namespace thumb {

class RegularFile {
 public:
  explicit RegularFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st{};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    size_ = fd_ >= 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  ~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // A name for this open file that libraries cannot misread: no loader
  // options, format prefixes or protocols, and always the file checked.
  std::string descriptor_path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  std::uint64_t size() const { return size_; }

  ReadAt reader() const {
    int fd = fd_;
    return [fd](std::uint64_t offset, std::uint8_t* out, std::size_t n) -> std::size_t {
      std::size_t done = 0;
      while (done < n) {
        ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
      }
      return done;
    };
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace thumb
