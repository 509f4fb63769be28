// Bounds-checked reading of big- and little-endian fields at offsets of a
// file or buffer, and the box structure of ISO base media files (MP4,
// QuickTime, HEIF). Every read may fail; nothing is read past the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_header.hpp"

namespace thumb {

// Turns a raw read callback into typed fields that are either complete or absent, and walks boxes
// on top of that. The numeric getters go through uint and then get, where a short read counts as
// failure. box_at reads one box header with them, and find_child steps along by the end that
// box_at reports. The reader keeps a reference to the callback, which must therefore outlive it.
class ByteReader {
 public:
  explicit ByteReader(const ReadAt& read) : read_(read) {}

  bool get(std::uint64_t offset, void* out, std::size_t size) const {
    return read_(offset, static_cast<std::uint8_t*>(out), size) == size;
  }
  std::optional<std::uint32_t> u8(std::uint64_t at) const { return uint(at, 1, true); }
  std::optional<std::uint32_t> be16(std::uint64_t at) const { return uint(at, 2, true); }
  std::optional<std::uint32_t> be32(std::uint64_t at) const { return uint(at, 4, true); }
  std::optional<std::uint32_t> le16(std::uint64_t at) const { return uint(at, 2, false); }
  std::optional<std::uint32_t> le32(std::uint64_t at) const { return uint(at, 4, false); }
  std::optional<std::uint64_t> be64(std::uint64_t at) const {
    auto hi = be32(at), lo = be32(at + 4);
    if (!hi || !lo) return std::nullopt;
    return (std::uint64_t{*hi} << 32) | *lo;
  }
  bool starts_with(std::uint64_t at, std::string_view text) const {
    std::vector<std::uint8_t> buf(text.size());
    return get(at, buf.data(), buf.size()) && std::memcmp(buf.data(), text.data(), text.size()) == 0;
  }
  // A short read is no failure here: the string is cut to the bytes that were read.
  std::string text(std::uint64_t at, std::size_t size) const {
    std::string out(size, '\0');
    out.resize(read_(at, reinterpret_cast<std::uint8_t*>(out.data()), size));
    return out;
  }

 private:
  std::optional<std::uint32_t> uint(std::uint64_t at, int size, bool big_endian) const {
    std::uint8_t b[4];
    if (!get(at, b, static_cast<std::size_t>(size))) return std::nullopt;
    std::uint32_t v = 0;
    // Little-endian fields are picked from the far end: le16 of 34 12 takes b[1] = 0x12 shifted by
    // 8, then b[0] = 0x34, giving 0x1234.
    for (int i = 0; i < size; ++i) v |= std::uint32_t{b[big_endian ? i : size - 1 - i]} << (8 * (size - 1 - i));
    return v;
  }
  const ReadAt& read_;
};

// One box: its type, where its body starts and where it ends.
struct Box {
  std::uint64_t body = 0, end = 0;
  std::string type;
};

inline std::optional<Box> box_at(const ByteReader& b, std::uint64_t at, std::uint64_t limit) {
  auto size32 = b.be32(at);
  if (!size32 || at + 8 > limit) return std::nullopt;
  Box box{at + 8, 0, b.text(at + 4, 4)};
  std::uint64_t size = *size32;
  // Size 1 means a 64-bit size follows the type and pushes the body to 16; size 0 means the box
  // runs to limit.
  if (size == 1) {
    auto size64 = b.be64(at + 8);
    if (!size64) return std::nullopt;
    size = *size64;
    box.body = at + 16;
  } else if (size == 0) {
    size = limit - at;
  }
  if (size < box.body - at || at + size > limit) return std::nullopt;
  box.end = at + size;
  return box;
}

inline std::optional<Box> find_child(const ByteReader& b, std::uint64_t from, std::uint64_t end, std::string_view type) {
  for (int i = 0; from < end && i < 1000; ++i) {
    auto box = box_at(b, from, end);
    // An unreadable box ends the search, because its end is where the next one would start.
    if (!box) return std::nullopt;
    if (box->type == type) return box;
    from = box->end;
  }
  return std::nullopt;
}

}  // namespace thumb
