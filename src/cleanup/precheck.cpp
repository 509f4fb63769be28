/*
 * Collects the evidence on whether a batch can go to the trash: the files are opened and hashed,
 * the trash root is probed by a real write, and the space needed is compared with the space free.
 * A failed check is recorded instead of ending the run, so the report holds all four entries. The
 * trash probe must come before the volume and space steps, because it creates the directory they
 * then stat.
 */
#include "cleanup/precheck.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cleanup/manifest.hpp"
#include "db/locations.hpp"
#include "folders/folders.hpp"
#include "util/files.hpp"
#include "util/open_beneath.hpp"
#include "util/sha256.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace cleanup {

namespace fs = std::filesystem;

std::optional<std::string> sha256_file(const fs::path& path) { return util::sha256_file(path); }

std::optional<std::string> simulate() {
  auto v = db::product_env("CORVANE_CLEANUP_SIMULATE");
  if (!v || util::is_blank(*v)) return std::nullopt;
  return v;
}

util::Json precheck_json(const Precheck& p, bool with_root) {
  util::Json checks = util::Json::array();
  for (const auto& c : p.checks)
    checks.push_back({{"detail", c.detail}, {"id", c.id}, {"label", c.label}, {"ok", c.ok}});
  util::Json out = {{"checks", std::move(checks)},
                    {"free_bytes", p.free_bytes},
                    {"needed_bytes", p.needed_bytes},
                    {"ok", p.ok},
                    {"same_volume", p.same_volume}};
  if (with_root) out["trash_root"] = p.trash_root;
  return out;
}

namespace {

// Creates the root, then writes and removes a small probe file in it.
Check trash_writable(const fs::path& root) {
  Check c{"trash_writable", texts::kCheckTrashWritable, false, ""};
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) {
    c.detail = util::os_text(ec);
    return c;
  }
  auto uuid = util::uuid_v4();
  if (!uuid) {
    c.detail = uuid.error();
    return c;
  }
  // The fresh UUID keeps parallel probes apart, and O_EXCL refuses an existing entry, so no file
  // already in the root is overwritten.
  const fs::path probe = root / (".write-probe-" + *uuid);
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    c.detail = util::os_text(errno);
    return c;
  }
  ssize_t n = ::write(fd, "ok", 2);
  // errno is saved at once, since close may overwrite it.
  int write_err = n < 0 ? errno : 0;
  int close_rc = ::close(fd);
  int close_err = close_rc != 0 ? errno : 0;
  if (n != 2 || close_rc != 0) {
    // A short write sets no errno: with n == 1 and a clean close both saved codes are 0, and EIO
    // is reported.
    c.detail = util::os_text(write_err ? write_err : close_err ? close_err : EIO);
    ::unlink(probe.c_str());
    return c;
  }
  // A root where files can be created but not removed fails the check too.
  if (::unlink(probe.c_str()) != 0) {
    c.detail = util::os_text(errno);
    return c;
  }
  c.ok = true;
  c.detail = util::lossy_utf8(root.native());
  return c;
}

// Space available to an unprivileged writer on the file system holding dir.
uint64_t free_space(const fs::path& dir) {
  struct statvfs vs {};
  // Unknown space counts as none, so across volumes a batch that needs any bytes is refused.
  if (::statvfs(dir.c_str(), &vs) != 0) return 0;
  // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000. Widening both
  // factors first keeps the product in 64 bits.
  return static_cast<uint64_t>(vs.f_bavail) * static_cast<uint64_t>(vs.f_frsize);
}

}  // namespace

Precheck run_precheck(const std::string& library_root, const std::vector<PlanItem>& items) {
  const fs::path root(library_root);
  const fs::path trash = safe_trash_root();
  Precheck p;
  p.trash_root = util::lossy_utf8(trash.native());

  std::vector<std::string> missing, changed;
  // Each file is opened below the library root once and hashed from that
  // descriptor: a link out of the library counts as missing, never as read.
  for (const auto& it : items) {
    auto fd = util::open_beneath(root, it.rel_path);
    if (!fd) missing.push_back(it.rel_path);
    // A file that cannot be opened has no digest, so it is listed as missing and as changed, and
    // both checks fail.
    auto digest = fd ? util::sha256_fd(fd->get()) : std::nullopt;
    if (!digest || *digest != it.group_hash) changed.push_back(it.rel_path);
  }
  const std::string count = std::to_string(items.size());
  p.checks.push_back({"files_exist", texts::kCheckFilesExist, missing.empty(),
                      missing.empty() ? count + texts::kFilesReadable
                                      : texts::kFilesMissing + util::join(missing, ", ")});
  p.checks.push_back({"hashes_match", texts::kCheckHashesMatch, changed.empty(),
                      changed.empty() ? count + texts::kFilesUnchanged
                                      : texts::kFilesChanged + util::join(changed, ", ")});
  p.checks.push_back(trash_writable(trash));

  // A negative size adds nothing; cast directly, -1 would become 2^64 - 1.
  for (const auto& it : items) p.needed_bytes += it.size > 0 ? static_cast<uint64_t>(it.size) : 0;
  const fs::path first = items.empty() ? root : root / items.front().rel_path;
  struct stat a {}, b {};
  // The first item, or the library root when there are no items, is compared with the trash. If
  // either stat fails the result is false, and free space then decides.
  p.same_volume = ::stat(first.c_str(), &a) == 0 && ::stat(trash.c_str(), &b) == 0 && a.st_dev == b.st_dev;
  struct stat t {};
  // The parent is measured when the root could not be created; the inequality excludes a path that
  // is its own parent, such as "/".
  if (::stat(trash.c_str(), &t) == 0) p.free_bytes = free_space(trash);
  else if (trash.has_parent_path() && trash.parent_path() != trash) p.free_bytes = free_space(trash.parent_path());

  // On one volume this passes whatever free_bytes is; across volumes an exact fit still passes.
  Check space{"disk_space", texts::kCheckDiskSpace, p.same_volume || p.free_bytes >= p.needed_bytes, ""};
  space.detail = folders::fill(p.same_volume ? texts::kSameVolumeSpace : texts::kCrossVolumeSpace,
                               {human(p.free_bytes), human(p.needed_bytes)});
  // An unset switch is an empty optional and compares unequal. The override changes only this
  // check, so free_bytes and needed_bytes keep their measured values.
  if (simulate() == "space_low") {
    space.ok = false;
    space.detail = texts::kSimulatedSpaceLow;
  }
  p.checks.push_back(std::move(space));

  p.ok = true;
  for (const auto& c : p.checks) p.ok = p.ok && c.ok;
  return p;
}

}  // namespace cleanup
