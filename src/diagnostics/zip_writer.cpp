/*
 * Streams a list of files through libarchive into one deflated zip. write_zip sets up the archive,
 * passes an open descriptor per file to add_entry, then closes the archive and measures the
 * result. Since Zip64 is off, the format's 32-bit sizes and 16-bit counts are checked along the
 * way. The first failure ends the work and comes back as text; the archive and the output
 * descriptor are released on every return path.
 */
#include "diagnostics/zip_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <archive.h>
#include <archive_entry.h>

#include "folders/folders.hpp"
#include "util/files.hpp"
#include "util/texts.hpp"

namespace diagnostics {

namespace fs = std::filesystem;

namespace {

// The largest value a 32-bit zip size or offset field can hold, 4,294,967,295.
constexpr uint64_t kZipLimit = 0xFFFFFFFFull;
constexpr std::size_t kPiece = 8192;

struct WriterFree {
  // Freeing also closes an archive still open, so early returns need no clean-up of their own.
  void operator()(archive* a) const { archive_write_free(a); }
};
using Writer = std::unique_ptr<archive, WriterFree>;

struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

std::string writer_error(archive* a) {
  const char* e = archive_error_string(a);
  if (e && *e) return e;
  // libarchive may fail without a text; its error number is used then, or EIO when that is 0 too.
  return util::os_text(archive_errno(a) ? archive_errno(a) : EIO);
}

// Bytes handed to the file so far.
uint64_t written(archive* a) { return static_cast<uint64_t>(archive_filter_bytes(a, -1)); }

// One entry: a regular file with permission bits 0644 and no time stamp (so
// the zip's default 1980-01-01 00:00), its data read in 8 KiB pieces. Errors
// are the export's messages.
Status add_entry(archive* a, const std::string& name, int in) {
  auto entry_failed = [](const std::string& e) { return folders::fill(texts::kDiagZipEntryFailed, {e}); };
  auto copy_failed = [](const std::string& e) { return folders::fill(texts::kDiagZipCopyFailed, {e}); };
  // The bytes written so far are where this entry will start. The name length is a 16-bit field
  // counted in bytes, package prefix included: 65,535 passes, 65,536 does not.
  if (written(a) > kZipLimit || name.size() > 0xFFFF) return fail(entry_failed("archive too large for zip"));
  struct stat st {};
  if (::fstat(in, &st) != 0) return fail(copy_failed(util::os_text(errno)));
  if (static_cast<uint64_t>(st.st_size) > kZipLimit) return fail(copy_failed("file too large for zip"));

  std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
  archive_entry_set_pathname_utf8(e.get(), name.c_str());
  archive_entry_set_filetype(e.get(), AE_IFREG);
  archive_entry_set_perm(e.get(), 0644);
  // The size is declared before the data is read. libarchive takes no more than this, so a file
  // that grows meanwhile fails the write check below.
  archive_entry_set_size(e.get(), st.st_size);
  // Warnings are failures too, since only ARCHIVE_OK passes.
  if (archive_write_header(a, e.get()) != ARCHIVE_OK) return fail(entry_failed(writer_error(a)));

  char buf[kPiece];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(copy_failed(util::os_text(errno)));
    if (n == 0) break;
    if (archive_write_data(a, buf, static_cast<std::size_t>(n)) != n) return fail(copy_failed(writer_error(a)));
  }
  if (archive_write_finish_entry(a) != ARCHIVE_OK) return fail(copy_failed(writer_error(a)));
  return {};
}

}  // namespace

Result<uint64_t> write_zip(const std::string& package_name, const fs::path& package_dir, const fs::path& zip_path,
                           const std::vector<std::string>& rel_paths) {
  int fd = ::open(zip_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(folders::fill(texts::kDiagZipCreateFailed, {util::os_text(errno)}));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto create_failed = [](const std::string& e) { return folders::fill(texts::kDiagZipCreateFailed, {e}); };
  auto finish_failed = [](const std::string& e) { return folders::fill(texts::kDiagZipFinishFailed, {e}); };

  // Declared after the descriptor's closer, so the archive is finished before
  // the descriptor closes.
  Writer a(archive_write_new());
  // Zip64 is never written: sizes past 4 GiB are refused instead.
  if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_set_options(a.get(), "zip:compression=deflate,zip:compression-level=6,zip:hdrcharset=UTF-8,zip:!zip64") != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK || archive_write_open_fd(a.get(), fd) != ARCHIVE_OK)
    return fail(create_failed(writer_error(a.get())));

  for (const auto& rel : rel_paths) {
    int in = ::open((package_dir / rel).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(util::os_text(errno));
    // The prefix makes the zip unpack into a single folder named after the package.
    Status added = add_entry(a.get(), package_name + "/" + rel, in);
    ::close(in);
    if (!added) return fail(added.error());
  }
  // Tested before closing, because closing writes the central directory, whose entry count has 16
  // bits.
  if (written(a.get()) > kZipLimit || rel_paths.size() > 0xFFFF)
    return fail(finish_failed("archive too large for zip"));
  // Closed explicitly because the deleter would discard an error from writing the directory.
  if (archive_write_close(a.get()) != ARCHIVE_OK) return fail(finish_failed(writer_error(a.get())));
  struct stat st {};
  // libarchive leaves the descriptor open, so the finished file can be measured through it. If
  // that fails, the zip still counts as written and its size is given as 0.
  if (::fstat(fd, &st) != 0) return uint64_t{0};
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace diagnostics
