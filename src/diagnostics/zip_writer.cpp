#include "diagnostics/zip_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <zlib.h>

#include "folders/folders.hpp"
#include "fsops/tree.hpp"
#include "util/texts.hpp"

namespace diagnostics {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kVersionNeeded = 20;            // deflate
constexpr uint16_t kVersionMadeBy = (3 << 8) | 20;  // Unix
constexpr uint16_t kUtf8Names = 1 << 11;
constexpr uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr uint32_t kUnixRegular0644 = 0100644u << 16;
constexpr std::size_t kPiece = 8192;

void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct Written {
  std::string name;
  uint32_t crc = 0;
  uint32_t csize = 0;
  uint32_t usize = 0;
  uint32_t offset = 0;
};

class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  Status write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return fail(fsops::os_text(w < 0 ? errno : EIO));
      p += w;
      n -= static_cast<std::size_t>(w);
      pos_ += static_cast<uint64_t>(w);
    }
    return {};
  }
  Status patch(uint64_t at, std::string_view bytes) {
    if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(bytes.size()))
      return fail(fsops::os_text(errno ? errno : EIO));
    return {};
  }
  uint64_t pos() const { return pos_; }

 private:
  int fd_;
  uint64_t pos_ = 0;
};

std::string local_header(const Written& w) {
  std::string h;
  put32(h, 0x04034b50);
  put16(h, kVersionNeeded);
  put16(h, kUtf8Names);
  put16(h, 8);  // deflate
  put16(h, 0);  // time 00:00
  put16(h, kDosDate1980);
  put32(h, w.crc);
  put32(h, w.csize);
  put32(h, w.usize);
  put16(h, static_cast<uint16_t>(w.name.size()));
  put16(h, 0);
  h += w.name;
  return h;
}

std::string central_header(const Written& w) {
  std::string h;
  put32(h, 0x02014b50);
  put16(h, kVersionMadeBy);
  put16(h, kVersionNeeded);
  put16(h, kUtf8Names);
  put16(h, 8);
  put16(h, 0);
  put16(h, kDosDate1980);
  put32(h, w.crc);
  put32(h, w.csize);
  put32(h, w.usize);
  put16(h, static_cast<uint16_t>(w.name.size()));
  put16(h, 0);  // extra
  put16(h, 0);  // comment
  put16(h, 0);  // disk
  put16(h, 0);  // internal attributes
  put32(h, kUnixRegular0644);
  put32(h, w.offset);
  h += w.name;
  return h;
}

constexpr uint64_t kZipLimit = 0xFFFFFFFFull;

// One entry: header, deflated data in 8 KiB pieces, then the header patched
// with the sizes and CRC-32. Errors are the export's messages.
Status add_entry(Out& out, int in, Written& w) {
  auto entry_failed = [](const std::string& e) { return folders::fill(texts::kDiagZipEntryFailed, {e}); };
  auto copy_failed = [](const std::string& e) { return folders::fill(texts::kDiagZipCopyFailed, {e}); };
  if (out.pos() > kZipLimit || w.name.size() > 0xFFFF) return fail(entry_failed("archive too large for zip"));
  w.offset = static_cast<uint32_t>(out.pos());
  if (auto r = out.write(local_header(w)); !r) return fail(entry_failed(r.error()));

  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return fail(entry_failed("cannot start the compressor"));
  struct End {
    z_stream* zs;
    ~End() { deflateEnd(zs); }
  } end{&zs};
  char inbuf[kPiece];
  char outbuf[kPiece * 2];
  uLong crc = crc32(0, nullptr, 0);
  uint64_t usize = 0, csize = 0;
  bool done = false;
  while (!done) {
    ssize_t n = ::read(in, inbuf, sizeof inbuf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(copy_failed(fsops::os_text(errno)));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(inbuf), static_cast<uInt>(n));
    usize += static_cast<uint64_t>(n);
    zs.next_in = reinterpret_cast<Bytef*>(inbuf);
    zs.avail_in = static_cast<uInt>(n);
    const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(outbuf);
      zs.avail_out = sizeof outbuf;
      int z = deflate(&zs, flush);
      if (z == Z_STREAM_ERROR) return fail(copy_failed("compression failed"));
      std::size_t produced = sizeof outbuf - zs.avail_out;
      csize += produced;
      if (auto r = out.write(std::string_view(outbuf, produced)); !r) return fail(copy_failed(r.error()));
      if (z == Z_STREAM_END) done = true;
    } while (zs.avail_out == 0 || (flush == Z_FINISH && !done));
  }
  if (usize > kZipLimit || csize > kZipLimit) return fail(copy_failed("file too large for zip"));
  w.crc = static_cast<uint32_t>(crc);
  w.usize = static_cast<uint32_t>(usize);
  w.csize = static_cast<uint32_t>(csize);
  if (auto r = out.patch(w.offset, local_header(w)); !r) return fail(copy_failed(r.error()));
  return {};
}

}  // namespace

Result<uint64_t> write_zip(const std::string& package_name, const fs::path& package_dir, const fs::path& zip_path,
                           const std::vector<std::string>& rel_paths) {
  int fd = ::open(zip_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(folders::fill(texts::kDiagZipCreateFailed, {fsops::os_text(errno)}));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Out out(fd);
  std::vector<Written> entries;
  for (const auto& rel : rel_paths) {
    Written w;
    w.name = package_name + "/" + rel;
    int in = ::open((package_dir / rel).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(fsops::os_text(errno));
    Status added = add_entry(out, in, w);
    ::close(in);
    if (!added) return fail(added.error());
    entries.push_back(std::move(w));
  }
  auto finish_failed = [](const std::string& e) { return folders::fill(texts::kDiagZipFinishFailed, {e}); };
  const uint64_t cd_start = out.pos();
  std::string cd;
  for (const auto& w : entries) cd += central_header(w);
  if (cd_start > kZipLimit || entries.size() > 0xFFFF) return fail(finish_failed("archive too large for zip"));
  std::string eocd;
  put32(eocd, 0x06054b50);
  put16(eocd, 0);
  put16(eocd, 0);
  put16(eocd, static_cast<uint16_t>(entries.size()));
  put16(eocd, static_cast<uint16_t>(entries.size()));
  put32(eocd, static_cast<uint32_t>(cd.size()));
  put32(eocd, static_cast<uint32_t>(cd_start));
  put16(eocd, 0);
  if (auto r = out.write(cd + eocd); !r) return fail(finish_failed(r.error()));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return uint64_t{0};
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace diagnostics
