// Self-test steps: the diagnostics package (exported into a fixture folder
// and verified file by file), and folder operations on a fixture library that
// must keep the disk, the index rows, tag links and canvas positions in step.
#include <system_error>

#include "cleanup/precheck.hpp"
#include "commands/libraries.hpp"
#include "commands/reports.hpp"
#include "db/locations.hpp"
#include "diagnostics/export.hpp"
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"
#include "scan/scan.hpp"
#include "selftest/steps.hpp"

namespace selftest::detail {

namespace {

// Both values are compared with fixed text, so a change of the application's version must be
// repeated here or the diagnostics step reports a failure.
bool version_json_matches(const util::Json& v) {
  return member(v, "version") == util::Json("0.2.1") && member(v, "app") == util::Json("Corvane");
}

// Recomputes the hash of each listed file below the package folder and stops at the first one that
// is unreadable or different. The list must also name version.json, so a manifest with correct
// hashes but without that entry is refused. Files in the folder that have no entry play no part.
bool manifest_hashes_match(const util::Json& manifest, const fs::path& folder) {
  auto files = member(manifest, "files");
  if (!files.is_array() || files.empty()) return false;
  bool has_version = false;
  for (const auto& f : files) {
    if (member(f, "path") == util::Json("version.json")) has_version = true;
    auto sha = member(f, "sha256");
    // An entry without a text hash fails the whole manifest, and the conversion to a string below
    // is reached only for real strings.
    if (!sha.is_string()) return false;
    auto got = cleanup::sha256_file(folder / fs::path(text_member(f, "path")));
    if (!got || *got != sha.get<std::string>()) return false;
  }
  return has_version;
}

// An unreadable file gives nullopt, which the callers test before they look inside. A missing
// version.json thus becomes a failed check in the report, not an aborted step.
std::optional<util::Json> read_json_file(const fs::path& p) {
  auto text = read_all(p);
  if (!text) return std::nullopt;
  return util::parse_json(*text);
}

util::Json rel_paths(const std::vector<models::FolderInfo>& list) {
  util::Json out = util::Json::array();
  for (const auto& f : list) out.push_back(f.rel_path);
  return out;
}

// Compares whole relative paths, so a folder of the same name at a deeper level does not count.
bool lists(const std::vector<models::FolderInfo>& list, std::string_view rel) {
  for (const auto& f : list)
    if (f.rel_path == rel) return true;
  return false;
}

// Success gives an empty string, in which the expected phrase is not found, so an operation that
// wrongly succeeds fails its check.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string() : r.error();
}

// The first row (in rel_path order) whose path begins with the prefix; the
// comparison is on bytes, so no character of the prefix acts as a wildcard.
std::optional<std::pair<std::string, std::string>> row_below(Run& r, int64_t lib, const std::string& prefix) {
  // length and substr both count characters for text, so the cut is right for Chinese names:
  // "项目A/子层改名/" is nine characters and is compared with the first nine of each path. Callers end
  // the prefix with a slash, which keeps 项目B/ from matching 项目B-本地改名/.
  auto st = prepare(r.c,
                    "SELECT id, rel_path FROM asset WHERE library_id = ?1 AND substr(rel_path, 1, length(?2)) = ?2 "
                    "ORDER BY rel_path LIMIT 1",
                    lib, prefix);
  if (!st) return std::nullopt;
  auto row = st->step();
  // The first test covers a step that failed, the second a query without rows. Both count as
  // nothing found.
  if (!row || !*row) return std::nullopt;
  auto id = st->get_text(0);
  auto rel = st->get_text(1);
  if (!id || !rel) return std::nullopt;
  return std::pair{*id, *rel};
}

// Goes by path instead of id, because a caller cannot count on the id staying the same when the
// path changes. A result of 1 needs both an index row at exactly this path and a tag link to it.
int64_t link_count(Run& r, int64_t lib, const std::string& rel) {
  return count_or_zero(r.c,
                       "SELECT COUNT(*) FROM asset_tag WHERE tag_id = 't_folder_sync' AND asset_id IN "
                       "(SELECT id FROM asset WHERE library_id = ?1 AND rel_path = ?2)",
                       lib, rel);
}

}  // namespace

Status diagnostics_check(Run& r) {
  // Has to run before the export, which is expected to pack client-errors.log; the probe makes
  // sure there is an error to log.
  commands::log_client_error("selftest-client-error-probe", "selftest stack");
  fs::path target = fixture_dir("selftest-export-target");
  // Removes an earlier export, so that old files cannot satisfy the checks below.
  remove_tree(target);
  ST_LET(reply, diagnostics::export_package(path_text(target), r.c));
  const fs::path folder = text_member(reply, "folder");
  const fs::path zip = text_member(reply, "zip");
  auto version = read_json_file(folder / "version.json");
  bool version_ok = version && version_json_matches(*version);
  auto manifest = read_json_file(folder / "manifest.json");
  bool manifest_ok = manifest && manifest_hashes_match(*manifest, folder);
  bool client_errors = is_file(folder / "diagnostics" / "client-errors.log");
  auto zip_bytes = int_member(reply, "zip_bytes");
  auto files_count = int_member(reply, "files_count");
  // The two numbers may be absent, so each is tested before it is read. More than 3 means that at
  // least four files must be reported. The reply's own ok is not enough, since the folder, zip,
  // manifest and version file are also looked at on disk.
  bool ok = is_true(reply, "ok") && !folder.empty() && is_dir(folder) && !zip.empty() && is_file(zip) &&
            client_errors && zip_bytes && *zip_bytes > 0 && version_ok && manifest_ok && files_count &&
            *files_count > 3;
  // Several entries are copied from the reply unchanged, so the report still shows what the export
  // claimed when a check fails.
  r.report["diagnostics_export"] = {{"client_errors_copied", client_errors},
                                    {"diagnostics_files", member(reply, "diagnostics_files")},
                                    {"files_count", member(reply, "files_count")},
                                    {"folder", member(reply, "folder")},
                                    {"manifest_sha256_ok", manifest_ok},
                                    {"ok", ok},
                                    {"package", member(reply, "package")},
                                    {"version_json_ok", version_ok},
                                    {"zip", member(reply, "zip")},
                                    {"zip_bytes", member(reply, "zip_bytes")}};
  return {};
}

// Follows one tagged file through three path changes: 项目A/子层 becomes 项目A/子层改名, then 项目B/子层改名, then
// 项目B-本地改名/子层改名. Each stage starts from the paths the previous one left, so the order is fixed.
// Failed checks set ok to false in the report, while an error status means that a step could not
// run.
Status folder_sync_check(Run& r) {
  const fs::path root = fixture_dir("selftest-folders");
  remove_tree(root);
  ST_TRY(make_dirs(root / "项目A/子层"));
  ST_TRY(make_dirs(root / "项目B"));
  // Gives 24 lines of 30 bytes, 720 in all. The second file has different content, so the two can
  // be told apart by content as well as by name.
  std::string payload_a;
  for (int i = 0; i < 24; ++i) payload_a += "Corvane folder sync payload A\n";
  ST_TRY(write_bytes(root / "项目A/子层/素材1.bin", payload_a));
  ST_TRY(write_bytes(root / "项目B/素材2.bin", "payload B unique content"));

  ST_LET(library, commands::add_library_inner(r.c, path_text(root)));
  const int64_t lib = library.id;
  (void)scan::scan_library(r.c, lib, ignore_progress);
  ST_LET(initial, folders::list_folders(r.c, lib));

  // Creation and the name rules.
  ST_LET(rel, folders::create_folder(r.c, lib, "", "新建空文件夹"));
  // The empty parent stands for the library root, so the returned relative path is joined directly
  // to root.
  bool on_disk = is_dir(root / rel);
  ST_LET(after_create, folders::list_folders(r.c, lib));
  bool listed = lists(after_create, "新建空文件夹");
  std::string duplicate_error = error_of(folders::create_folder(r.c, lib, "", "新建空文件夹"));
  util::Json invalid_errors = util::Json::array();
  // Covers an empty name, a slash, a leading dot, a colon and blanks only. Each refusal adds one
  // message and the final check wants 5, so a single accepted name leaves 4 and fails it.
  for (const char* name : {"", "a/b", ".隐藏", "带:冒号", "   "})
    if (auto made = folders::create_folder(r.c, lib, "", name); !made) invalid_errors.push_back(made.error());
  ST_LET(sub_rel, folders::create_folder(r.c, lib, "项目A", "子层旁新建"));
  bool sub_on_disk = is_dir(root / sub_rel);

  // The fixed rows that must follow the folder around.
  ST_LET(asset_id, scalar_text(r.c, "SELECT id FROM asset WHERE library_id = ?1 AND rel_path = ?2", lib,
                               std::string("项目A/子层/素材1.bin")));
  ST_TRY(exec(r.c, "INSERT OR IGNORE INTO tag(id, name, color, created_at) VALUES(?1, ?2, ?3, ?4)", "t_folder_sync",
              "文件夹同步标签", "#c8f542", db::now_ms()));
  // The link is made while the file is still at its first path. Finding it later under new paths
  // shows that the folder operations carried it along.
  ST_TRY(exec(r.c, "INSERT OR IGNORE INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, ?2, ?3)", asset_id,
              "t_folder_sync", db::now_ms()));
  // The upsert sets x and y even when a row with this key already exists. The key contains the
  // folder's path, so a rename has to rewrite the key or the position is lost.
  ST_TRY(exec(r.c,
              "INSERT INTO canvas_state(library_id, node_key, x, y, collapsed, updated_at) VALUES(?1, ?2, ?3, ?4, 0, "
              "?5) ON CONFLICT(library_id, node_key) DO UPDATE SET x = excluded.x, y = excluded.y",
              lib, "dir:项目A/子层", 12.5, 34.5, db::now_ms()));

  // Rename.
  ST_LET(renamed_rel, folders::rename_folder(r.c, lib, "项目A/子层", "子层改名"));
  // Tests both sides, because a copy that left the old folder in place would pass the first half
  // alone.
  bool rename_disk_ok = is_dir(root / renamed_rel) && !exists_any(root / "项目A/子层");
  auto renamed_row = row_below(r, lib, "项目A/子层改名/");
  int64_t rename_links = link_count(r, lib, "项目A/子层改名/素材1.bin");
  // Read under the new key; the final check expects exactly 12.5 and 34.5, the values stored under
  // the old one.
  util::Json migrated = canvas_position(r.c, lib, "dir:项目A/子层改名");

  // Moves: one that works, one into its own descendant, one onto a name.
  ST_LET(moved_rel, fsops::move_folder(r.c, lib, "项目A/子层改名", "项目B"));
  bool move_disk_ok = is_dir(root / moved_rel) && !exists_any(root / "项目A/子层改名");
  auto moved_row = row_below(r, lib, "项目B/子层改名/");
  int64_t move_links = link_count(r, lib, "项目B/子层改名/素材1.bin");
  // 项目B/子层改名 lies inside 项目B, so carrying out this move would place the folder inside itself. It
  // must be refused.
  std::string cycle_error = error_of(fsops::move_folder(r.c, lib, "项目B", "项目B/子层改名"));
  // Both folders of the same name are made directly on disk, and they hold no files and thus no
  // asset rows. No scan runs before the move that has to be refused.
  ST_TRY(make_dirs(root / "项目B/子层改名/重名"));
  ST_TRY(make_dirs(root / "重名"));
  std::string clash_error = error_of(fsops::move_folder(r.c, lib, "重名", "项目B/子层改名"));

  // Changes made by another program, picked up by a rescan.
  {
    std::error_code ec;
    // The overload with an error code does not throw, so a failure is returned as a normal error
    // status.
    fs::rename(root / "项目B", root / "项目B-本地改名", ec);
    if (ec) return fail(ec.message());
  }
  // 项目B held two files, 素材1.bin and 素材2.bin, so the rescan must report at least 2 as moved.
  // Treating them as deleted and newly added would break the tag link checked next.
  ST_LET(rescan, scan::scan_library(r.c, lib, ignore_progress));
  auto local_row = row_below(r, lib, "项目B-本地改名/");
  int64_t local_links = link_count(r, lib, "项目B-本地改名/子层改名/素材1.bin");
  // Created after the rescan on purpose for this check: the listing must show the folder although
  // no further scan has run.
  ST_TRY(make_dirs(root / "本地新建文件夹"));
  ST_LET(now_listed, folders::list_folders(r.c, lib));
  bool local_visible = lists(now_listed, "本地新建文件夹");

  // A row that was not found appears as null in the report, which keeps it distinct from an empty
  // path.
  auto rel_or_null = [](const auto& row) { return row ? util::Json(row->second) : util::Json(nullptr); };
  // The optional rows are tested before their paths are read, so the order inside this expression
  // matters. For the move and the outside rename the full path is compared, not just the presence
  // of some row below the folder.
  bool ok = on_disk && listed && sub_on_disk && duplicate_error.find("已存在同名") != std::string::npos &&
            invalid_errors.size() == 5 && rename_disk_ok && renamed_row && rename_links == 1 &&
            migrated == util::Json::array({12.5, 34.5}) && move_disk_ok && moved_row &&
            moved_row->second == "项目B/子层改名/素材1.bin" && move_links == 1 &&
            cycle_error.find("不能把文件夹移动到它自己") != std::string::npos &&
            clash_error.find("已存在同名文件夹") != std::string::npos && rescan.moved >= 2 && local_row &&
            local_row->second == "项目B-本地改名/子层改名/素材1.bin" && local_links == 1 && local_visible;
  r.report["folders_sync"] = {
      {"create",
       {{"duplicate_error", duplicate_error},
        {"invalid_errors", invalid_errors},
        {"listed", listed},
        {"on_disk", on_disk},
        {"rel", rel},
        {"sub_on_disk", sub_on_disk},
        {"sub_rel", sub_rel}}},
      {"initial_folders", rel_paths(initial)},
      {"library", library.path},
      {"move",
       {{"asset_rel", rel_or_null(moved_row)},
        {"clash_error", clash_error},
        {"cycle_error", cycle_error},
        {"disk_ok", move_disk_ok},
        {"new_rel", moved_rel},
        {"tag_kept", move_links == 1}}},
      {"ok", ok},
      {"rename",
       {{"asset_row", renamed_row ? util::Json::array({renamed_row->first, renamed_row->second}) : util::Json(nullptr)},
        {"canvas_state_migrated", migrated},
        {"disk_ok", rename_disk_ok},
        {"new_rel", renamed_rel},
        {"tag_kept", rename_links == 1}}},
      {"reverse",
       {{"folders_now", rel_paths(now_listed)},
        {"local_new_folder_visible", local_visible},
        {"local_renamed_asset", rel_or_null(local_row)},
        {"rescan", to_json_value(rescan)},
        {"tag_kept", local_links == 1}}}};
  return {};
}

}  // namespace selftest::detail
