// Self-test steps on generated duplicate files: the duplicate finder and
// trashing one copy, then cleanup plans under the three keep policies, three
// simulated failures that must change nothing, a real batch into the safe
// trash and its verified restore.
#include <system_error>

#include "cleanup/batch.hpp"
#include "cleanup/manifest.hpp"
#include "cleanup/plan.hpp"
#include "cleanup/precheck.hpp"
#include "commands/file_commands.hpp"
#include "commands/libraries.hpp"
#include "db/locations.hpp"
#include "query/duplicates.hpp"
#include "scan/scan.hpp"
#include "selftest/steps.hpp"
#include "util/sha256.hpp"

namespace selftest::detail {

namespace {

std::string repeated(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// 35 bytes a line, 64 times: 2240 bytes. duplicates_check expects exactly this size as wasted
// space, one copy of two being surplus.
const std::string kDuplicatePayload = repeated("Corvane duplicate selftest payload\n", 64);
// 48 lines of 35 bytes make 1680 bytes; the B payload is 16 lines of 42 bytes, 672 in all.
// Different sizes let the freed bytes show which groups were counted.
const std::string kPayloadA = repeated("Corvane cleanup selftest payload A\n", 48);
const std::string kPayloadB = repeated("Corvane cleanup selftest payload B unique\n", 16);
constexpr std::string_view kUniqueContent = "unique content";

// The lengths of the names matter: in each group the first name is the shortest, and the
// keep_shortest plan is expected to keep it. Renaming a file can change the expected result.
constexpr const char* kShortA = "组A-短.bin";
constexpr const char* kCopy2A = "组A-副本2-较长名字.bin";
constexpr const char* kCopy3A = "组A-副本3-更长名字的副本.bin";
constexpr const char* kFirstB = "组B-1.bin";
constexpr const char* kCopyB = "组B-2-副本.bin";
constexpr const char* kUniqueFile = "唯一文件.bin";
// Same order as the contents array in cleanup_check, which pairs the two by index.
const char* const kCleanupFiles[] = {kShortA, kCopy2A, kCopy3A, kFirstB, kCopyB, kUniqueFile};

bool visible(const fs::directory_entry& e) { return !e.path().filename().string().starts_with("."); }

// A folder that cannot be opened counts as 0, and an error on the way ends the loop with the count
// so far. Nothing is thrown for either.
int64_t count_visible_entries(const fs::path& dir) {
  std::error_code ec;
  int64_t n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (visible(*it)) ++n;
  return n;
}

// Looks only at the folder itself, not below it. The extension filter keeps the batch's
// manifest.json out of the count of moved files.
int64_t count_bin_files(const fs::path& dir) {
  std::error_code ec;
  int64_t n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (visible(*it) && name.size() >= 4 && name.ends_with(".bin")) ++n;
  }
  return n;
}

// Counts folders only. The type check has its own error code because the loop stops on ec, and one
// unreadable entry must not end the count.
int64_t count_trash_batches() {
  std::error_code ec;
  int64_t n = 0;
  for (fs::directory_iterator it(cleanup::safe_trash_root(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) ++n;
  }
  return n;
}

// Trashed files keep their rows and are marked missing, so 0 here is the sign that a failed run
// left the rows as they were.
int64_t missing_count(Run& r, int64_t library_id) {
  return count_or_zero(r.c, "SELECT COUNT(*) FROM asset WHERE library_id = ?1 AND missing = 1", library_id);
}

// Finds a group by its number of files, which works because the fixture has one group of three and
// one of two. Without a match it returns "", which equals none of the expected names.
std::string kept_rel_path(const util::Json& plan, int64_t count) {
  auto groups = member(plan, "groups");
  if (!groups.is_array()) return "";
  for (const auto& g : groups)
    if (int_member(g, "count") == count) return text_member(member(g, "kept"), "rel_path");
  return "";
}

// Whether the safe-trash listing shows the batch with that restored flag.
bool batch_listed(const std::string& batch_id, bool restored) {
  // Compares with a JSON boolean, so an entry whose flag is not a boolean matches neither true nor
  // false.
  auto batches = member(cleanup::list_batches(), "batches");
  if (!batches.is_array()) return false;
  for (const auto& b : batches)
    if (text_member(b, "batch_id") == batch_id && member(b, "restored") == util::Json(restored)) return true;
  return false;
}

// A field that is absent or not an integer gives false, so a plan lacking the figure fails the
// check.
bool non_negative_is(const util::Json& j, std::string_view key, int64_t want) {
  auto v = int_member(j, key);
  return v && *v >= 0 && *v == want;
}

// The duplicate finder and the plans work from stored rows, so the files must be written, with
// their final times, before this is called.
Result<models::Library> add_and_scan(Run& r, const fs::path& dir) {
  ST_LET(library, commands::add_library_inner(r.c, path_text(dir)));
  ST_TRY(scan::scan_library(r.c, library.id, ignore_progress));
  return library;
}

}  // namespace

// A wrong result is written to the report as ok = false and the step still returns success. Only a
// call that fails outright ends it with an error.
Status duplicates_check(Run& r) {
  fs::path dir = fixture_dir("selftest-dup-media");
  // Files left by an earlier run would change the expected counts, so the folder is emptied first.
  remove_tree(dir);
  ST_TRY(make_dirs(dir));
  ST_TRY(write_bytes(dir / "副本A.bin", kDuplicatePayload));
  ST_TRY(write_bytes(dir / "副本B.bin", kDuplicatePayload));
  ST_TRY(write_bytes(dir / "唯一.bin", kUniqueContent));
  ST_LET(library, add_and_scan(r, dir));
  ST_LET(first, query::find_duplicates(r.c, library.id));

  fs::path trash = fixture_dir("selftest-trash");
  remove_tree(trash);
  std::string id;
  // Takes the second copy so that one stays behind. If no group was found the id stays empty, and
  // the test on group_count below fails the step.
  if (!first.groups.empty() && first.groups.front().items.size() > 1) id = first.groups.front().items[1].id;
  int64_t in_trash = 0, marked = 0;
  util::Json reply;
  models::DuplicatesReport second;
  {
    // Set for this block only, so that trashing uses the test folder. The reply and the second
    // report are declared outside because they are needed after it.
    EnvSetting trash_env("CORVANE_TRASH_DIR", path_text(trash));
    ST_LET(trashed, commands::trash_assets_inner(r.c, {id}));
    reply = std::move(trashed);
    in_trash = count_visible_entries(trash);
    ST_LET(again, query::find_duplicates(r.c, library.id));
    second = std::move(again);
    marked = count_or_zero(r.c, "SELECT COUNT(*) FROM asset WHERE id = ?1 AND missing = 1", id);
  }
  auto moved = int_member(reply, "moved");
  // Two equal files and one unique one must give one group of two. After one copy is trashed no
  // group is left, the trash holds one entry and that row is marked missing.
  bool ok = first.group_count == 1 && first.duplicate_files == 2 && second.group_count == 0 &&
            first.total_wasted == static_cast<int64_t>(kDuplicatePayload.size()) && in_trash == 1 && marked == 1;
  r.report["duplicates"] = {{"candidate_files", first.candidate_files},
                            {"duplicate_files_before", first.duplicate_files},
                            {"elapsed_ms", finite_or_null(first.elapsed_ms)},
                            {"groups_after_trash", second.group_count},
                            {"groups_before", first.group_count},
                            {"in_trash_dir", in_trash},
                            {"item_marked_missing", marked == 1},
                            {"moved", moved.value_or(-1)},
                            {"ok", ok},
                            {"wasted_before", first.total_wasted}};
  return {};
}

// The parts build on each other: the plans and the simulated failures need all six files in place,
// the real batch then moves three, and the restore brings them back. Each simulated failure
// therefore also checks that files and rows are unchanged.
Status cleanup_check(Run& r) {
  fs::path dir = fixture_dir("selftest-cleanup-media");
  remove_tree(dir);
  ST_TRY(make_dirs(dir));
  const std::string_view contents[] = {kPayloadA, kPayloadA, kPayloadA, kPayloadB, kPayloadB, kUniqueContent};
  for (size_t i = 0; i < std::size(kCleanupFiles); ++i) ST_TRY(write_bytes(dir / kCleanupFiles[i], contents[i]));
  const int64_t now = db::now_ms();
  // The larger number is the older file. The times must be set before the scan so that the stored
  // rows carry them; keep_oldest is then expected to choose the first file and keep_newest the
  // third.
  ST_TRY(set_mtime_ago(dir / kShortA, now, 300));
  ST_TRY(set_mtime_ago(dir / kCopy2A, now, 200));
  ST_TRY(set_mtime_ago(dir / kCopy3A, now, 100));
  ST_LET(library, add_and_scan(r, dir));
  const int64_t lib = library.id;
  ST_LET(before, query::find_duplicates(r.c, lib));
  // The trash may already hold batches from elsewhere, so later checks compare with this number
  // and not with zero.
  const int64_t batches_before = count_trash_batches();
  // Tests presence by name only; the contents are compared by hash after the restore.
  auto all_files_exist = [&] {
    for (const char* name : kCleanupFiles)
      if (!is_file(dir / name)) return false;
    return true;
  };

  ST_LET(shortest, cleanup::plan(r.c, lib, "keep_shortest", std::nullopt));
  ST_LET(oldest, cleanup::plan(r.c, lib, "keep_oldest", std::nullopt));
  ST_LET(newest, cleanup::plan(r.c, lib, "keep_newest", std::nullopt));
  // Two surplus copies of A and one of B: 2 * 1680 + 672 = 4032 bytes.
  const int64_t freed_want = 2 * static_cast<int64_t>(kPayloadA.size()) + static_cast<int64_t>(kPayloadB.size());
  // Shortest and oldest both keep the same A file, so it is the newest policy that shows the
  // choice really changes. Over both groups three files go and two stay; the unique file is in
  // neither number.
  bool plan_ok = kept_rel_path(shortest, 3) == kShortA && kept_rel_path(shortest, 2) == kFirstB &&
                 kept_rel_path(oldest, 3) == kShortA && kept_rel_path(newest, 3) == kCopy3A &&
                 is_true(member(shortest, "precheck"), "ok") && non_negative_is(shortest, "remove_count", 3) &&
                 non_negative_is(shortest, "keep_count", 2) && non_negative_is(shortest, "freed_bytes", freed_want);

  // The ids come from the keep_shortest plan and are used for each execution below, which names
  // the same policy.
  std::vector<std::string> remove_ids;
  if (auto items = member(shortest, "items"); items.is_array())
    for (const auto& item : items)
      if (auto id = member(item, "asset_id"); id.is_string()) remove_ids.push_back(id.get<std::string>());
  auto execute = [&]() { return cleanup::execute(r.c, lib, "keep_shortest", remove_ids); };
  // The stage must match as well, so a run that failed for some other reason does not pass as the
  // simulated failure.
  auto failed_at = [](const util::Json& reply, const char* stage) {
    return member(reply, "ok") == util::Json(false) && text_member(reply, "stage") == stage;
  };

  bool space_low_blocked = false;
  {
    // The setting covers both calls: the plan must report the failed disk check, and the execution
    // must stop at its own precheck.
    EnvSetting simulate("CORVANE_CLEANUP_SIMULATE", "space_low");
    ST_LET(low_plan, cleanup::plan(r.c, lib, "keep_shortest", std::nullopt));
    ST_LET(low_run, execute());
    auto precheck = member(low_plan, "precheck");
    bool disk_check_failed = false;
    if (auto checks = member(precheck, "checks"); checks.is_array())
      for (const auto& check : checks)
        if (text_member(check, "id") == "disk_space" && member(check, "ok") == util::Json(false))
          disk_check_failed = true;
    space_low_blocked = member(precheck, "ok") == util::Json(false) && disk_check_failed &&
                        failed_at(low_run, "precheck") && all_files_exist() && missing_count(r, lib) == 0;
  }
  bool manifest_fail_blocked = false;
  {
    EnvSetting simulate("CORVANE_CLEANUP_SIMULATE", "manifest_fail");
    ST_LET(outcome, execute());
    // Besides untouched files and rows, no new batch folder may remain in the trash.
    manifest_fail_blocked = failed_at(outcome, "manifest") && all_files_exist() && missing_count(r, lib) == 0 &&
                            count_trash_batches() == batches_before;
  }
  bool fail_second_rolled_back = false;
  {
    EnvSetting simulate("CORVANE_CLEANUP_SIMULATE", "fail_second");
    ST_LET(outcome, execute());
    // After the rollback the reply must say that 0 files were moved. An absent field does not
    // equal 0, so it fails here too.
    fail_second_rolled_back = failed_at(outcome, "move") && is_true(outcome, "rolled_back") &&
                              int_member(outcome, "moved") == 0 && all_files_exist() && missing_count(r, lib) == 0 &&
                              count_trash_batches() == batches_before;
  }

  // The real batch.
  ST_LET(executed, execute());
  const std::string batch_id = text_member(executed, "batch_id");
  const fs::path batch_dir = text_member(executed, "trash_dir");
  const int64_t trash_files = count_bin_files(batch_dir);
  // With an empty folder name the path would be a relative manifest.json, looked up in the current
  // directory, hence the first test.
  const bool manifest_written = !batch_dir.empty() && is_file(batch_dir / "manifest.json");
  // Everything up to the restore call has to be read now, because the restore changes the rows and
  // the batch's restored flag.
  ST_LET(after, query::find_duplicates(r.c, lib));
  const int64_t missing_after = missing_count(r, lib);
  const bool listed = batch_listed(batch_id, false);
  // Checks the reply against the disk and the database: three files moved, three rows missing,
  // three files in the batch, no group left, and the kept copy still in place.
  bool execute_ok = is_true(executed, "ok") && int_member(executed, "moved") == 3 &&
                    int_member(executed, "freed_bytes") == freed_want && manifest_written && missing_after == 3 &&
                    trash_files == 3 && after.group_count == 0 && is_file(dir / kShortA) &&
                    !exists_any(dir / kCopy2A);

  // Restore.
  ST_LET(restored, cleanup::restore(r.c, batch_id));
  // The expected hashes come from the payloads in memory, not from the files, so a damaged file
  // cannot supply its own reference value.
  const std::string sha_a = util::sha256_hex(kPayloadA), sha_b = util::sha256_hex(kPayloadB);
  // Covers the three files that were moved; the other three never left the folder.
  bool hashes_ok = cleanup::sha256_file(dir / kCopy2A) == sha_a && cleanup::sha256_file(dir / kCopy3A) == sha_a &&
                   cleanup::sha256_file(dir / kCopyB) == sha_b;
  ST_LET(after_restore, query::find_duplicates(r.c, lib));
  const bool restored_flag = batch_listed(batch_id, true);
  // Both groups must be found again without a new scan, so the restore itself has to clear the
  // missing marks. The listing from before the restore is tested here as well, showing that the
  // restored flag went from false to true.
  bool restore_ok = is_true(restored, "ok") && int_member(restored, "restored") == 3 &&
                    int_member(restored, "verified") == 3 && all_files_exist() && hashes_ok && restored_flag &&
                    listed && missing_count(r, lib) == 0 && after_restore.group_count == 2;

  auto precheck = member(shortest, "precheck");
  // The overall ok joins all six checks, while the ok inside execute and restore is only what
  // those calls replied. The two can differ, for instance when a call reports success but a hash
  // is wrong.
  r.report["cleanup"] = {
      {"execute",
       {{"batch_id", batch_id},
        {"batch_listed", listed},
        {"freed_bytes", member(executed, "freed_bytes")},
        {"groups_after", after.group_count},
        {"manifest_written", manifest_written},
        {"missing_after", missing_after},
        {"moved", member(executed, "moved")},
        {"ok", member(executed, "ok")},
        {"trash_files", trash_files}}},
      {"groups_before", before.group_count},
      {"ok", restore_ok && space_low_blocked && manifest_fail_blocked && plan_ok && fail_second_rolled_back &&
                 execute_ok},
      {"plan",
       {{"elapsed_ms", member(shortest, "elapsed_ms")},
        {"free_bytes", member(precheck, "free_bytes")},
        {"freed_bytes", member(shortest, "freed_bytes")},
        {"keep_count", member(shortest, "keep_count")},
        {"kept_newest", kept_rel_path(newest, 3)},
        {"kept_oldest", kept_rel_path(oldest, 3)},
        {"kept_shortest", kept_rel_path(shortest, 3)},
        {"needed_bytes", member(precheck, "needed_bytes")},
        {"policy", member(shortest, "policy")},
        {"policy_label", member(shortest, "policy_label")},
        {"precheck_checks", member(precheck, "checks")},
        {"precheck_ok", member(precheck, "ok")},
        {"remove_count", member(shortest, "remove_count")},
        {"same_volume", member(precheck, "same_volume")},
        {"selected_groups", member(shortest, "selected_groups")}}},
      {"restore",
       {{"batch_restored_flag", restored_flag},
        {"groups_after_restore", after_restore.group_count},
        {"hashes_ok", hashes_ok},
        {"ok", member(restored, "ok")},
        {"restored", member(restored, "restored")},
        {"verified", member(restored, "verified")}}},
      {"safety",
       {{"fail_second_rolled_back", fail_second_rolled_back},
        {"manifest_fail_blocked", manifest_fail_blocked},
        {"space_low_blocked", space_low_blocked}}}};
  return {};
}

}  // namespace selftest::detail
