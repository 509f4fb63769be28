// Self-test step on the file operations behind dropping files onto the
// window: imports by copy and by move with the three conflict policies, asset
// moves and renames, file creation, and deleting and restoring a folder
// through the trash, all on a fixture library that is removed again at the
// end. Then the closing facts of the report.
#include <cstdint>
#include <system_error>

#include "commands/libraries.hpp"
#include "commands/reports.hpp"
#include "db/locations.hpp"
#include "fsops/fsops.hpp"
#include "models/classify.hpp"
#include "query/rules.hpp"
#include "scan/scan.hpp"
#include "selftest/steps.hpp"
#include "util/sha256.hpp"

namespace selftest::detail {

namespace {

// The shell's drag-out comes from GTK 3's drag source (package libgtk-3-0).
constexpr const char* kNote =
    "拖出到访达为原生 NSDraggingSession（libgtk-3-0），由 UI 层验证；此处为文件系统级落盘验收";

// Builds 1024 bytes: the numbers 0 to 255, each as four bytes with the lowest first, so 1 becomes
// 01 00 00 00. The many zero bytes mean that a copy which treats the content as text and stops at
// a zero would show up in the hash comparison.
std::string counting_bytes() {
  std::string out;
  for (uint32_t n = 0; n < 256; ++n)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((n >> (8 * b)) & 0xFF));
  return out;
}

// Compares the whole content, not a prefix. A file that cannot be read counts as a mismatch, so a
// missing file fails the check instead of stopping the step.
bool holds(const fs::path& p, std::string_view want) {
  auto text = read_all(p);
  return text && *text == want;
}

// Counts links under one exact asset id. Moves and renames change the id, so a result of 1 for the
// new id shows that the link was carried over.
int64_t links_of(Run& r, const std::string& asset_id) {
  return count_or_zero(r.c, "SELECT COUNT(*) FROM asset_tag WHERE tag_id = 'tag-drag' AND asset_id = ?1", asset_id);
}

// Anything that is not an array counts as 0, so an unexpected reply shows up as a wrong number in
// the report.
int64_t array_size(const util::Json& j, std::string_view key) {
  auto v = member(j, key);
  return v.is_array() ? static_cast<int64_t>(v.size()) : 0;
}

// The emptiness test has to come before front(), which is undefined on an empty array. Callers get
// null instead and read a text member from it.
util::Json first_of(const util::Json& j, std::string_view key) {
  auto v = member(j, key);
  return v.is_array() && !v.empty() ? v.front() : util::Json(nullptr);
}

// Success gives an empty string. An operation that should have been refused but went through
// therefore fails the later search for the expected phrase.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string() : r.error();
}

bool contains(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

// Asks the index for the id instead of computing it from the path, so a result also shows that the
// row exists. A failed lookup becomes nullopt.
std::optional<std::string> id_at(Run& r, int64_t lib, const std::string& rel) {
  auto id = scalar_text(r.c, "SELECT id FROM asset WHERE library_id = ?1 AND rel_path = ?2", lib, rel);
  if (!id) return std::nullopt;
  return *id;
}

// The library and source folders lie below top, while trash is a separate tree. That is why
// cleaning up takes two removals.
struct Fixture {
  fs::path top, library, source, trash;
};

// Folders come first because the files are written into them. The empty folder needs its own
// entry, since no file write would bring it into being.
Status write_fixture(const Fixture& f) {
  for (const char* dir : {"项目A", "收件箱"}) ST_TRY(make_dirs(f.library / dir));
  for (const char* dir : {"拖入文件夹/子层", "拖入文件夹/空目录"}) ST_TRY(make_dirs(f.source / dir));
  // The three conflict files start with OLD here and with NEW in the source folder under the same
  // names, so the content alone tells which side survived an import.
  const std::pair<const char*, std::string> library_files[] = {
      {"项目A/素材-一.txt", "AAA-001-corvane"}, {"项目A/素材-二.txt", "BBB-002-corvane"},
      {"收件箱/冲突-保留.txt", "OLD-keep"},     {"收件箱/冲突-替换.txt", "OLD-replace"},
      {"收件箱/冲突-取消.txt", "OLD-cancel"}};
  for (const auto& [rel, content] : library_files) ST_TRY(write_bytes(f.library / rel, content));
  const std::pair<const char*, std::string> source_files[] = {
      {"拖入文件.bin", counting_bytes()},   {"拖入文件夹/顶层.txt", "tree-top"},
      {"拖入文件夹/子层/深层.txt", "tree-deep"}, {"外部可移动.dat", "move-me-please"},
      {"冲突-保留.txt", "NEW-keep"},         {"冲突-替换.txt", "NEW-replace"},
      {"冲突-取消.txt", "NEW-cancel"}};
  for (const auto& [rel, content] : source_files) ST_TRY(write_bytes(f.source / rel, content));
  return {};
}

}  // namespace

// Runs the operations in sequence on one fixture, where later steps build on files and rows left
// by earlier ones, so reordering them changes the results. A wrong outcome is recorded as ok =
// false in the report and the function still returns success; an error status means that a step
// could not be carried out.
Status dragdrop_check(Run& r) {
  Fixture f;
  f.top = fixture_dir("selftest-drag");
  f.library = f.top / "素材库";
  f.source = f.top / "外部源";
  f.trash = fixture_dir("selftest-drag-trash");
  // Clears what an interrupted earlier run may have left. An old file would otherwise turn a plain
  // import into a name conflict.
  remove_tree(f.top);
  remove_tree(f.trash);
  util::Json dragdrop;
  // Declared outside the block because the row deletions at the end need the library id after the
  // block's locals are gone.
  int64_t lib = 0;
  {
    // Has to be set before delete_folder runs. The object is scoped to this block, which encloses
    // both the deletion and the restore.
    EnvSetting trash_env("CORVANE_TRASH_DIR", path_text(f.trash));
    ST_TRY(write_fixture(f));
    ST_LET(library, commands::add_library_inner(r.c, path_text(f.library)));
    lib = library.id;
    ST_TRY(scan::scan_library(r.c, lib, ignore_progress));
    // The ids are computed from library id and relative path, not queried. They must equal the ids
    // the scan stored, because the tag links, the canvas key and move_assets all use them.
    const std::string id1 = models::asset_id(lib, "项目A/素材-一.txt");
    const std::string id2 = models::asset_id(lib, "项目A/素材-二.txt");
    // OR IGNORE lets the step run again when the tag row already exists.
    ST_TRY(exec(r.c, "INSERT OR IGNORE INTO tag(id, name, color, created_at) VALUES(?1, ?2, ?3, 1)", "tag-drag",
                "拖拽测试", "#c8f542"));
    for (const auto& id : {id1, id2})
      ST_TRY(exec(r.c, "INSERT OR IGNORE INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, 'tag-drag', 1)", id));
    // Gives the first asset a canvas position under the key "asset:" plus its id. The values 7.5
    // and 8.5 are exact in binary floating point, so the later comparison for equality needs no
    // tolerance.
    ST_TRY(exec(r.c,
                "INSERT OR REPLACE INTO canvas_state(library_id, node_key, x, y, collapsed, updated_at) "
                "VALUES(?1, ?2, 7.5, 8.5, 0, 1)",
                lib, "asset:" + id1));
    const fs::path& L = f.library;
    auto src = [&](const char* name) { return path_text(f.source / name); };
    // Binds the connection and library so that the calls below show just sources, target folder,
    // mode and conflict policy. The result is handed back unopened, leaving each caller to keep or
    // drop the reply.
    auto import = [&](std::vector<std::string> sources, const char* target, const char* mode, const char* policy) {
      return fsops::import_paths(r.c, lib, sources, target, mode, policy);
    };

    // 1. Copy a file and a folder tree (with an empty folder) into the inbox.
    ST_LET(copied, import({src("拖入文件.bin"), src("拖入文件夹")}, "收件箱", "copy", "both"));
    // No scan runs between the import and this query, so the imported files must have been indexed
    // by the import itself. Five library files plus three imported ones make 8 rows when all are
    // indexed.
    auto rows = query::query_assets(r.c, lib, std::nullopt);
    // The empty folder is tested with is_dir on its own, because a copy that merely walked over
    // files would lose it without any hash differing.
    util::Json import_copy = {
        {"bytes_equal", sha256_file_hex(L / "收件箱/拖入文件.bin") == sha256_file_hex(f.source / "拖入文件.bin")},
        {"db_rows", rows ? static_cast<int64_t>(rows->size()) : 0},
        {"items", array_size(copied, "items")},
        {"source_kept", exists_any(f.source / "拖入文件.bin")},
        {"tree_with_empty_dir", exists_any(L / "收件箱/拖入文件夹/顶层.txt") &&
                                    exists_any(L / "收件箱/拖入文件夹/子层/深层.txt") &&
                                    is_dir(L / "收件箱/拖入文件夹/空目录") &&
                                    sha256_file_hex(L / "收件箱/拖入文件夹/子层/深层.txt") ==
                                        sha256_file_hex(f.source / "拖入文件夹/子层/深层.txt")}};

    // 2. Move a file in from outside.
    ST_TRY(import({src("外部可移动.dat")}, "项目A", "move", "both"));
    bool source_gone = !exists_any(f.source / "外部可移动.dat");
    // The source no longer exists at this point, so the moved file is compared with the hash of
    // the text that write_fixture put there.
    util::Json import_move = {
        {"bytes_equal", source_gone && sha256_file_hex(L / "项目A/外部可移动.dat") == util::sha256_hex("move-me-please")},
        {"source_gone", source_gone}};

    // 3-5. The three conflict policies.
    ST_TRY(import({src("冲突-保留.txt")}, "收件箱", "copy", "both"));
    // The inbox already holds a file of this name containing OLD-replace; afterwards the same name
    // must contain NEW-replace.
    ST_TRY(import({src("冲突-替换.txt")}, "收件箱", "copy", "replace"));
    ST_LET(cancelled, import({src("冲突-取消.txt")}, "收件箱", "copy", "cancel"));
    // With "both", the old file keeps its name and the incoming one gets " 2" before the
    // extension: 冲突-保留.txt stays and 冲突-保留 2.txt appears. With "cancel", both the target and the
    // source must be left as they were.
    util::Json conflict = {{"both_new_as_2", holds(L / "收件箱/冲突-保留 2.txt", "NEW-keep")},
                           {"both_old_kept", holds(L / "收件箱/冲突-保留.txt", "OLD-keep")},
                           {"cancel_old_kept", holds(L / "收件箱/冲突-取消.txt", "OLD-cancel")},
                           {"cancel_result", member(cancelled, "cancelled")},
                           {"cancel_source_kept", exists_any(f.source / "冲突-取消.txt")},
                           {"replace_content_new", holds(L / "收件箱/冲突-替换.txt", "NEW-replace")}};

    // 6-8. Moving assets: both into the inbox, one into its own folder, one
    // onto an occupied name.
    const std::string new_id = models::asset_id(lib, "收件箱/素材-一.txt");
    // The id depends on the path, so the first asset is known as new_id from here on. Its tag link
    // and canvas position are looked up under that new id below.
    ST_LET(moved, fsops::move_assets(r.c, lib, {id1, id2}, "收件箱", "both"));
    bool old_path_gone = !exists_any(L / "项目A/素材-一.txt");
    bool moved_content_ok = sha256_file_hex(L / "收件箱/素材-一.txt") == util::sha256_hex("AAA-001-corvane");
    int64_t moved_links = links_of(r, new_id);
    util::Json canvas_kept = canvas_position(r.c, lib, "asset:" + new_id);
    // Must be read before the occupant file is written further down, because that puts a file back
    // at 项目A/素材-二.txt and the test would then fail.
    bool second_moved = exists_any(L / "收件箱/素材-二.txt") && !exists_any(L / "项目A/素材-二.txt");
    auto stored_rel = scalar_text(r.c, "SELECT rel_path FROM asset WHERE id = ?1", new_id);
    // Moving an asset into the folder it already lies in is expected to succeed with an entry
    // under "skipped" that gives the reason, not to return an error.
    ST_LET(same_dir, fsops::move_assets(r.c, lib, {new_id}, "收件箱", "both"));
    bool same_dir_skipped = contains(text_member(first_of(same_dir, "skipped"), "reason"), "已在该文件夹");
    // Puts a different file on the name the second asset has just vacated, then scans so that the
    // index knows about it. Moving the asset back now meets an occupied name.
    ST_TRY(write_bytes(L / "项目A/素材-二.txt", "occupant"));
    ST_TRY(scan::scan_library(r.c, lib, ignore_progress));
    bool clash_kept_both = false;
    // If the asset has no row at its inbox path, the clash is not attempted and clash_kept_both
    // stays false.
    if (auto second_id = id_at(r, lib, "收件箱/素材-二.txt")) {
      ST_LET(clash, fsops::move_assets(r.c, lib, {*second_id}, "项目A", "both"));
      clash_kept_both = text_member(first_of(clash, "moved"), "action") == "kept_both" &&
                        exists_any(L / "项目A/素材-二 2.txt");
    }
    util::Json move_assets = {{"canvas_kept", canvas_kept},
                              {"clash_kept_both", clash_kept_both},
                              {"moved", array_size(moved, "moved")},
                              {"new_rel", stored_rel ? util::Json(*stored_rel) : util::Json(nullptr)},
                              {"old_path_gone", old_path_gone},
                              {"same_dir_skipped", same_dir_skipped},
                              {"second_asset_moved", second_moved},
                              {"tag_kept", moved_links == 1}};

    // 9-11. Renaming an asset, then two renames that must be refused.
    const std::string rename_id =
        stored_rel ? models::asset_id(lib, *stored_rel) : new_id;
    // rename_id follows the path stored in the index and falls back to new_id when no row was
    // found. After a correct move the two are equal.
    ST_LET(renamed, fsops::rename_asset(r.c, lib, rename_id, "素材-一-改名.txt"));
    const std::string renamed_id = models::asset_id(lib, "收件箱/素材-一-改名.txt");
    util::Json rename_asset = {{"new_on_disk", exists_any(L / "收件箱/素材-一-改名.txt")},
                               {"old_gone", !exists_any(L / "收件箱/素材-一.txt")},
                               {"rel", member(renamed, "rel_path")},
                               {"tag_kept", links_of(r, renamed_id) == 1}};
    // Relies on the conflict step, which left 冲突-保留.txt in the same folder. Both refused renames
    // start from renamed_id, the id after the successful rename.
    const std::string rename_duplicate = error_of(fsops::rename_asset(r.c, lib, renamed_id, "冲突-保留.txt"));
    const std::string rename_bad_name = error_of(fsops::rename_asset(r.c, lib, renamed_id, "没有扩展名"));
    rename_asset["duplicate_error"] = rename_duplicate;
    rename_asset["bad_name_error"] = rename_bad_name;

    // 12-14. Creating files.
    ST_LET(created, fsops::create_file(r.c, lib, "收件箱", "新建记录.md"));
    // Again no scan comes in between, so exactly one row at this path shows that create_file
    // indexes the new file itself.
    util::Json create_file = {
        {"in_db", count_or_zero(r.c, "SELECT COUNT(*) FROM asset WHERE library_id = ?1 AND rel_path = ?2", lib,
                                std::string("收件箱/新建记录.md")) == 1},
        {"on_disk", is_file(L / "收件箱/新建记录.md")},
        {"rel", member(created, "rel_path")}};
    // Repeats the creation above, so the name is taken by the file just made.
    const std::string create_duplicate = error_of(fsops::create_file(r.c, lib, "收件箱", "新建记录.md"));
    const std::string create_bad_name = error_of(fsops::create_file(r.c, lib, "收件箱", "缺扩展名"));
    create_file["duplicate_error"] = create_duplicate;
    create_file["bad_name_error"] = create_bad_name;

    // 15-16. Deleting a folder into the trash and restoring it.
    ST_TRY(make_dirs(L / "待删文件夹/子层"));
    ST_TRY(write_bytes(L / "待删文件夹/子层/将被删除.txt", "trash-me"));
    // The file was written directly to disk, so it needs a scan to get a row. Without one, the
    // zero counts after the deletion would prove nothing.
    ST_TRY(scan::scan_library(r.c, lib, ignore_progress));
    const std::string idD = models::asset_id(lib, "待删文件夹/子层/将被删除.txt");
    ST_TRY(exec(r.c, "INSERT OR IGNORE INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, 'tag-drag', 1)", idD));
    // Together with the asset row and its tag link, this folder position gives the deletion
    // something to remove in three tables.
    ST_TRY(exec(r.c,
                "INSERT OR REPLACE INTO canvas_state(library_id, node_key, x, y, collapsed, updated_at) "
                "VALUES(?1, 'dir:待删文件夹', 1.0, 2.0, 0, 1)",
                lib));
    ST_LET(deleted, fsops::delete_folder(r.c, lib, "待删文件夹"));
    const std::string trash_path = text_member(deleted, "trash_path");
    // trash_path is the new place of the folder itself, so its content is looked for directly
    // below it. The emptiness test comes first because joining onto an empty path would give a
    // path relative to the working directory.
    util::Json delete_folder = {
        {"asset_rows_left", count_or_zero(r.c, "SELECT COUNT(*) FROM asset WHERE id = ?1", idD)},
        {"canvas_rows_left",
         count_or_zero(r.c, "SELECT COUNT(*) FROM canvas_state WHERE library_id = ?1 AND node_key = 'dir:待删文件夹'",
                       lib)},
        {"in_trash", !trash_path.empty() && exists_any(fs::path(trash_path) / "子层/将被删除.txt")},
        {"rel", member(deleted, "rel_path")},
        {"removed_from_disk", !exists_any(L / "待删文件夹")},
        {"tag_rows_left", count_or_zero(r.c, "SELECT COUNT(*) FROM asset_tag WHERE asset_id = ?1", idD)},
        {"trash_path", trash_path}};
    // The path from the deletion reply is what identifies the folder to restore. The check
    // afterwards needs both the file back on disk and the reply's own confirmation.
    ST_LET(restored, fsops::restore_folder(r.c, lib, trash_path));
    delete_folder["restored"] = exists_any(L / "待删文件夹/子层/将被删除.txt") && is_true(restored, "restored");

    // Some values are recorded for the reader without deciding the result, among them db_rows,
    // cancel_result and clash_kept_both. A new check affects the verdict once it is added to this
    // expression.
    bool ok = move_assets["tag_kept"] == true && import_copy["bytes_equal"] == true &&
              import_copy["source_kept"] == true && import_copy["tree_with_empty_dir"] == true &&
              import_move["source_gone"] == true && import_move["bytes_equal"] == true && old_path_gone &&
              moved_content_ok && conflict["both_old_kept"] == true && conflict["both_new_as_2"] == true &&
              conflict["replace_content_new"] == true && conflict["cancel_old_kept"] == true &&
              conflict["cancel_source_kept"] == true && canvas_kept == util::Json::array({7.5, 8.5}) &&
              second_moved && same_dir_skipped && rename_asset["tag_kept"] == true &&
              rename_asset["new_on_disk"] == true && rename_asset["old_gone"] == true &&
              contains(rename_duplicate, "已存在同名文件") &&
              contains(rename_bad_name, "扩展名") && create_file["on_disk"] == true &&
              create_file["in_db"] == true && contains(create_duplicate, "已存在同名文件") &&
              contains(create_bad_name, "扩展名") && delete_folder["asset_rows_left"] == 0 &&
              delete_folder["tag_rows_left"] == 0 && delete_folder["canvas_rows_left"] == 0 &&
              delete_folder["removed_from_disk"] == true && delete_folder["in_trash"] == true &&
              delete_folder["restored"] == true;
    dragdrop = {{"conflict", conflict},       {"create_file", create_file},   {"delete_folder", delete_folder},
                {"import_copy", import_copy}, {"import_move", import_move},   {"move_assets", move_assets},
                {"note", kNote},              {"ok", ok},                     {"rename_asset", rename_asset}};
  }
  r.report["dragdrop"] = std::move(dragdrop);

  // The fixture leaves nothing behind, on disk or in the index.
  remove_tree(f.top);
  // In the deletions below, tag links go first because they are found through the asset rows; with
  // those gone the subquery would match nothing. Their results are dropped, so a failed deletion
  // does not change the outcome of the step.
  remove_tree(f.trash);
  (void)exec(r.c, "DELETE FROM asset_tag WHERE asset_id IN (SELECT id FROM asset WHERE library_id = ?1)", lib);
  (void)exec(r.c, "DELETE FROM asset WHERE library_id = ?1", lib);
  (void)exec(r.c, "DELETE FROM canvas_state WHERE library_id = ?1", lib);
  (void)exec(r.c, "DELETE FROM library WHERE id = ?1", lib);
  return {};
}

// Checks nothing and just records values. The row count is taken at the moment of the call, so it
// includes log rows written by steps that ran before.
void closing_facts(Run& r) {
  r.report["op_log_rows"] = count_or_zero(r.c, "SELECT COUNT(*) FROM op_log");
  r.report["data_dir"] = path_text(db::data_dir());
  r.report["portable"] = commands::portable_info_value();
}

}  // namespace selftest::detail
