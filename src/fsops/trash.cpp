// Moving asset files directly into the trash folder. When that folder is a
// desktop trash (".../Trash/files" beside ".../Trash/info"), each file also
// gets the info file that lets the desktop put it back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "db/db.hpp"
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"
#include "fsops/place_copy.hpp"
#include "fsops/tree.hpp"
#include "util/files.hpp"
#include "util/texts.hpp"

namespace fsops {
namespace {

// Goes by names alone and asks nothing of the disk. A trailing slash leaves an empty last name,
// hence the step up: /x/Trash/files/ and /x/.Trash-1000/files both count, /x/files does not.
bool is_desktop_trash(const fs::path& dir) {
  fs::path d = dir;
  if (d.filename().empty()) d = d.parent_path();
  if (d.filename() != "files") return false;
  std::string parent = d.parent_path().filename().native();
  return parent == "Trash" || parent.starts_with(".Trash");
}

// The desktop trash format wants local time without an offset. The text takes 19 characters for a
// four-digit year, so 32 bytes leave room for the terminator.
std::string local_time_text(time_t t) {
  struct tm tmv {};
  localtime_r(&t, &tmv);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tmv);
  return buf;
}

// Reserves an info name for the trash name; false when it is taken.
// Other failures leave the file without an info entry.
bool reserve_info(const fs::path& info, const fs::path& original, bool& written) {
  written = false;
  // O_EXCL makes creating the file the reservation itself, so two processes cannot both claim the
  // same info name.
  int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno != EEXIST;
  // Escaping keeps a line break or a percent sign in the original path from breaking the key=value
  // lines.
  std::string body = "[Trash Info]\nPath=" + escape_path(original) +
                     "\nDeletionDate=" + local_time_text(std::time(nullptr)) + "\n";
  bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ok = (::close(fd) == 0) && ok;
  // A cut-off info file is removed, but the result is still true: the trash name stays usable and
  // the file goes there without an entry.
  if (!ok) ::unlink(info.c_str());
  written = ok;
  return true;
}

}  // namespace

// Finds a free name by trying: when a.jpg is taken, the next round tries "a.jpg (2)", with the
// number after the extension. In a desktop trash the info file is claimed before the file moves,
// so that both carry the same name.
Result<fs::path> move_to_trash(const fs::path& file, const fs::path& trash) {
  std::string name = util::path_text(file.filename());
  if (name.empty()) name = "file";
  const bool desktop = is_desktop_trash(trash);
  fs::path info_dir = (trash.filename().empty() ? trash.parent_path() : trash).parent_path() / "info";
  if (desktop) {
    std::error_code ec;
    fs::create_directories(info_dir, ec);
  }
  std::error_code ec;
  fs::path original = fs::absolute(file, ec);
  if (ec) original = file;

  for (uint64_t n = 1;; ++n) {
    std::string cand = n == 1 ? name : name + " (" + std::to_string(n) + ")";
    fs::path dest = trash / cand;
    if (util::exists_entry(dest)) continue;
    fs::path info = info_dir / (cand + ".trashinfo");
    bool info_written = false;
    if (desktop && !reserve_info(info, original, info_written)) continue;
    // Takes back the info file of this round alone; otherwise a failed or repeated round would
    // leave an entry for a file that is not there.
    auto drop_info = [&] {
      if (info_written) ::unlink(info.c_str());
    };
    int e = util::rename_noreplace(file, dest);
    if (e == 0) return dest;
    // The name was taken between the check above and the rename, so the next number gets its turn.
    if (e == EEXIST) {
      drop_info();
      continue;
    }
    // Another file system (or a rename refused): copy, then remove the original.
    auto copied = place_copy(file, dest, {.include_hidden = true, .durable = true});
    if (!copied) {
      drop_info();
      if (copied.error().err == EEXIST) continue;
      return fail(folders::fill(texts::kTrashCopyFailed, {util::os_text(copied.error().err)}));
    }
    // The copy has been flushed under its final name by now, so the source is no longer the last
    // one.
    if (::unlink(file.c_str()) != 0)
      return fail(folders::fill(texts::kTrashRemoveSourceFailed, {util::os_text(errno)}));
    return dest;
  }
}

// Works id by id: a failure lands in skipped with its reason and the loop goes on. A trash folder
// that cannot be created fails the whole call before any file is touched.
Result<util::Json> trash_assets(db::Conn& c, const std::vector<std::string>& asset_ids) {
  const fs::path trash = db::trash_dir();
  std::error_code ec;
  fs::create_directories(trash, ec);
  if (ec) return fail(folders::fill(texts::kTrashDirFailed, {util::os_text(ec)}));

  util::Json items = util::Json::array(), skipped = util::Json::array();
  for (const auto& id : asset_ids) {
    auto skip = [&](std::string reason) { skipped.push_back({{"id", id}, {"reason", std::move(reason)}}); };
    // Stays empty for an unknown id, a row already marked missing or a failed query; all three are
    // skipped with the same reason.
    std::optional<std::pair<std::string, std::string>> row;
    if (auto st = c.prepare(
            "SELECT a.rel_path, l.path FROM asset a JOIN library l ON l.id = a.library_id "
            "WHERE a.id = ?1 AND a.missing = 0")) {
      st->bind(1, id);
      auto more = st->step();
      if (more && *more) {
        auto rel = st->get_text(0);
        auto lib = st->get_text(1);
        if (rel && lib) row.emplace(*rel, *lib);
      }
    }
    if (!row) {
      skip(texts::kAssetGoneOrMissing);
      continue;
    }
    const fs::path lib_root = db::decode_lib_path(row->second);
    struct stat sb {};
    if (::stat((lib_root / row->first).c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
      skip(texts::kSourceFileMissing);
      continue;
    }
    auto file = folders::inside_root(lib_root, row->first);
    if (!file) {
      skip(file.error());
      continue;
    }
    std::string name = util::path_text(file->filename());
    if (name.empty()) name = "file";
    auto dest = move_to_trash(*file, trash);
    if (!dest) {
      skip(dest.error());
      continue;
    }
    // The row is kept and marked missing, which the query above filters out, so the same id given
    // again later in the list is skipped.
    if (auto up = c.prepare("UPDATE asset SET missing = 1 WHERE id = ?1")) {
      up->bind(1, id);
      (void)up->run();
    }
    db::log_op(c, "asset", id, "trash", util::Json{{"name", name}, {"to", util::path_text(*dest)}});
    items.push_back({{"id", id}, {"name", name}, {"to", util::path_text(*dest)}});
  }
  const auto moved = items.size();
  return util::Json{{"items", items}, {"moved", moved}, {"skipped", skipped}, {"trash_dir", util::path_text(trash)}};
}

}  // namespace fsops
