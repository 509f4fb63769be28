// SHA-256 digests as 64 lower-case hexadecimal characters.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace util {

std::string sha256_hex(std::string_view bytes);

// A digest over a stream of chunks, so large inputs are never held in memory.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void add(std::string_view bytes);
  // Ends the stream.
  std::string hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* c) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

// Streams the file in chunks. Nothing when the file cannot be opened or read;
// only regular files are opened, so a FIFO or device never blocks the caller.
std::optional<std::string> sha256_file(const std::filesystem::path& path);
// The same for an opened file (a library file opened with util::open_beneath),
// read from its start whatever its offset.
std::optional<std::string> sha256_fd(int fd);
// sha256_fd with the reason of a failure: the errno of the failed call, or
// EINVAL for a descriptor that is not a regular file.
std::expected<std::string, int> sha256_fd_or_errno(int fd);

}  // namespace util
