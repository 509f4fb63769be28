/*
 * Gathers version data, copied logs and a README in a new folder, then describes them in a
 * manifest and zips the result. The order carries meaning: walk() lists the folder once those
 * files are written but before manifest.json exists, so the manifest can hash them without listing
 * itself, and its name is then added by hand for the zip. A log that cannot be copied is recorded
 * and passed over, while a failed write of the package's own files ends the export with a message.
 */
#include "diagnostics/export.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "app-config/identity.hpp"
#include "app-config/platform.hpp"
#include "db/db.hpp"
#include "diagnostics/zip_writer.hpp"
#include "folders/folders.hpp"
#include "util/files.hpp"
#include "util/sha256.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace diagnostics {

namespace fs = std::filesystem;

namespace {

// The comparison is a strict "greater than", so a file of exactly 52,428,800 bytes is still
// copied.
constexpr uint64_t kCopyCap = 52'428'800;  // 50 MiB
constexpr const char* kVersionNote = "本地诊断包：崩溃日志 + 版本信息；不含素材文件内容";
constexpr const char* kManifestNote = "manifest 自身不在 files 列表内；SHA-256 用于完整性校验";

// Unix paths are plain bytes and may not be UTF-8; this gives the text form used in JSON and
// messages.
std::string text_of(const fs::path& p) { return util::lossy_utf8(p.native()); }

// Writes a whole file; the error is the operating system's text.
Status write_whole(const fs::path& p, std::string_view bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(util::os_text(errno));
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  // write() may take only part of the data: of 10,000 bytes it might accept 4,096, leaving 5,904
  // for the next round. An interrupted call is simply repeated.
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO stands in. The code is saved first because close() can
      // overwrite errno.
      int e = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(util::os_text(e));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some file systems report a delayed write error only at close, so its result counts as part of
  // the write.
  if (::close(fd) != 0) return fail(util::os_text(errno));
  return {};
}

// t1 goes into the heading and t2 into the sentence below it. The caller takes them one after the
// other, so they can differ by a second.
std::string readme(const std::string& t1, const std::string& t2) {
  std::string r;
  r += "Corvane 诊断包（" + t1 + "）\n";
  r += std::string(32, '=') + "\n";
  r += std::string("本包由 Corvane v") + app_config::kVersion + " 于 " + t2 + " 生成（本地生成，未上传任何服务器）。\n";
  r += "\n";
  r += "包含内容：\n";
  r += "- version.json：应用版本、平台、数据目录、索引统计\n";
  r += "- diagnostics/：崩溃日志 crash-*.log、crash-index.jsonl、前端错误 client-errors.log、\n";
  r += "启动耗时 startup.jsonl、性能记录 perf.jsonl、清理日志 cleanup-log.jsonl 等（如有）\n";
  r += "- manifest.json：每个文件的大小与 SHA-256（校验完整性）\n";
  r += "\n";
  r += "排查崩溃：打开 diagnostics/crash-*.log 查看 time_ms / version / message / location / backtrace。\n";
  r += "本包不含素材文件内容。\n";
  return r;
}

util::Json version_json(db::Conn& conn, int64_t t0) {
  // A query that fails counts as 0 and does not stop the export, so a 0 here can also mean an
  // unreadable table.
  util::Json stats = {{"assets", count(conn, "SELECT COUNT(*) FROM asset WHERE missing = 0")},
                      {"assets_missing", count(conn, "SELECT COUNT(*) FROM asset WHERE missing = 1")},
                      {"libraries", count(conn, "SELECT COUNT(*) FROM library")},
                      {"op_log_rows", count(conn, "SELECT COUNT(*) FROM op_log")},
                      {"smart_folders", count(conn, "SELECT COUNT(*) FROM smart_folder")},
                      {"tags", count(conn, "SELECT COUNT(*) FROM tag")}};
  // exported_at is taken now, while exported_at_ms is the start time from the caller, the same
  // number the manifest gives as generated_at_ms.
  return {{"app", app_config::kProductName},
          {"arch", CORVANE_CPU},
          {"data_dir", text_of(db::data_dir())},
          {"db_path", text_of(db::db_path())},
          {"diagnostics_dir", text_of(db::diagnostics_dir())},
          {"exported_at", stamp()},
          {"exported_at_ms", t0},
          {"family", "unix"},
          {"note", kVersionNote},
          {"os", app_config::kPlatform},
          {"schema_version", db::get_meta(conn, "schema_version").value_or("")},
          {"stats", std::move(stats)},
          {"version", app_config::kVersion}};
}

// Byte-ordered names of a folder's entries, "." and ".." left out.
Result<std::vector<std::string>> list_names(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return fail(util::os_text(errno));
  std::vector<std::string> names;
  // readdir() returns null both at the end and on failure; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return fail(util::os_text(err));
  // readdir() gives no fixed order. Comparing bytes keeps the result independent of the locale,
  // with "README.txt" before "diagnostics".
  std::sort(names.begin(), names.end());
  return names;
}

// What became of the candidate files: included holds name and size for the reply, names the bare
// names for the manifest, and skipped the reason, with a size only for files over the cap.
struct Copies {
  util::Json included = util::Json::array();
  util::Json skipped = util::Json::array();
  util::Json names = util::Json::array();
};

// Top-level regular files of the diagnostics folder, copied unless over the cap.
Copies copy_diagnostics(const fs::path& into) {
  Copies c;
  auto names = list_names(db::diagnostics_dir());
  // A diagnostics folder that is absent or cannot be listed gives empty lists, and the package is
  // still built.
  if (!names) return c;
  for (const auto& name : *names) {
    // Hidden names, like the non-regular files below, are passed over without an entry in skipped.
    if (name.starts_with(".")) continue;
    const fs::path src = db::diagnostics_dir() / name;
    // Symbolic links are not followed: a package the user hands over must
    // never carry a file from outside the diagnostics folder.
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const std::string shown = util::lossy_utf8(name);
    if (size > kCopyCap) {
      c.skipped.push_back({{"name", shown}, {"reason", texts::kDiagOverCap}, {"size", size}});
      continue;
    }
    std::error_code ec;
    // The copy uses the raw name so that the file is found whatever its bytes; only the JSON gets
    // the shown form.
    fs::copy_file(src, into / name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      c.skipped.push_back({{"name", shown}, {"reason", util::os_text(ec)}});
      continue;
    }
    // This size was measured before the copy. A log still being written may differ from the size
    // in the manifest, which is measured on the copy.
    c.included.push_back({{"name", shown}, {"size", size}});
    c.names.push_back(shown);
  }
  return c;
}

}  // namespace

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char buf[32];
  // The text has 15 characters, well within buf. It resolves to one second, so a second export
  // into the same target within that second meets the existing folder and is refused.
  if (localtime_r(&now, &local) && std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local) > 0) return buf;
  return std::to_string(db::now_ms());
}

int64_t count(db::Conn& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) return 0;
  auto row = st->step();
  if (!row || !*row) return 0;
  // get_int refuses NULL, so an aggregate such as SUM over no rows also ends as 0.
  auto v = st->get_int(0);
  return v ? *v : 0;
}

// Recursion moves dir downwards while root stays fixed, which keeps the paths relative to the
// starting folder. On an error, out keeps what was appended before it.
Status walk(const fs::path& dir, const fs::path& root, std::vector<std::string>& out) {
  auto names = list_names(dir);
  if (!names) return fail(names.error());
  for (const auto& name : *names) {
    const fs::path p = dir / name;
    struct stat st {};
    // A dangling link or a file that has just vanished is left out and is no error.
    if (::stat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (auto r = walk(p, root, out); !r) return r;
      continue;
    }
    // Folders were handled above, so the dot rule drops files only; a folder with such a name is
    // still descended into.
    if (!S_ISREG(st.st_mode) || name.starts_with(".")) continue;
    std::string rel = util::lossy_utf8(p.lexically_relative(root).native());
    std::replace(rel.begin(), rel.end(), '\\', '/');
    out.push_back(std::move(rel));
  }
  return {};
}

Result<util::Json> export_package(std::string_view target_text, db::Conn& conn) {
  const std::string trimmed = util::trim(target_text);
  if (trimmed.empty()) return fail(texts::kDiagTargetEmpty);
  const fs::path target(trimmed);
  std::error_code ec;
  fs::create_directories(target, ec);
  // The error code is tested because create_directories also returns false when the folder already
  // exists.
  if (ec) return fail(folders::fill(texts::kDiagTargetCreateFailed, {util::os_text(ec)}));
  if (!util::is_dir_follow(target)) return fail(texts::kDiagTargetNotFolder);

  const int64_t t0 = db::now_ms();
  const std::string package = std::string("Corvane-诊断包-") + stamp();
  const fs::path folder = target / package;
  // Reusing a folder would let walk() pick up files of an earlier package and list them as part of
  // this one.
  if (util::exists_follow(folder)) return fail(folders::fill(texts::kDiagPackageExists, {text_of(folder)}));
  // Creating the subfolder creates the package folder above it in the same call.
  fs::create_directories(folder / "diagnostics", ec);
  if (ec) return fail(folders::fill(texts::kDiagPackageDirFailed, {util::os_text(ec)}));

  if (auto r = write_whole(folder / "version.json", util::dump_pretty(version_json(conn, t0))); !r)
    return fail(folders::fill(texts::kDiagVersionWriteFailed, {r.error()}));
  Copies copies = copy_diagnostics(folder / "diagnostics");
  const std::string t1 = stamp();
  const std::string t2 = stamp();
  if (auto r = write_whole(folder / "README.txt", readme(t1, t2)); !r)
    return fail(folders::fill(texts::kDiagReadmeWriteFailed, {r.error()}));

  std::vector<std::string> paths;
  if (auto r = walk(folder, folder, paths); !r) return fail(r.error());
  util::Json files = util::Json::array();
  uint64_t total = 0;
  for (const auto& rel : paths) {
    const fs::path p = folder / rel;
    struct stat st {};
    // A file that cannot be measured or hashed keeps its entry, with size 0 or an empty sha256.
    uint64_t size = ::stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    files.push_back({{"path", rel}, {"sha256", util::sha256_file(p).value_or("")}, {"size", size}});
    total += size;
  }
  util::Json manifest = {{"app", app_config::kProductName},
                         {"diagnostics_included", copies.names},
                         {"files", std::move(files)},
                         {"generated_at_ms", t0},
                         {"note", kManifestNote},
                         {"package", package},
                         {"skipped", copies.skipped},
                         {"version", app_config::kVersion}};
  const fs::path manifest_path = folder / "manifest.json";
  if (auto r = write_whole(manifest_path, util::dump_pretty(manifest)); !r)
    return fail(folders::fill(texts::kDiagManifestWriteFailed, {r.error()}));

  std::vector<std::string> entries = paths;
  entries.push_back("manifest.json");
  // Sorting whole paths can differ from walk()'s order: walk() enters folder "a" before it reaches
  // "a.txt", but "a.txt" sorts before "a/b" because '.' precedes '/'.
  std::sort(entries.begin(), entries.end());
  const fs::path zip = target / (package + ".zip");
  auto zip_bytes = write_zip(package, folder, zip, entries);
  if (!zip_bytes) return fail(zip_bytes.error());

  const util::Json line = {{"files", entries.size()}, {"folder", text_of(folder)}, {"ts", t0}, {"zip", text_of(zip)}};
  // Logged after the logs were copied, so this export's own line can appear only in a later
  // package.
  db::append_log(db::diagnostics_dir() / "diagnostics-export.jsonl", util::dump_compact(line));
  // files_count includes manifest.json but total_bytes does not: with three copied logs the count
  // is 6 and the bytes are those of 5 files.
  return util::Json{{"diagnostics_files", copies.included},
                    {"diagnostics_skipped", copies.skipped},
                    {"files_count", entries.size()},
                    {"folder", text_of(folder)},
                    {"manifest", text_of(manifest_path)},
                    {"ok", true},
                    {"package", package},
                    {"total_bytes", total},
                    {"version", app_config::kVersion},
                    {"zip", text_of(zip)},
                    {"zip_bytes", *zip_bytes}};
}

}  // namespace diagnostics
