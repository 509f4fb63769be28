// Batch execution into the safe trash, its rollback, the batch listing and
// the verified restore.
#include "cleanup/batch.hpp"
#include "cleanup/manifest.hpp"
#include "commands/dispatch.hpp"
#include "fixture.hpp"
#include "state/state.hpp"

namespace cleanup_test {
namespace {

// Runs batches of duplicate files through execute, list and restore against a real scanned
// library, and compares the files on disk, the index, the manifest and the log after each step. A
// batch checks its ids, runs the precheck, writes a manifest, moves the files one by one and only
// then updates the index. The tests break that chain at one stage after another and expect files
// and index back as they were. Restore walks the manifest the other way under the same
// all-or-nothing rule. The order of the paths below matters, since expected trash names and
// failure points follow it.
const std::vector<std::string> kRemoved = {"dir/a.txt", "dir/sub/a-copy.txt", "other/b.txt"};

class Batch : public CleanupTest {
 protected:
  void SetUp() override { make_library(tmp_ / "lib"); }

  // Separates two kinds of failure: a command error fails the test here and yields a null Json,
  // while a refused or rolled-back batch is a normal result with ok false that the caller
  // inspects.
  util::Json execute(const std::vector<std::string>& rels, const std::string& policy = "keep_shortest") {
    auto r = cleanup::execute(conn, lib, policy, ids(rels));
    EXPECT_TRUE(r) << r.error();
    return r ? *r : util::Json();
  }

  util::Json restore(const std::string& batch) {
    auto r = cleanup::restore(conn, batch);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : util::Json();
  }

  // The library as it was: every file in place with its content, no row missing.
  void expect_untouched() {
    EXPECT_EQ(sha("dir/a.txt"), util::sha256_hex(kA));
    EXPECT_EQ(sha("dir/sub/a-copy.txt"), util::sha256_hex(kA));
    EXPECT_EQ(sha("other/b.txt"), util::sha256_hex(kB));
    EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE missing = 1"), 0);
  }

  // Makes each later UPDATE that sets missing abort with the text "injected", which hits the index
  // step of both execute and restore. The trigger lives in the temp schema of this one connection,
  // so it has to be dropped on conn before a retry can succeed.
  void fail_updates_of_missing() {
    ASSERT_TRUE(conn.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF missing ON asset "
                          "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
  }
};

TEST_F(Batch, ExecuteMovesFilesAndRestorePutsThemBack) {
  util::Json out = execute(kRemoved);
  ASSERT_EQ(out["ok"], true) << out.dump();
  EXPECT_EQ(out["stage"], "done");
  EXPECT_EQ(out["moved"], 3);
  // Two files of 1000 bytes and one of 300 give 2300, the figure the manifest and the restore must
  // report as well.
  EXPECT_EQ(out["freed_bytes"], 2 * kA.size() + kB.size());
  const std::string batch = out["batch_id"];
  // Six characters for "clean-", thirteen for the digits that the listing of a damaged batch reads
  // back as created_at, and seven for the rest.
  EXPECT_EQ(batch.size(), 26u);
  EXPECT_TRUE(batch.starts_with("clean-"));
  const fs::path dir = trash_root() / batch;
  EXPECT_EQ(out["trash_dir"], dir.string());
  EXPECT_EQ(out["manifest_path"], (dir / "manifest.json").string());
  // The prefix is the file's position in the request, counted from 1, followed by its bare name.
  // It keeps files of the same name from different folders apart within the one flat batch folder.
  EXPECT_EQ(out["items"][0]["trash_name"], "01-a.txt");
  EXPECT_EQ(out["items"][1]["trash_name"], "02-a-copy.txt");
  EXPECT_EQ(out["items"][2]["trash_name"], "03-b.txt");
  EXPECT_EQ(out["items"][0]["name"], "a.txt");
  for (const auto& rel : kRemoved) {
    EXPECT_FALSE(fs::exists(root / rel)) << rel;
    EXPECT_TRUE(missing(rel)) << rel;
  }
  EXPECT_EQ(read_file(dir / "01-a.txt"), kA);
  EXPECT_FALSE(missing("a.txt"));

  auto m = cleanup::read_manifest(dir);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->items[2].orig_abs, (root / "other/b.txt").string());
  EXPECT_EQ(m->items[2].hash, util::sha256_hex(kB));
  EXPECT_EQ(m->total_bytes, 2300);
  ASSERT_EQ(m->kept.size(), 2u);
  // The kept entries come in group order, so index 1 is group B, where b.txt has a shorter path
  // than other/b.txt. Comparing the compact dump also pins the set of members and their order.
  EXPECT_EQ(util::dump_compact(m->kept[1]), R"({"asset_id":")" + id("b.txt") + R"(","group_hash":")" +
                                                util::sha256_hex(kB) +
                                                R"(","name":"b.txt","rel_path":"b.txt","size":300})");
  EXPECT_EQ(m->note, "移入安全回收站（非直接删除）；可按批次一键恢复并校验 SHA-256");
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE entity = 'cleanup' AND op = 'execute'"), 1);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["op"], "cleanup");
  EXPECT_EQ(lines[0]["ok"], true);
  EXPECT_EQ(lines[0]["moved"], 3);

  util::Json listing = cleanup::list_batches();
  ASSERT_EQ(listing["batches"].size(), 1u);
  EXPECT_EQ(listing["batches"][0]["restored"], false);
  EXPECT_EQ(listing["batches"][0]["moved"], 3);

  util::Json back = restore(batch);
  ASSERT_EQ(back["ok"], true) << back.dump();
  EXPECT_EQ(back["stage"], "done");
  EXPECT_EQ(back["restored"], 3);
  EXPECT_EQ(back["verified"], 3);
  EXPECT_EQ(back["total_bytes"], 2300);
  EXPECT_EQ(back["items"][0]["verified"], true);
  expect_untouched();
  // The manifest outlives the restore with its restored mark set. That mark is what lets the
  // second restore below be refused instead of looking for files that have left the batch.
  EXPECT_TRUE(fs::exists(dir / "manifest.json"));
  EXPECT_TRUE(cleanup::read_manifest(dir)->restored);
  EXPECT_TRUE(cleanup::read_manifest(dir)->restored_at);
  EXPECT_EQ(cleanup::list_batches()["batches"][0]["restored"], true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE entity = 'cleanup' AND op = 'restore'"), 1);

  util::Json again = restore(batch);
  EXPECT_EQ(util::dump_compact(again), R"({"batch_id":")" + batch +
                                           R"(","error":"该批次已恢复过，无需重复恢复","ok":false,"stage":"recheck"})");
  lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);  // the refused second restore writes none
  EXPECT_EQ(lines[1]["op"], "restore");
  EXPECT_EQ(lines[1]["verified"], 3);
}

// These requests give a command error rather than a result with a stage, and they leave no line in
// the cleanup log.
TEST_F(Batch, RequestsThatFailTheCommand) {
  EXPECT_EQ(cleanup::execute(conn, lib, "keep_all", ids({"b.txt"})).error(), "未知的保留策略: keep_all");
  EXPECT_EQ(cleanup::execute(conn, lib, "keep_oldest", {}).error(), "待清理清单为空");
  EXPECT_TRUE(cleanup::execute(conn, 999, "keep_oldest", ids({"b.txt"})).error().starts_with("library not found: "));
  EXPECT_TRUE(log_lines().empty());
}

// unique.txt is indexed and present on disk but belongs to no duplicate group, so its id counts as
// stale. One such id stops the whole batch, although other/b.txt alone would be accepted.
TEST_F(Batch, StaleIdsStopTheBatchBeforeAnythingMoves) {
  util::Json out = execute({"other/b.txt", "unique.txt"});
  EXPECT_EQ(out["stage"], "recheck");
  EXPECT_EQ(out["ok"], false);
  EXPECT_EQ(out["moved"], 0);
  EXPECT_EQ(out["rolled_back"], false);
  EXPECT_EQ(out["error"], "清理清单已过期：1 个文件已不再是重复文件，请重新检测后再试");
  EXPECT_EQ(out["stale_ids"], util::Json::array({id("unique.txt")}));
  EXPECT_EQ(batch_folders(), 0);
  expect_untouched();
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // Finding the text at position 0 compares a prefix only, because the ts value changes from run
  // to run.
  EXPECT_EQ(util::dump_compact(lines[0]).find(R"({"ok":false,"op":"cleanup","stage":"recheck","ts":)"), 0u);
}

TEST_F(Batch, FailedPrecheckMovesNothing) {
  ScopedEnv sim("CORVANE_CLEANUP_SIMULATE", "space_low");
  util::Json out = execute(kRemoved);
  EXPECT_EQ(out["stage"], "precheck");
  EXPECT_EQ(out["error"], "删前预检未通过（disk_space），整批不删除任何文件");
  EXPECT_EQ(out["precheck"]["ok"], false);
  // The precheck part of a batch result leaves out the trash root, although the precheck itself
  // knows it.
  EXPECT_FALSE(out["precheck"].contains("trash_root"));
  EXPECT_EQ(batch_folders(), 0);
  expect_untouched();
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["failed"], util::Json::array({"disk_space"}));
  EXPECT_EQ(lines[0]["stage"], "precheck");
}

TEST_F(Batch, ManifestFailureLeavesNoBatch) {
  ScopedEnv sim("CORVANE_CLEANUP_SIMULATE", "manifest_fail");
  util::Json out = execute(kRemoved);
  EXPECT_EQ(out["stage"], "manifest");
  // Nothing has been moved when the manifest fails, so there is nothing to roll back and the flag
  // stays false, unlike in the move and index stages.
  EXPECT_EQ(out["rolled_back"], false);
  EXPECT_EQ(out["error"], "模拟清单写入失败（CORVANE_CLEANUP_SIMULATE=manifest_fail）；整批不删除任何文件");
  EXPECT_EQ(batch_folders(), 0);
  expect_untouched();
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The log keeps the bare cause, while the returned error adds what it means for the batch.
  EXPECT_EQ(lines[0]["error"], "模拟清单写入失败（CORVANE_CLEANUP_SIMULATE=manifest_fail）");
}

// The first file really moves before the simulated failure, so the test shows the move being
// undone: moved is back to 0 and the batch folder with its manifest is gone.
TEST_F(Batch, FailedSecondMoveRollsBackTheFirst) {
  ScopedEnv sim("CORVANE_CLEANUP_SIMULATE", "fail_second");
  util::Json out = execute(kRemoved);
  EXPECT_EQ(out["stage"], "move");
  EXPECT_EQ(out["moved"], 0);
  EXPECT_EQ(out["rolled_back"], true);
  EXPECT_EQ(out["rollback_errors"], util::Json::array());
  EXPECT_EQ(out["error"],
            "模拟第 2 个文件移动失败（CORVANE_CLEANUP_SIMULATE=fail_second）；已回滚全部已移动文件，整批不删（索引未改动）");
  EXPECT_EQ(batch_folders(), 0);
  expect_untouched();
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["stage"], "move");
  EXPECT_EQ(lines[0]["rolled_back"], true);

  // A batch of one file has no second move to fail.
  util::Json single = execute({"other/b.txt"});
  // The simulation variable is still set here, so success shows that it acts on the second move
  // and not on batches in general.
  EXPECT_EQ(single["ok"], true);
  EXPECT_TRUE(missing("other/b.txt"));
}

// A repeated id is neither merged nor reported as stale. The first move takes other/b.txt away,
// the second finds no source, and the rollback then returns the file to its place.
TEST_F(Batch, SameIdTwiceFailsTheWholeBatch) {
  util::Json out = execute({"other/b.txt", "other/b.txt"});
  EXPECT_EQ(out["stage"], "move");
  EXPECT_EQ(out["rolled_back"], true);
  EXPECT_TRUE(out["error"].get<std::string>().starts_with("移动「other/b.txt」失败: "));
  EXPECT_EQ(batch_folders(), 0);
  expect_untouched();
}

// Files move before the index is updated, so a failing update has to undo both the moves and the
// database work.
TEST_F(Batch, IndexFailureRollsBackFilesAndLeavesNoOpenTransaction) {
  fail_updates_of_missing();
  util::Json out = execute(kRemoved);
  EXPECT_EQ(out["stage"], "index");
  EXPECT_EQ(out["rolled_back"], true);
  EXPECT_EQ(out["error"], "更新索引失败: injected；已回滚文件");
  EXPECT_EQ(batch_folders(), 0);
  ASSERT_TRUE(conn.exec("DROP TRIGGER temp.refuse"));
  expect_untouched();
  // The failed execute is logged with its stage, whereas a restore that fails at the index writes
  // no line.
  EXPECT_EQ(log_lines().at(0)["stage"], "index");

  // SQLite refuses a BEGIN inside an open transaction, so a retry that succeeds on the same
  // connection shows that the failed run closed its own.
  util::Json retry = execute(kRemoved);
  EXPECT_EQ(retry["ok"], true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE missing = 1"), 3);
}

// The list of ids decides what moves, not the policy. Under keep_shortest b.txt is the copy to
// keep, and the manifest records it as kept, yet it is the one that goes and other/b.txt stays.
// Only group B is touched, so its entry is at index 0 here and not at 1.
TEST_F(Batch, KeptCopyIsMovedWhenListed) {
  util::Json out = execute({"b.txt"});
  ASSERT_EQ(out["ok"], true);
  auto m = cleanup::read_manifest(trash_root() / out["batch_id"].get<std::string>());
  EXPECT_EQ(m->kept.at(0)["rel_path"], "b.txt");
  EXPECT_FALSE(fs::exists(root / "b.txt"));
  EXPECT_TRUE(fs::exists(root / "other/b.txt"));
}

// The occupied place belongs to the second file, so the first has already gone back when the
// conflict shows. It must return to the batch, the counts must read 0, and the index must still
// say missing, or a later restore could not start from a whole batch.
TEST_F(Batch, RestoreRefusesToOverwriteAndUndoesItself) {
  const std::string batch = execute(kRemoved)["batch_id"];
  const fs::path dir = trash_root() / batch;
  write_file(root / "dir/sub/a-copy.txt", "put back by hand");
  util::Json out = restore(batch);
  EXPECT_EQ(out["stage"], "restore");
  EXPECT_EQ(out["ok"], false);
  EXPECT_EQ(out["restored"], 0);
  EXPECT_EQ(out["verified"], 0);
  EXPECT_EQ(out["error"], "原位置已存在同名文件，拒绝覆盖: " + (root / "dir/sub/a-copy.txt").string() +
                              "；已回滚本批恢复操作（按约定不覆盖已有文件）");
  EXPECT_EQ(read_file(root / "dir/sub/a-copy.txt"), "put back by hand");
  EXPECT_FALSE(fs::exists(root / "dir/a.txt"));  // the first file went back into the batch
  EXPECT_TRUE(fs::exists(dir / "01-a.txt"));
  EXPECT_FALSE(cleanup::read_manifest(dir)->restored);
  EXPECT_TRUE(missing("dir/a.txt"));
  auto line = log_lines().back();
  EXPECT_EQ(line["op"], "restore");
  EXPECT_EQ(line["ok"], false);
  EXPECT_EQ(line["error"], "原位置已存在同名文件，拒绝覆盖: " + (root / "dir/sub/a-copy.txt").string());

  // A dangling link there counts as occupied too.
  fs::remove(root / "dir/sub/a-copy.txt");
  // fs::exists follows links and reports false for this one, so a restore that relied on it would
  // take the place for free. The link itself must survive the refusal.
  fs::create_symlink(root / "nowhere", root / "dir/sub/a-copy.txt");
  EXPECT_EQ(restore(batch)["stage"], "restore");
  EXPECT_TRUE(fs::is_symlink(root / "dir/sub/a-copy.txt"));
  fs::remove(root / "dir/sub/a-copy.txt");

  // Once the place is free the batch comes back whole, its folders recreated.
  fs::remove_all(root / "dir");
  EXPECT_EQ(restore(batch)["ok"], true);
  expect_untouched();
}

TEST_F(Batch, RestoreVerifiesContent) {
  const std::string batch = execute(kRemoved)["batch_id"];
  const fs::path dir = trash_root() / batch;
  // The replacement has the same 300 bytes of length as the original, so a size comparison would
  // pass and only the digest can tell them apart.
  write_file(dir / "03-b.txt", std::string(300, 'X'));
  util::Json out = restore(batch);
  EXPECT_EQ(out["stage"], "restore");
  EXPECT_TRUE(out["error"].get<std::string>().starts_with("恢复后 SHA-256 校验失败: other/b.txt"));
  // All three files end up in the batch again, including the altered one, so a failed check
  // neither loses data nor leaves part of the batch in the library.
  for (const char* name : {"01-a.txt", "02-a-copy.txt", "03-b.txt"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
  for (const auto& rel : kRemoved) EXPECT_FALSE(fs::exists(root / rel)) << rel;

  // Gone from the batch and not in its place with its bytes: missing.
  fs::remove(dir / "02-a-copy.txt");
  EXPECT_TRUE(restore(batch)["error"].get<std::string>().starts_with("回收站中缺少文件: 02-a-copy.txt"));
  // A file with other bytes at the place does not stand in for the lost batch copy. The error
  // stays "missing from the trash" rather than "place occupied", because there is nothing left to
  // put there.
  write_file(root / "dir/sub/a-copy.txt", "other bytes");
  EXPECT_TRUE(restore(batch)["error"].get<std::string>().starts_with("回收站中缺少文件: 02-a-copy.txt"));
}

TEST_F(Batch, BatchCutShortByAKillStillComesBackWhole) {
  // The batch dies after its second move, then its first restore after one
  // file went back; the next restore finds the rest and counts the files
  // already in place.
  const std::vector<std::string> remove = ids(kRemoved);
  ASSERT_TRUE(killed_at("cleanup-moved:2", [&](db::Conn& c) { (void)cleanup::execute(c, lib, "keep_shortest", remove); }));
  // The batch can be listed although it never finished, which requires its manifest to be on disk
  // before the first move.
  util::Json listed = cleanup::list_batches()["batches"];
  ASSERT_EQ(listed.size(), 1u);
  const std::string batch = listed[0]["batch_id"];
  EXPECT_FALSE(fs::exists(root / "dir/a.txt"));
  EXPECT_FALSE(fs::exists(root / "dir/sub/a-copy.txt"));
  EXPECT_TRUE(fs::exists(root / "other/b.txt"));
  // The kill came before the index was updated, so it is this scan that marks the two moved files
  // as missing.
  ASSERT_TRUE(scan::scan_library(conn, lib, {}));  // the next start's scan
  EXPECT_TRUE(missing("dir/a.txt"));

  ASSERT_TRUE(killed_at("cleanup-restored:1", [&](db::Conn& c) { (void)cleanup::restore(c, batch); }));
  EXPECT_TRUE(fs::exists(root / "dir/a.txt"));
  EXPECT_FALSE(fs::exists(root / "dir/sub/a-copy.txt"));

  util::Json out = restore(batch);
  EXPECT_EQ(out["ok"], true) << out.dump();
  // Only dir/sub/a-copy.txt still has to move in this run. dir/a.txt came back before the second
  // kill and other/b.txt never left, yet both count as restored and verified because their bytes
  // match the manifest.
  EXPECT_EQ(out["restored"], 3);
  EXPECT_EQ(out["verified"], 3);
  expect_untouched();
  EXPECT_TRUE(cleanup::read_manifest(trash_root() / batch)->restored);
}

TEST_F(Batch, RestoreIndexFailurePutsFilesBack) {
  const std::string batch = execute(kRemoved)["batch_id"];
  const std::size_t lines_before = log_lines().size();
  // Installed after execute, since the same trigger would make the execute fail at its own index
  // step.
  fail_updates_of_missing();
  util::Json out = restore(batch);
  EXPECT_EQ(out["stage"], "index");
  EXPECT_EQ(out["error"], "复位索引失败: injected；已回滚文件");
  EXPECT_EQ(out["rollback_errors"], util::Json::array());
  // A restore undone at the index stage adds nothing to the log, unlike one refused at the restore
  // stage.
  EXPECT_EQ(log_lines().size(), lines_before);
  for (const auto& rel : kRemoved) EXPECT_FALSE(fs::exists(root / rel)) << rel;
  ASSERT_TRUE(conn.exec("DROP TRIGGER temp.refuse"));
  EXPECT_EQ(restore(batch)["ok"], true);
  expect_untouched();
}

TEST_F(Batch, RestoreRejectsBadIdsAndTamperedManifests) {
  // The last two entries are letters outside ASCII, so the id check must accept ASCII characters
  // only. Dots alone and a slash are refused because the id becomes a folder name below the trash
  // root.
  for (const char* bad : {"", "a/b", ".", "..", "a b", "批次", "\xc3\xa9"})
    EXPECT_EQ(cleanup::restore(conn, bad).error(), "批次编号无效") << bad;
  // A well-formed id without a batch passes the id check and gets its own error.
  EXPECT_EQ(cleanup::restore(conn, "clean-1-abcdef").error(), "未找到批次 clean-1-abcdef 的清理清单");

  const std::string batch = execute({"other/b.txt"})["batch_id"];
  const fs::path dir = trash_root() / batch;
  // The intact manifest is the base for each case, so that one edit at a time is at work, and it
  // is written back at the end to prove the batch still restorable.
  const cleanup::Manifest good = *cleanup::read_manifest(dir);
  struct Case {
    const char* what;
    std::function<void(cleanup::ManifestItem&)> edit;
  };
  const Case cases[] = {
      {"file outside the batch", [](auto& it) { it.trash_name = "../../outside"; }},
      {"target outside the library", [&](auto& it) { it.orig_abs = (tmp_ / "elsewhere.txt").string(); }},
      {"climbing path", [&](auto& it) {
         // Both paths are changed together, so they agree with each other and the absolute one
         // still begins with the library root. Only the ".." step gives the case away.
         it.rel_path = "../elsewhere.txt";
         it.orig_abs = (root / "../elsewhere.txt").string();
       }},
  };
  for (const auto& c : cases) {
    cleanup::Manifest m = good;
    c.edit(m.items[0]);
    ASSERT_TRUE(cleanup::write_manifest(dir, m));
    EXPECT_EQ(cleanup::restore(conn, batch).error(),
              "批次 " + batch + " 的清理清单已损坏，无法按批次恢复（文件仍在安全回收站）")
        << c.what;
    // Still listed, as damaged, with the file that lies in it.
    util::Json listed = cleanup::list_batches()["batches"];
    ASSERT_EQ(listed.size(), 1u) << c.what;
    EXPECT_EQ(listed[0]["batch_id"], batch);
    EXPECT_EQ(listed[0]["manifest_damaged"], true);
    // For a damaged manifest the time comes from the batch id: skip the 6 characters of "clean-"
    // and read the next 13 digits. Count and size come from the one file of 300 bytes in the
    // folder.
    EXPECT_EQ(listed[0]["created_at"], std::stoll(batch.substr(6, 13)));
    EXPECT_EQ(listed[0]["moved"], 1);
    EXPECT_EQ(listed[0]["total_bytes"], kB.size());
    EXPECT_EQ(listed[0]["restored"], false);
  }
  // Not JSON at all reads as damaged too; a folder without any manifest is no batch.
  testing_support::write_file(dir / "manifest.json", "{not json");
  EXPECT_EQ(cleanup::list_batches()["batches"][0]["manifest_damaged"], true);
  // The name has the form of a batch id, so it is the lack of a manifest that keeps the folder out
  // of the list.
  fs::create_directories(trash_root() / "clean-2-abcdef");
  EXPECT_EQ(cleanup::list_batches()["batches"].size(), 1u);
  EXPECT_FALSE(fs::exists(tmp_ / "elsewhere.txt"));
  ASSERT_TRUE(cleanup::write_manifest(dir, good));
  EXPECT_EQ(restore(batch)["ok"], true);
}

// The library on another file system than the data directory.
class CrossVolumeBatch : public CleanupTest {
 protected:
  // Only the library goes to the second file system. The data directory with the trash stays in
  // the temp folder, so each move between them is a copy followed by an unlink. Skipping in SetUp
  // also keeps the test body from running.
  void SetUp() override {
    if (!other_.path()) GTEST_SKIP() << "no second file system";
    make_library(*other_.path() / "lib");
  }
  OtherVolume other_;
};

// A move across file systems killed between its durable copy and the removal
// of its source leaves the file in both places; the restore takes the one at
// its place when it has the manifest's bytes and drops the batch copy.
TEST_F(CrossVolumeBatch, KillBetweenCopyAndUnlinkStillRestoresEveryFileOnce) {
  const std::vector<std::string> remove = ids(kRemoved);
  struct Case {
    const char* killed;  // which run dies after its first copy
  };
  // Both rounds use the same library: the first must leave all files in place for the second to
  // begin from. Whichever run is killed, dir/a.txt then exists in both places.
  for (const Case& c : {Case{"execute"}, Case{"restore"}}) {
    SCOPED_TRACE(c.killed);
    const bool kill_execute = std::string(c.killed) == "execute";
    std::string batch;
    if (kill_execute) {
      ASSERT_TRUE(killed_at("cleanup-copied", [&](db::Conn& k) { (void)cleanup::execute(k, lib, "keep_shortest", remove); }));
      batch = cleanup::list_batches()["batches"][0]["batch_id"];
    } else {
      auto out = cleanup::execute(conn, lib, "keep_shortest", remove);
      ASSERT_TRUE(out && (*out)["ok"] == true);
      batch = (*out)["batch_id"];
      ASSERT_TRUE(killed_at("cleanup-copied", [&](db::Conn& k) { (void)cleanup::restore(k, batch); }));
    }
    const fs::path dir = trash_root() / batch;
    EXPECT_EQ(read_file(dir / "01-a.txt"), kA);
    EXPECT_EQ(read_file(root / "dir/a.txt"), kA);

    // Other bytes at the place are still never overwritten.
    write_file(root / "dir/a.txt", "edited meanwhile");
    auto refused = cleanup::restore(conn, batch);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"], "原位置已存在同名文件，拒绝覆盖: " + (root / "dir/a.txt").string() +
                                       "；已回滚本批恢复操作（按约定不覆盖已有文件）");
    // The same bytes again make the place acceptable, although the file was written anew: the
    // manifest's digest decides, not the file's history.
    write_file(root / "dir/a.txt", kA);

    auto back = cleanup::restore(conn, batch);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ((*back)["ok"], true) << back->dump();
    EXPECT_EQ((*back)["verified"], 3);
    for (const auto& rel : kRemoved) EXPECT_FALSE(missing(rel)) << rel;
    EXPECT_EQ(sha("dir/a.txt"), util::sha256_hex(kA));
    EXPECT_EQ(sha("dir/sub/a-copy.txt"), util::sha256_hex(kA));
    EXPECT_EQ(sha("other/b.txt"), util::sha256_hex(kB));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    // The surplus copy of dir/a.txt must be gone from the batch too, not just ignored, so the
    // manifest is the only entry left.
    EXPECT_EQ(left, std::vector<std::string>{"manifest.json"});
    std::error_code ec;
    // Empties the trash so that the next round starts without the batch of this one.
    fs::remove_all(trash_root(), ec);
  }
}

TEST_F(CrossVolumeBatch, CopiesVerifiesAndRemoves) {
  ::chmod((root / "other/b.txt").c_str(), 0640);
  // Mode and time are set or read before the move, as the comparison after the restore needs the
  // original values. They have to survive two copies, one in each direction.
  const auto mtime = fs::last_write_time(root / "other/b.txt");
  // The request names the file of group B first, so it becomes 01-b.txt: numbering follows the
  // request, not the order of the groups.
  auto out = cleanup::execute(conn, lib, "keep_shortest", {id("other/b.txt"), id("dir/a.txt")});
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ((*out)["ok"], true) << out->dump();
  EXPECT_FALSE(fs::exists(root / "other/b.txt"));
  const fs::path in_batch = trash_root() / (*out)["batch_id"].get<std::string>() / "01-b.txt";
  EXPECT_EQ(read_file(in_batch), kB);
  EXPECT_EQ(fs::status(in_batch).permissions() & fs::perms::mask, fs::perms(0640));

  auto back = cleanup::restore(conn, (*out)["batch_id"]);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ((*back)["ok"], true) << back->dump();
  EXPECT_EQ(sha("other/b.txt"), util::sha256_hex(kB));
  EXPECT_EQ(fs::last_write_time(root / "other/b.txt"), mtime);
  EXPECT_FALSE(fs::exists(in_batch));
}

TEST_F(Batch, CommandsThroughTheDispatcher) {
  const std::string lib_id = std::to_string(lib);
  const std::string remove = R"([")" + id("other/b.txt") + R"("])";
  // The connection moves into the state, so the fixture helpers that query conn cannot be used
  // from here on. The checks rely on the command results instead.
  state::AppState state(std::move(conn));
  state::NullEventSink sink;
  commands::Env env{state, sink, {}};
  auto empty = commands::dispatch(env, "list_cleanup_batches", "{}");
  ASSERT_TRUE(empty);
  // With no batch yet the listing is an empty array, not null and not an error.
  EXPECT_EQ(util::parse_json(*empty)->at("batches"), util::Json::array());
  EXPECT_EQ(commands::dispatch(env, "execute_duplicate_cleanup",
                               R"({"libraryId":)" + lib_id + R"(,"policy":"keep_oldest","removeIds":[]})")
                .error(),
            "待清理清单为空");
  auto done = commands::dispatch(env, "execute_duplicate_cleanup",
                                 R"({"libraryId":)" + lib_id + R"(,"policy":"keep_oldest","removeIds":)" + remove + "}");
  ASSERT_TRUE(done) << done.error();
  const util::Json j = *util::parse_json(*done);
  EXPECT_EQ(j["ok"], true);
  auto listed = util::parse_json(*commands::dispatch(env, "list_cleanup_batches", "{}"));
  EXPECT_EQ((*listed)["batches"][0]["batch_id"], j["batch_id"]);
  auto back = commands::dispatch(env, "restore_cleanup_batch", R"({"batchId":")" + j["batch_id"].get<std::string>() + R"("})");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(util::parse_json(*back)->at("verified"), 1);
  EXPECT_EQ(commands::dispatch(env, "restore_cleanup_batch", R"({"batchId":"../x"})").error(), "批次编号无效");
}

}  // namespace
}  // namespace cleanup_test
