// Builds zip archives byte by byte for the installer's tests, with any entry
// name, host and external attributes, stored or deflated.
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
};

inline uint32_t unix_attrs(uint32_t mode) { return mode << 16; }

inline std::string build_zip(const std::vector<ZipItem>& items) {
  auto p16 = [](std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto p32 = [&](std::string& s, uint32_t v) {
    p16(s, v & 0xFFFF);
    p16(s, v >> 16);
  };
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
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint16_t method = it.deflate ? 8 : 0;
    p32(out, 0x04034b50);
    p16(out, 20);
    p16(out, 0);
    p16(out, method);
    p16(out, 0);
    p16(out, 0x21);
    p32(out, crc);
    p32(out, static_cast<uint32_t>(payload.size()));
    p32(out, static_cast<uint32_t>(it.data.size()));
    p16(out, static_cast<uint32_t>(it.name.size()));
    p16(out, 0);
    out += it.name;
    out += payload;
    p32(cd, 0x02014b50);
    p16(cd, (it.host << 8) | 20);
    p16(cd, 20);
    p16(cd, 0);
    p16(cd, method);
    p16(cd, 0);
    p16(cd, 0x21);
    p32(cd, crc);
    p32(cd, static_cast<uint32_t>(payload.size()));
    p32(cd, static_cast<uint32_t>(it.data.size()));
    p16(cd, static_cast<uint32_t>(it.name.size()));
    p16(cd, 0);
    p16(cd, 0);
    p16(cd, 0);
    p16(cd, 0);
    p32(cd, it.attrs);
    p32(cd, offset);
    cd += it.name;
  }
  uint32_t cd_off = static_cast<uint32_t>(out.size());
  out += cd;
  p32(out, 0x06054b50);
  p16(out, 0);
  p16(out, 0);
  p16(out, static_cast<uint32_t>(items.size()));
  p16(out, static_cast<uint32_t>(items.size()));
  p32(out, static_cast<uint32_t>(cd.size()));
  p32(out, cd_off);
  p16(out, 0);
  return out;
}

}  // namespace updater_test
