/*
 * Reads a zip archive entry by entry and writes folders and regular files below a destination
 * folder. The main loop passes an entry's name through the name check before joining it to the
 * destination, opens the output file itself, and lets the copy helper move the data through a
 * full-write helper. The helpers return a bare reason and the loop wraps it in the installation
 * message. The first failure ends the run and leaves in place what was already written.
 */
#include "updater/unzip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "folders/folders.hpp"
#include "util/files.hpp"
#include "util/texts.hpp"

namespace updater {

namespace fs = std::filesystem;

// Works on the text alone, counting how deep each part leads. "a/../b" goes 1, 0, 1 and passes;
// "a/../../b" goes 1, 0 and is refused at the second "..". Empty parts and "." leave the depth
// alone.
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

// write may take fewer bytes than offered, so the loop advances until nothing is left; an
// interrupted call is simply repeated.
Status write_all(int out, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(out, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A return of zero sets no errno, so EIO stands in for it.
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

// Copies the current entry's data into out; libarchive checks the length
// and the CRC-32 of the data. The text of a symbolic link comes apart from
// the data.
Status copy_data(archive* a, archive_entry* ae, const std::string& name, int out) {
  if (archive_entry_filetype(ae) == AE_IFLNK) {
    const char* link = archive_entry_symlink(ae);
    const std::string_view text = link ? link : "";
    return write_all(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  std::vector<unsigned char> buf(65536);
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n == 0) return {};
    // ARCHIVE_RETRY is itself negative, so it has to be tested before the general error case.
    if (n == ARCHIVE_RETRY) continue;
    if (n < 0) return fail(reader_error(a, "invalid compressed data") + ": " + name);
    if (auto r = write_all(out, buf.data(), static_cast<std::size_t>(n)); !r) return r;
  }
}

std::string bad_archive(const std::string& e) { return folders::fill(texts::kInstallBadArchive, {e}); }
std::string unpack_failed(const std::string& e) { return folders::fill(texts::kInstallUnpackFailed, {e}); }

}  // namespace

Status unpack_zip(int fd, const fs::path& dest) {
  // The descriptor that was hashed, read from its start: the bytes that were
  // checked are the bytes unpacked.
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail(bad_archive(util::os_text(errno)));
  Reader a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_fd(a.get(), fd, 1 << 16) != ARCHIVE_OK)
    return fail(bad_archive(reader_error(a.get(), "not a zip archive")));

  for (;;) {
    archive_entry* ae = nullptr;
    const int rc = archive_read_next_header(a.get(), &ae);
    if (rc == ARCHIVE_EOF) return {};
    if (rc == ARCHIVE_RETRY) continue;
    // A warning still delivers a usable header, so only worse results stop the run.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return fail(unpack_failed(reader_error(a.get(), "unreadable entry")));
    const char* raw = archive_entry_pathname(ae);
    const std::string name = raw ? raw : "";
    // Skipping is not a failure: the next header call passes over this entry's unread data.
    if (!entry_name_allowed(name)) continue;
    if (archive_entry_is_encrypted(ae)) return fail(unpack_failed("encrypted entry: " + name));
    const fs::path target = dest / name;
    std::error_code ec;
    if (name.ends_with("/") || name.ends_with("\\") || archive_entry_filetype(ae) == AE_IFDIR) {
      fs::create_directories(target, ec);
      if (ec) return fail(unpack_failed(util::os_text(ec)));
      continue;
    }
    // An archive need not list a folder before the files in it.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(unpack_failed(util::os_text(ec)));
    // O_TRUNC lets a later entry of the same name replace an earlier one's content; O_NOFOLLOW
    // makes the open fail when the last part is a symbolic link. The mode is provisional until the
    // fchmod below.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) return fail(folders::fill(texts::kInstallUnpackWriteFailed, {util::os_text(errno)}));
    Status copied = copy_data(a.get(), ae, name, out);
    // Only permission bits: set-user-id, set-group-id and sticky bits from
    // an archive are never applied.
    if (copied) ::fchmod(out, archive_entry_perm(ae) & 0777);
    ::close(out);
    // Tested only after the close, so the descriptor is released on both outcomes.
    if (!copied) return fail(unpack_failed(copied.error()));
  }
}

}  // namespace updater
