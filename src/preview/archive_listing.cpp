#include "preview/archive_listing.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "util/fd.hpp"
#include "util/utf8.hpp"

namespace preview {
namespace {

struct Listing {
  util::Json entries = util::Json::array();
  uint64_t total = 0;
  bool truncated = false;

  void add(std::string name, uint64_t size, bool is_dir) {
    ++total;
    if (entries.size() >= kArchiveListLimit) {
      truncated = true;
      return;
    }
    entries.push_back({{"is_dir", is_dir}, {"name", util::lossy_utf8(name)}, {"size", size}});
  }

  util::Json result() const {
    return {{"entries", entries}, {"limit", kArchiveListLimit}, {"total", total}, {"truncated", truncated}};
  }
};

// Archive names are read as UTF-8 whatever the process locale is: without
// it (the "C" locale of a service or a test run) libarchive cannot convert
// pax, 7z and flagged zip names and hands out none. The locale is set for
// this thread only, for the time of one listing.
class Utf8Names {
 public:
  Utf8Names() : loc_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (loc_) old_ = ::uselocale(loc_);
  }
  ~Utf8Names() {
    if (!loc_) return;
    ::uselocale(old_);
    ::freelocale(loc_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t loc_;
  locale_t old_ = LC_GLOBAL_LOCALE;
};

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ArchiveFree>;

std::string entry_name(archive_entry* e) {
  if (const char* u = archive_entry_pathname_utf8(e)) return u;
  if (const char* p = archive_entry_pathname(e)) return p;
  return "";
}

// Reads from the file's start on the descriptor, which stays open.
bool open_reader(archive* a, int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return false;
  return archive_read_open_fd(a, fd, 1 << 16) == ARCHIVE_OK;
}

std::optional<util::Json> list_zip(int file) {
  Reader a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  // A name without the UTF-8 flag is code page 437, as the zip format has it;
  // flagged names stay UTF-8.
  archive_read_set_format_option(a.get(), "zip", "hdrcharset", "CP437");
  if (!open_reader(a.get(), file)) return std::nullopt;
  Listing out;
  archive_entry* e = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc == ARCHIVE_FATAL) {
      // A directory that cannot be read at all is no archive; later damage
      // ends the listing with what was read.
      if (out.total == 0) return std::nullopt;
      break;
    }
    if (rc == ARCHIVE_FAILED || rc == ARCHIVE_RETRY) continue;
    if (archive_entry_is_encrypted(e)) continue;  // needs a password: neither listed nor counted
    std::string name = entry_name(e);
    bool dir = !name.empty() && (name.back() == '/' || name.back() == '\\');
    out.add(name, static_cast<uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e))), dir);
  }
  return out.result();
}

std::optional<util::Json> list_tar(int file, bool gzip) {
  Reader a(archive_read_new());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_gnutar(a.get());
  if (gzip) archive_read_support_filter_gzip(a.get());
  Listing out;
  if (!open_reader(a.get(), file)) return out.result();
  archive_entry* e = nullptr;
  // A warning (a name it could not convert, an unknown pax key) is no read
  // error: only a failure ends the walk.
  for (int rc; (rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN;) {
    la_int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    out.add(entry_name(e), static_cast<uint64_t>(std::max<la_int64_t>(0, size)),
            archive_entry_filetype(e) == AE_IFDIR);
  }
  return out.result();
}

std::optional<util::Json> list_gzip(int fd, std::string_view file_name) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::nullopt;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::vector<unsigned char> in(1 << 16), out(1 << 16);
  uint64_t count = 0;
  bool ok = false;
  for (bool done = false; !done;) {
    ssize_t got = ::read(fd, in.data(), in.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // read error, or the stream ended before its trailer
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(got);
    while (z.avail_in > 0) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&z, Z_NO_FLUSH);
      count += out.size() - z.avail_out;
      if (rc == Z_STREAM_END) {
        ok = true;
        done = true;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        done = true;
        break;
      }
      if (rc == Z_BUF_ERROR && z.avail_in > 0 && z.avail_out > 0) {
        done = true;
        break;
      }
    }
  }
  inflateEnd(&z);
  if (!ok) return std::nullopt;
  Listing l;
  l.add(std::filesystem::path(file_name).stem().string(), count, false);
  return l.result();
}

// rar and 7z: any read error makes the listing fail as a whole.
std::optional<util::Json> list_other(int file) {
  Reader a(archive_read_new());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  archive_read_support_format_7zip(a.get());
  if (!open_reader(a.get(), file)) return std::nullopt;
  Listing out;
  archive_entry* e = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return std::nullopt;
    la_int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    // A link is listed with its target, as a verbose listing shows it.
    std::string name = entry_name(e);
    if (archive_entry_filetype(e) == AE_IFLNK) {
      const char* target = archive_entry_symlink_utf8(e);
      if (!target) target = archive_entry_symlink(e);
      if (target) name += std::string(" -> ") + target;
    }
    out.add(std::move(name), static_cast<uint64_t>(std::max<la_int64_t>(0, size)),
            archive_entry_filetype(e) == AE_IFDIR);
  }
  return out.result();
}

}  // namespace

std::optional<util::Json> archive_listing(int fd, std::string_view file_name, const std::string& ext) {
  Utf8Names utf8;
  if (ext == "zip") return list_zip(fd);
  if (ext == "tar") return list_tar(fd, false);
  if (ext == "tgz") return list_tar(fd, true);
  if (ext == "gz") return list_gzip(fd, file_name);
  if (ext == "rar" || ext == "7z") return list_other(fd);
  return std::nullopt;
}

std::optional<util::Json> archive_listing(const std::filesystem::path& file, const std::string& ext) {
  util::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  return archive_listing(fd.get(), file.filename().string(), ext);
}

}  // namespace preview
