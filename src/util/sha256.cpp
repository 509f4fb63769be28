/*
 * Computes SHA-256 digests with OpenSSL's EVP calls, either in one go or chunk by chunk. The file
 * functions are layered: sha256_file opens a path and passes the descriptor to sha256_fd, which
 * drops the error number from sha256_fd_or_errno, where the reading is done.
 */
#include "util/sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "util/hex.hpp"

namespace util {

std::string sha256_hex(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  return to_hex(d, n);
}

// Defined here, where the OpenSSL header is included, so the class header needs just a forward
// declaration.
void Sha256Stream::Free::operator()(evp_md_ctx_st* c) const { EVP_MD_CTX_free(c); }

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }

// Call it once and add nothing afterwards: the final step ends the context and nothing here starts
// it again.
std::string Sha256Stream::hex() {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx_.get(), d, &n);
  return to_hex(d, n);
}

std::expected<std::string, int> sha256_fd_or_errno(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  Sha256Stream digest;
  std::array<char, 1 << 16> buf;
  for (off_t at = 0;;) {
    // pread takes its own position, so the descriptor's offset is neither used nor moved.
    ssize_t got = ::pread(fd, buf.data(), buf.size(), at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    digest.add(std::string_view(buf.data(), static_cast<size_t>(got)));
    at += got;
  }
  return digest.hex();
}

std::optional<std::string> sha256_fd(int fd) {
  auto digest = sha256_fd_or_errno(fd);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

std::optional<std::string> sha256_file(const std::filesystem::path& path) {
  // O_NONBLOCK lets the open of a FIFO return at once, and the regular-file check then turns it
  // down.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  auto digest = sha256_fd(fd);
  ::close(fd);
  return digest;
}

}  // namespace util
