#include "updater/unzip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <zlib.h>

#include "folders/folders.hpp"
#include "fsops/tree.hpp"
#include "util/texts.hpp"

namespace updater {

namespace fs = std::filesystem;

std::optional<mode_t> entry_mode(unsigned host, uint32_t attrs) {
  if (attrs == 0) return std::nullopt;
  if (host == 3) return static_cast<mode_t>(attrs >> 16);
  if (host == 0) {
    mode_t m = (attrs & 0x10) ? (S_IFDIR | 0775) : (S_IFREG | 0664);
    if (attrs & 0x01) m = (m & S_IFMT) | (m & 0555);
    return m;
  }
  return std::nullopt;
}

bool entry_name_allowed(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.starts_with("/")) return false;
  int depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

namespace {

uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

struct Entry {
  std::string name;
  unsigned host = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t csize = 0;
  uint64_t usize = 0;
  uint32_t attrs = 0;
  uint64_t local_offset = 0;
};

// Reads exactly n bytes at off; interrupted reads are retried.
Status read_at(int fd, uint64_t off, void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(fsops::os_text(errno));
    if (r == 0) return fail("unexpected end of archive");
    got += static_cast<std::size_t>(r);
  }
  return {};
}

Result<std::vector<Entry>> central_directory(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(fsops::os_text(errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < 22) return fail("not a zip archive");
  const uint64_t tail_len = std::min<uint64_t>(size, 22 + 65535);
  std::vector<unsigned char> tail(tail_len);
  if (auto r = read_at(fd, size - tail_len, tail.data(), tail_len); !r) return fail(r.error());
  std::optional<std::size_t> eocd;
  for (std::size_t i = tail_len - 22 + 1; i-- > 0;) {
    if (u32(&tail[i]) == 0x06054b50 && i + 22 + u16(&tail[i + 20]) == tail_len) {
      eocd = i;
      break;
    }
  }
  if (!eocd) return fail("not a zip archive (no end of central directory)");
  const unsigned char* e = &tail[*eocd];
  const uint32_t count = u16(e + 10);
  const uint64_t cd_size = u32(e + 12);
  const uint64_t cd_off = u32(e + 16);
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_off == 0xFFFFFFFF) return fail("Zip64 archives are not supported");
  if (u16(e + 4) != 0 || u16(e + 6) != 0) return fail("multi-disk archives are not supported");
  if (cd_off + cd_size > size) return fail("central directory lies outside the file");
  std::vector<unsigned char> cd(cd_size);
  if (cd_size > 0)
    if (auto r = read_at(fd, cd_off, cd.data(), cd_size); !r) return fail(r.error());
  std::vector<Entry> out;
  std::size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 46 > cd.size() || u32(&cd[pos]) != 0x02014b50) return fail("damaged central directory");
    const unsigned char* c = &cd[pos];
    Entry en;
    en.host = c[5];
    en.flags = u16(c + 8);
    en.method = u16(c + 10);
    en.crc = u32(c + 16);
    en.csize = u32(c + 20);
    en.usize = u32(c + 24);
    const std::size_t nlen = u16(c + 28), xlen = u16(c + 30), clen = u16(c + 32);
    en.attrs = u32(c + 38);
    en.local_offset = u32(c + 42);
    if (pos + 46 + nlen + xlen + clen > cd.size()) return fail("damaged central directory");
    en.name.assign(reinterpret_cast<const char*>(c + 46), nlen);
    pos += 46 + nlen + xlen + clen;
    out.push_back(std::move(en));
  }
  return out;
}

// Where an entry's data starts, after its local header.
Result<uint64_t> data_offset(int fd, const Entry& en) {
  unsigned char lh[30];
  if (auto r = read_at(fd, en.local_offset, lh, sizeof lh); !r) return fail(r.error());
  if (u32(lh) != 0x04034b50) return fail("bad local header for " + en.name);
  if (en.flags & 1) return fail("encrypted entry: " + en.name);
  if (en.method != 0 && en.method != 8)
    return fail("unsupported compression method " + std::to_string(en.method) + ": " + en.name);
  return en.local_offset + 30 + u16(lh + 26) + u16(lh + 28);
}

Status write_all(int out, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(out, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return fail(fsops::os_text(w < 0 ? errno : EIO));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// Copies an entry's data into out, checking its length and CRC-32.
Status copy_data(int fd, const Entry& en, uint64_t off, int out) {
  std::vector<unsigned char> in(65536), buf(65536);
  uLong crc = crc32(0, nullptr, 0);
  uint64_t written = 0;
  uint64_t left = en.csize;
  z_stream zs{};
  const bool deflated = en.method == 8;
  if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK) return fail("cannot start the decompressor");
  Status status;
  bool ended = !deflated;
  while (status && left > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, in.size()));
    if (auto r = read_at(fd, off, in.data(), n); !r) {
      status = fail(r.error());
      break;
    }
    off += n;
    left -= n;
    if (!deflated) {
      crc = crc32(crc, in.data(), static_cast<uInt>(n));
      written += n;
      status = write_all(out, in.data(), n);
      continue;
    }
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(n);
    while (status && zs.avail_in > 0 && !ended) {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      int z = inflate(&zs, Z_NO_FLUSH);
      if (z != Z_OK && z != Z_STREAM_END) {
        status = fail(std::string("invalid compressed data: ") + (zs.msg ? zs.msg : "inflate error"));
        break;
      }
      std::size_t produced = buf.size() - zs.avail_out;
      crc = crc32(crc, buf.data(), static_cast<uInt>(produced));
      written += produced;
      status = write_all(out, buf.data(), produced);
      if (z == Z_STREAM_END) ended = true;
    }
  }
  if (deflated) inflateEnd(&zs);
  if (!status) return status;
  if (!ended) return fail("compressed data ends early: " + en.name);
  if (written != en.usize || crc != en.crc) return fail("CRC-32 mismatch: " + en.name);
  return {};
}

std::string unpack_failed(const std::string& e) { return folders::fill(texts::kInstallUnpackFailed, {e}); }

}  // namespace

Status unpack_zip(int fd, const fs::path& dest) {
  auto entries = central_directory(fd);
  if (!entries) return fail(folders::fill(texts::kInstallBadArchive, {entries.error()}));
  for (const Entry& en : *entries) {
    auto off = data_offset(fd, en);
    if (!off) return fail(unpack_failed(off.error()));
    if (!entry_name_allowed(en.name)) continue;
    const fs::path target = dest / en.name;
    std::error_code ec;
    if (en.name.ends_with("/") || en.name.ends_with("\\")) {
      fs::create_directories(target, ec);
      if (ec) return fail(unpack_failed(fsops::os_text(ec)));
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(unpack_failed(fsops::os_text(ec)));
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) return fail(folders::fill(texts::kInstallUnpackWriteFailed, {fsops::os_text(errno)}));
    Status copied = copy_data(fd, en, *off, out);
    if (copied) {
      // Only permission bits: set-user-id, set-group-id and sticky bits from
      // an archive are never applied.
      if (auto mode = entry_mode(en.host, en.attrs)) ::fchmod(out, *mode & 0777);
    }
    ::close(out);
    if (!copied) return fail(unpack_failed(copied.error()));
  }
  return {};
}

}  // namespace updater
