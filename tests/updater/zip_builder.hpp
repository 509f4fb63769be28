// Builds zip archives byte by byte for the installer's tests, with any entry
// name, host, external attributes and general purpose flags, stored or
// deflated, optionally marked encrypted, and optionally in the Zip64 form
// (every size and offset in the Zip64 extra fields and end records).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace updater_test {

struct ZipItem {
  std::string name;
  std::string data;
  unsigned host = 3;         // 3 Unix, 0 MS-DOS
  uint32_t attrs = 0100644u << 16;
  bool deflate = true;
  bool encrypted = false;  // only the flag: the data stays as it is
  uint16_t flags = 0;      // more general purpose flags; bit 11: the name is UTF-8
};

inline uint32_t unix_attrs(uint32_t mode) { return mode << 16; }

inline std::string build_zip(const std::vector<ZipItem>& items, bool zip64 = false) {
  auto p16 = [](std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto p32 = [&](std::string& s, uint32_t v) {
    p16(s, v & 0xFFFF);
    p16(s, v >> 16);
  };
  auto p64 = [&](std::string& s, uint64_t v) {
    p32(s, static_cast<uint32_t>(v));
    p32(s, static_cast<uint32_t>(v >> 32));
  };
  // A 32-bit field, or its Zip64 marker.
  auto f32 = [&](std::string& s, uint64_t v) { p32(s, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(v)); };
  std::string out, cd;
  for (const auto& it : items) {
    std::string payload = it.data;
    if (it.deflate) {
      z_stream zs{};
      deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      std::string buf(compressBound(static_cast<uLong>(it.data.size())) + 64, '\0');
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(it.data.data()));
      zs.avail_in = static_cast<uInt>(it.data.size());
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, Z_FINISH);
      buf.resize(buf.size() - zs.avail_out);
      deflateEnd(&zs);
      payload = buf;
    }
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(it.data.data()), static_cast<uInt>(it.data.size())));
    const uint64_t offset = out.size();
    const uint16_t method = it.deflate ? 8 : 0;
    const uint16_t version = zip64 ? 45 : 20;
    const uint16_t flags = static_cast<uint16_t>(it.flags | (it.encrypted ? 1 : 0));
    p32(out, 0x04034b50);
    p16(out, version);
    p16(out, flags);
    p16(out, method);
    p16(out, 0);
    p16(out, 0x21);
    p32(out, crc);
    f32(out, payload.size());
    f32(out, it.data.size());
    p16(out, static_cast<uint32_t>(it.name.size()));
    p16(out, zip64 ? 20 : 0);
    out += it.name;
    if (zip64) {
      p16(out, 1);
      p16(out, 16);
      p64(out, it.data.size());
      p64(out, payload.size());
    }
    out += payload;
    p32(cd, 0x02014b50);
    p16(cd, (it.host << 8) | version);
    p16(cd, version);
    p16(cd, flags);
    p16(cd, method);
    p16(cd, 0);
    p16(cd, 0x21);
    p32(cd, crc);
    f32(cd, payload.size());
    f32(cd, it.data.size());
    p16(cd, static_cast<uint32_t>(it.name.size()));
    p16(cd, zip64 ? 28 : 0);
    p16(cd, 0);
    p16(cd, 0);
    p16(cd, 0);
    p32(cd, it.attrs);
    f32(cd, offset);
    cd += it.name;
    if (zip64) {
      p16(cd, 1);
      p16(cd, 24);
      p64(cd, it.data.size());
      p64(cd, payload.size());
      p64(cd, offset);
    }
  }
  const uint64_t cd_off = out.size();
  out += cd;
  if (zip64) {
    const uint64_t end64 = out.size();
    p32(out, 0x06064b50);
    p64(out, 44);
    p16(out, 45);
    p16(out, 45);
    p32(out, 0);
    p32(out, 0);
    p64(out, items.size());
    p64(out, items.size());
    p64(out, cd.size());
    p64(out, cd_off);
    p32(out, 0x07064b50);
    p32(out, 0);
    p64(out, end64);
    p32(out, 1);
  }
  p32(out, 0x06054b50);
  p16(out, 0);
  p16(out, 0);
  p16(out, zip64 ? 0xFFFF : static_cast<uint32_t>(items.size()));
  p16(out, zip64 ? 0xFFFF : static_cast<uint32_t>(items.size()));
  f32(out, cd.size());
  f32(out, cd_off);
  p16(out, 0);
  return out;
}

}  // namespace updater_test
