#include "commands/libraries.hpp"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "db/db.hpp"
#include "db/locations.hpp"
#include "fsops/own_folders.hpp"
#include "folders/folders.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace commands {

namespace fs = std::filesystem;

namespace {

// The root of the disk, and folders on the kernel's virtual file systems
// (processes, devices, kernel objects), are no asset libraries: a scan would
// walk the whole machine or read files that never end.
bool on_virtual_file_system(const fs::path& canonical, const struct stat& st) {
  auto inside = [&](const char* top) {
    auto rel = canonical.lexically_relative(top);
    return !rel.empty() && *rel.begin() != "..";
  };
  if (inside("/proc") || inside("/sys")) return true;
  // The device nodes' own file system; /dev/shm and the like are separate
  // mounts of real files.
  struct stat dev {};
  if (inside("/dev") && ::stat("/dev", &dev) == 0 && dev.st_dev == st.st_dev) return true;
  struct statfs sfs {};
  if (::statfs(canonical.c_str(), &sfs) != 0) return false;
  switch (static_cast<unsigned long>(sfs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

Status refuse_system_folder(const fs::path& canonical, const struct stat& st) {
  if (canonical == canonical.root_path()) return fail(texts::kLibraryIsRoot);
  if (on_virtual_file_system(canonical, st))
    return fail(folders::fill(texts::kLibraryIsSystemFolder, {util::lossy_utf8(canonical.native())}));
  return {};
}

}  // namespace

Result<std::vector<models::Library>> list_libraries_inner(db::Conn& c) {
  const std::string active = db::get_meta(c, "active_library_id").value_or("");
  auto st = c.prepare(
      "SELECT l.id, l.path, l.name, l.added_at, l.last_scanned_at, "
      "COALESCE((SELECT c.present FROM library_present_count c WHERE c.library_id = l.id), 0) "
      "FROM library l ORDER BY l.added_at ASC");
  if (!st) return fail(st.error());
  std::vector<models::Library> out;
  for (;;) {
    // A failing step is the statement's failure: the list would be
    // incomplete, so it is reported instead of being passed off as whole.
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = st->get_int(0);
    auto path = st->get_text(1);
    auto name = st->get_text(2);
    auto added = st->get_int(3);
    auto scanned = st->get_opt_int(4);
    auto count = st->get_int(5);
    if (!id || !path || !name || !added || !scanned || !count) continue;
    models::Library lib;
    lib.id = *id;
    lib.path = util::lossy_utf8(db::decode_lib_path(*path).native());
    lib.name = std::move(*name);
    lib.added_at = *added;
    lib.last_scanned_at = *scanned;
    lib.active = std::to_string(*id) == active;
    lib.asset_count = *count;
    out.push_back(std::move(lib));
  }
  return out;
}

namespace {

// The application's own data may not become a library: its scan would index
// the live database, and trashing those assets would move it. A folder that
// holds the data directory (a home folder, a portable root) is accepted:
// everything that works on a library leaves the data directory out.
Status refuse_app_data(const fs::path& canonical) {
  if (fsops::in_data_dir(canonical, fsops::own_folders())) return fail(texts::kLibraryInAppData);
  return {};
}

}  // namespace

Result<models::Library> add_library_inner(db::Conn& c, std::string_view path) {
  // 1-2. Canonical path (realpath: absolute, links, "." and ".." resolved),
  // which must be a directory.
  // A NUL would cut the path short and name another folder.
  if (path.find('\0') != std::string_view::npos) return fail(texts::kCannotAccessFolder + std::string(std::strerror(EINVAL)));
  char* resolved = ::realpath(std::string(path).c_str(), nullptr);
  if (!resolved) return fail(texts::kCannotAccessFolder + std::string(std::strerror(errno)));
  const fs::path canonical(resolved);
  std::free(resolved);
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) return fail(texts::kCannotAccessFolder + std::string(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return fail(texts::kNotAFolder);
  if (auto refused = refuse_system_folder(canonical, st); !refused) return fail(refused.error());
  if (auto ok = refuse_app_data(canonical); !ok) return fail(ok.error());

  // 3-5. Name, path text and stored form.
  std::string name = util::lossy_utf8(canonical.filename().native());
  if (name.empty()) name = texts::kDefaultLibraryName;
  const std::string path_text = util::lossy_utf8(canonical.native());
  const std::string stored = db::encode_lib_path(canonical, db::portable_root());

  // 6-7. The row (an existing one is kept as it is) and its id.
  {
    auto ins = c.prepare("INSERT OR IGNORE INTO library(path, name, added_at) VALUES(?1, ?2, ?3)");
    if (!ins) return fail(ins.error());
    ins->bind(1, stored).bind(2, name).bind(3, db::now_ms());
    if (auto r = ins->run(); !r) return fail(r.error());
  }
  int64_t id = 0;
  {
    auto sel = c.prepare("SELECT id FROM library WHERE path = ?1");
    if (!sel) return fail(sel.error());
    sel->bind(1, stored);
    auto row = sel->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(texts::kNoRows);
    auto v = sel->get_int(0);
    if (!v) return fail(v.error());
    id = *v;
  }

  // 8-9. Active, and recorded.
  db::set_meta(c, "active_library_id", std::to_string(id));
  db::log_op(c, "library", std::to_string(id), "add", util::Json{{"path", path_text}, {"stored", stored}});

  // 10. The record as listed.
  auto all = list_libraries_inner(c);
  if (!all) return fail(all.error());
  for (auto& lib : *all)
    if (lib.id == id) return std::move(lib);
  return fail(texts::kLibraryNotFound);
}

Status set_active_library_inner(db::Conn& c, int64_t library_id) {
  auto st = c.prepare("SELECT COUNT(*) FROM library WHERE id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, library_id);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(texts::kNoRows);
  auto n = st->get_int(0);
  if (!n) return fail(n.error());
  if (*n == 0) return fail(texts::kLibraryNotFound);
  db::set_meta(c, "active_library_id", std::to_string(library_id));
  return {};
}

}  // namespace commands
