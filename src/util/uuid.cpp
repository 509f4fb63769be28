/*
 * Fills sixteen bytes from OpenSSL's generator, forces the version and variant bits, then writes
 * them as hex with dashes.
 */
#include "util/uuid.hpp"

#include <openssl/rand.h>

#include <array>

#include "util/hex.hpp"

namespace util {

Result<std::string> uuid_v4() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) return fail("random source unavailable");
  // The mask keeps the low four random bits, so 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_hex(out, b[i]);
  }
  return out;
}

}  // namespace util
