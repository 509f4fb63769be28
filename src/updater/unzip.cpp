#include "updater/unzip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include "folders/folders.hpp"
#include "util/files.hpp"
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
    if (r < 0) return fail(util::os_text(errno));
    if (r == 0) return fail("unexpected end of archive");
    got += static_cast<std::size_t>(r);
  }
  return {};
}

Result<std::vector<Entry>> central_directory(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(util::os_text(errno));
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

// The checks made on every entry before anything is unpacked: its local
// header is where the directory says, it is not encrypted, and its data is
// stored or deflated.
Status check_entry(int fd, const Entry& en) {
  unsigned char lh[30];
  if (auto r = read_at(fd, en.local_offset, lh, sizeof lh); !r) return fail(r.error());
  if (u32(lh) != 0x04034b50) return fail("bad local header for " + en.name);
  if (en.flags & 1) return fail("encrypted entry: " + en.name);
  if (en.method != 0 && en.method != 8)
    return fail("unsupported compression method " + std::to_string(en.method) + ": " + en.name);
  return {};
}

Status write_all(int out, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(out, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return fail(util::os_text(w < 0 ? errno : EIO));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

std::string reader_error(archive* a, const char* otherwise) {
  const char* e = archive_error_string(a);
  return e && *e ? e : otherwise;
}

// Copies the current entry's data into out. libarchive checks the length and
// the CRC-32; the text of a symbolic link is checked here, as libarchive hands
// it over apart from the data.
Status copy_data(archive* a, archive_entry* ae, const Entry& en, int out) {
  if (archive_entry_filetype(ae) == AE_IFLNK) {
    const char* link = archive_entry_symlink(ae);
    const std::string_view text = link ? link : "";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    if (text.size() != en.usize || crc32(crc32(0, nullptr, 0), p, static_cast<uInt>(text.size())) != en.crc)
      return fail("CRC-32 mismatch: " + en.name);
    return write_all(out, p, text.size());
  }
  std::vector<unsigned char> buf(65536);
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n == 0) return {};
    if (n < 0) return fail(reader_error(a, "invalid compressed data") + ": " + en.name);
    if (auto r = write_all(out, buf.data(), static_cast<std::size_t>(n)); !r) return r;
  }
}

std::string bad_archive(const std::string& e) { return folders::fill(texts::kInstallBadArchive, {e}); }
std::string unpack_failed(const std::string& e) { return folders::fill(texts::kInstallUnpackFailed, {e}); }

}  // namespace

Status unpack_zip(int fd, const fs::path& dest) {
  auto entries = central_directory(fd);
  if (!entries) return fail(bad_archive(entries.error()));
  for (const Entry& en : *entries)
    if (auto r = check_entry(fd, en); !r) return fail(unpack_failed(r.error()));
  // libarchive walks the entries in the order of their data, so the k-th
  // entry it gives is the k-th record here once sorted by local header.
  // Two records sharing one local header would unpack the same data twice:
  // such an archive is refused.
  std::stable_sort(entries->begin(), entries->end(),
                   [](const Entry& x, const Entry& y) { return x.local_offset < y.local_offset; });
  for (std::size_t i = 1; i < entries->size(); ++i)
    if ((*entries)[i].local_offset == (*entries)[i - 1].local_offset) return fail(bad_archive("damaged central directory"));

  // The same descriptor, read from its start: the bytes that were checked are
  // the bytes unpacked.
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail(bad_archive(util::os_text(errno)));
  Reader a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_fd(a.get(), fd, 1 << 16) != ARCHIVE_OK)
    return fail(bad_archive(reader_error(a.get(), "not a zip archive")));

  for (const Entry& en : *entries) {
    archive_entry* ae = nullptr;
    const int rc = archive_read_next_header(a.get(), &ae);
    if (rc == ARCHIVE_EOF) return fail(unpack_failed("damaged central directory"));
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return fail(unpack_failed(reader_error(a.get(), "unreadable entry")));
    if (!entry_name_allowed(en.name)) continue;
    const fs::path target = dest / en.name;
    std::error_code ec;
    if (en.name.ends_with("/") || en.name.ends_with("\\") || archive_entry_filetype(ae) == AE_IFDIR) {
      fs::create_directories(target, ec);
      if (ec) return fail(unpack_failed(util::os_text(ec)));
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(unpack_failed(util::os_text(ec)));
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) return fail(folders::fill(texts::kInstallUnpackWriteFailed, {util::os_text(errno)}));
    Status copied = copy_data(a.get(), ae, en, out);
    if (copied) {
      // Only permission bits: set-user-id, set-group-id and sticky bits from
      // an archive are never applied.
      if (auto mode = entry_mode(en.host, en.attrs)) ::fchmod(out, *mode & 0777);
    }
    ::close(out);
    if (!copied) return fail(unpack_failed(copied.error()));
  }
  archive_entry* extra = nullptr;
  if (archive_read_next_header(a.get(), &extra) != ARCHIVE_EOF) return fail(unpack_failed("damaged central directory"));
  return {};
}

}  // namespace updater
