// Moving assets between folders and importing paths, with the conflict policies.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fsops/fsops.hpp"
#include "library_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::read_file;
using fixture::write_file;

// Exercises fsops::move_assets and fsops::import_paths, which bring files into a target folder
// under the same conflict policies: keep both, cancel or replace. Moves starts from indexed assets
// and follows their tags and canvas keys to the new id; Imports starts from paths on disk and
// relies on the rescan to index what arrived. Problems with one item appear in the skipped list in
// the reply, while a bad target or a failing index update fails the call. Much of the attention
// goes to replace, where a wrong order of steps would destroy a file.
class Moves : public fixture::Library {
 protected:
  void SetUp() override {
    // Must come first, as it sets root. The folder t is then made because a move to a folder that
    // does not exist is refused.
    Library::SetUp();
    fs::create_directories(root / "t");
  }
  // For calls that should succeed: a failure is recorded and a null value returned. Tests that
  // expect an error call fsops::move_assets directly.
  util::Json move(const std::vector<std::string>& ids, const std::string& target, const std::string& conflict) {
    auto r = fsops::move_assets(conn, lib, ids, target, conflict);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : util::Json();
  }
};

TEST_F(Moves, MovesRowsTagsAndKeys) {
  std::string a = add_asset("a/photo.jpg");
  tag(a, "t1");
  canvas_key("asset:" + a);
  auto r = move({a}, " t/ ", "both");
  // The whole reply is compared as text, so an extra or missing field fails too. The target comes
  // back as "t", trimmed and without its slash.
  EXPECT_EQ(util::dump_compact(r),
            R"({"moved":[{"action":"moved","from":"a/photo.jpg","id":")" + a +
                R"(","name":"photo.jpg","rel_path":"t/photo.jpg"}],"ok":true,"skipped":[],"target":"t"})");
  // The new path means a new id; tag and canvas key have to be found under it.
  std::string nid = models::asset_id(lib, "t/photo.jpg");
  EXPECT_EQ(tags_of(nid), std::vector<std::string>{"t1"});
  EXPECT_EQ(keys(), std::vector<std::string>{"asset:" + nid});
  EXPECT_TRUE(fs::exists(root / "t" / "photo.jpg"));
  EXPECT_TRUE(db::get_meta(conn, "last_folder_sync"));
}

TEST_F(Moves, SkipReasonsAndEmptyList) {
  // Nothing to move is a success and still records the sync time. The target is checked
  // nonetheless, as the last line of this test shows.
  auto empty = move({}, "t", "both");
  EXPECT_EQ(util::dump_compact(empty), R"({"moved":[],"ok":true,"skipped":[],"target":"t"})");
  EXPECT_TRUE(db::get_meta(conn, "last_folder_sync"));

  std::string here = add_asset("t/here.jpg");
  // Not marked missing, yet without a file: this is noticed on disk. The next asset is the
  // reverse, with a file present but the row marked missing, and the mark alone gets it skipped.
  std::string gone = add_asset("gone.jpg", false, false);
  std::string missing = add_asset("m.jpg", true);
  auto r = move({here, gone, missing, "nope"}, "t", "both");
  EXPECT_EQ(r["skipped"][0]["reason"], "已在该文件夹");
  EXPECT_EQ(r["skipped"][1]["reason"], "源文件不存在");
  EXPECT_EQ(r["skipped"][2]["reason"], "素材不存在或已丢失");
  EXPECT_EQ(r["skipped"][3]["reason"], "素材不存在或已丢失");
  // An unknown id has no row to take a name from, so the field is left out.
  EXPECT_FALSE(r["skipped"][3].contains("name"));
  EXPECT_EQ(fsops::move_assets(conn, lib, {}, "nope", "both").error(), "目标文件夹不存在：nope");
}

TEST_F(Moves, ConflictPolicies) {
  write_file(root / "t" / "photo.jpg", "OLD");
  // This file has no row, so the free number must be looked for on disk.
  write_file(root / "t" / "photo 2.jpg", "OLD2");
  // add_asset leaves the existing file alone, so the occupant keeps the content OLD and gains a
  // row.
  std::string occupant = add_asset("t/photo.jpg");
  tag(occupant, "old");
  canvas_key("asset:" + occupant);
  std::string a = add_asset("a/photo.jpg"), b = add_asset("b/photo.jpg"), c = add_asset("c/photo.jpg");
  tag(b, "mine");

  // "Cancel" is not "cancel": it keeps both, numbered after photo 2.jpg.
  auto both = move({a}, "t", "Cancel");
  EXPECT_EQ(both["moved"][0]["action"], "kept_both");
  // The reply's name is the one the asset had, while rel_path and the row carry the new one. With
  // photo.jpg and photo 2.jpg taken, the next free number is 3.
  EXPECT_EQ(both["moved"][0]["name"], "photo.jpg");
  EXPECT_EQ(both["moved"][0]["rel_path"], "t/photo 3.jpg");
  EXPECT_EQ(texts("SELECT name FROM asset WHERE id = '" + models::asset_id(lib, "t/photo 3.jpg") + "'"),
            std::vector<std::string>{"photo 3.jpg"});

  auto cancel = move({c}, "t", "cancel");
  EXPECT_EQ(cancel["skipped"][0]["reason"], "目标已存在同名文件，已取消");
  EXPECT_TRUE(fs::exists(root / "c" / "photo.jpg"));

  auto replace = move({b}, "t", "replace");
  EXPECT_EQ(replace["moved"][0]["action"], "replaced");
  EXPECT_EQ(read_file(root / "t" / "photo.jpg"), "bytes of b/photo.jpg");
  std::string nid = models::asset_id(lib, "t/photo.jpg");
  // The moved asset gets the very id the occupant had, since both are the library plus
  // t/photo.jpg. The occupant's tag and canvas key must therefore go first, or the newcomer would
  // inherit them.
  EXPECT_EQ(tags_of(nid), std::vector<std::string>{"mine"});
  EXPECT_EQ(keys(), std::vector<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_tag WHERE tag_id = 'old'"), 0);
  // No set-aside occupant is left behind.
  EXPECT_EQ(tree(root / "t"), (std::vector<std::string>{"photo 2.jpg", "photo 3.jpg", "photo.jpg"}));
}

TEST_F(Moves, ReplaceNeverRemovesTheItemItself) {
  // The target is a link to the asset's own folder: the occupant is the asset.
  std::string a = add_asset("real/a.jpg");
  // The row says real/a.jpg and the target says link, so the two look different until links are
  // resolved. Replacing by text alone would remove the very file that is to be moved.
  fs::create_directory_symlink(root / "real", root / "link");
  auto r = move({a}, "link", "replace");
  EXPECT_EQ(r["skipped"][0]["reason"], "已在该文件夹");
  EXPECT_EQ(read_file(root / "real" / "a.jpg"), "bytes of real/a.jpg");

  // The occupant is a folder that holds the asset.
  std::string inner = add_asset("x/a/a");
  // The destination x/a is the folder that contains the source x/a/a. Setting it aside would take
  // the source along with it.
  auto r2 = move({inner}, "x", "replace");
  EXPECT_EQ(r2["skipped"][0]["reason"], "目标与来源相同或包含来源，已跳过");
  EXPECT_TRUE(fs::exists(root / "x" / "a" / "a"));
}

TEST_F(Moves, FailedIndexUpdateMovesTheFileBackAndKeepsTheOccupant) {
  std::string first = add_asset("a/one.jpg"), second = add_asset("a/two.jpg"), third = add_asset("a/three.jpg");
  // The occupant is on disk before the move, so replace has to set it aside and, after the
  // failure, put it back with its row and tag.
  write_file(root / "t" / "two.jpg", "OCCUPANT");
  std::string occupant = add_asset("t/two.jpg");
  tag(occupant, "old");
  // Fires just for a row that would get the path t/two.jpg: the first item passes, the second
  // fails, and the third is left where it was.
  exec("CREATE TRIGGER boom BEFORE UPDATE ON asset WHEN NEW.rel_path = 't/two.jpg' BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto r = fsops::move_assets(conn, lib, {first, second, third}, "t", "replace");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "boom");
  EXPECT_TRUE(fs::exists(root / "t" / "one.jpg"));  // done before the failure, stays done
  EXPECT_EQ(read_file(root / "a" / "two.jpg"), "bytes of a/two.jpg");
  EXPECT_EQ(read_file(root / "t" / "two.jpg"), "OCCUPANT");
  EXPECT_TRUE(fs::exists(root / "a" / "three.jpg"));
  // The exact listing also proves that no temporary name of the set-aside occupant remains.
  EXPECT_EQ(tree(root / "t"), (std::vector<std::string>{"one.jpg", "two.jpg"}));
  EXPECT_EQ(tags_of(occupant), std::vector<std::string>{"old"});
  EXPECT_EQ(rel_paths(), (std::vector<std::string>{"a/three.jpg", "a/two.jpg", "t/one.jpg", "t/two.jpg"}));
}

TEST_F(Moves, ReplaceNeverRemovesWhatTheSameCallPlaced) {
  // Stands in the target before the call, so it may be replaced. When the second item arrives,
  // t/p.txt already is the first item, whose source is gone, and replacing it would lose the only
  // copy. So the second becomes p 2.txt.
  write_file(root / "t" / "p.txt", "OCCUPANT");
  add_asset("t/p.txt");
  std::string x = add_asset("x/p.txt"), y = add_asset("y/p.txt");
  auto r = move({x, y}, "t", "replace");
  // The occupant from before the call goes; the first item, just put there, stays.
  EXPECT_EQ(r["moved"][0]["action"], "replaced");
  EXPECT_EQ(r["moved"][0]["rel_path"], "t/p.txt");
  EXPECT_EQ(r["moved"][1]["action"], "kept_both");
  EXPECT_EQ(r["moved"][1]["rel_path"], "t/p 2.txt");
  EXPECT_EQ(read_file(root / "t" / "p.txt"), "bytes of x/p.txt");
  EXPECT_EQ(read_file(root / "t" / "p 2.txt"), "bytes of y/p.txt");
  EXPECT_EQ(rel_paths(), (std::vector<std::string>{"t/p 2.txt", "t/p.txt"}));
}

TEST_F(Moves, TargetThroughALinkIsStoredAtItsRealPath) {
  fs::create_directories(root / "real" / "deep");
  fs::create_directory_symlink(root / "real", root / "link");
  std::string a = add_asset("a/x.jpg");
  // The link stays within the library, so it is followed, and the index gets the real path and not
  // the one that was typed.
  auto r = move({a}, "link/deep", "both");
  EXPECT_EQ(r["moved"][0]["rel_path"], "real/deep/x.jpg");
  EXPECT_EQ(rel_paths(), std::vector<std::string>{"real/deep/x.jpg"});
  EXPECT_EQ(read_file(root / "real" / "deep" / "x.jpg"), "bytes of a/x.jpg");

  // A link that leads out of the library is refused before anything moves.
  fs::create_directories(tmp() / "elsewhere");
  // The same kind of link, but its target lies beside the library, so the call fails as a whole.
  fs::create_directory_symlink(tmp() / "elsewhere", root / "out");
  std::string b = add_asset("a/y.jpg");
  EXPECT_EQ(fsops::move_assets(conn, lib, {b}, "out", "both").error(), "路径指向素材库之外：out");
  EXPECT_TRUE(fs::exists(root / "a" / "y.jpg"));
}

// Imports work on a folder next to the library, with "in" ready as a target. The outside folder
// shares the temporary root with the data and trash folders, which some tests use to offer sources
// that must be refused.
class Imports : public fixture::Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    fs::create_directories(root / "in");
    outside = tmp() / "outside";
    fs::create_directories(outside);
  }
  // Expects the call itself to succeed; items that could not be taken are looked up in the skipped
  // list.
  util::Json import(const std::vector<std::string>& srcs, const std::string& target, const std::string& mode,
                    const std::string& conflict) {
    auto r = fsops::import_paths(conn, lib, srcs, target, mode, conflict);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : util::Json();
  }
  fs::path outside;
};

TEST_F(Imports, CopyTwiceKeepsBothAndRescans) {
  write_file(outside / "a.txt", "NEW");
  std::string src = (outside / "a.txt").string();
  // Modes are compared exactly, so "Move" is not a move and falls back to copying. The unknown
  // conflict value further down falls back to "both" in the same way.
  auto first = import({" " + src + " "}, "in", "Move", "both");
  EXPECT_EQ(first["mode"], "copy");
  EXPECT_EQ(first["conflict"], "both");
  EXPECT_EQ(first["items"][0]["action"], "copied");
  EXPECT_EQ(first["items"][0]["rel_path"], "in/a.txt");
  // The source is echoed with its spaces, just as the caller gave it, although it was trimmed to
  // find the file.
  EXPECT_EQ(first["items"][0]["src"], " " + src + " ");
  EXPECT_EQ(first["items"][0]["bytes"], 3);
  EXPECT_EQ(first["scan"]["added"], 1);
  auto second = import({src}, "in", "copy", "whatever");
  EXPECT_EQ(second["items"][0]["action"], "kept_both");
  EXPECT_EQ(second["items"][0]["rel_path"], "in/a 2.txt");
  EXPECT_TRUE(fs::exists(outside / "a.txt"));
  EXPECT_EQ(rel_paths(), (std::vector<std::string>{"in/a 2.txt", "in/a.txt"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE op = 'import'"), 2);
}

TEST_F(Imports, CommandDefaultsToCopyAndBoth) {
  write_file(outside / "a.txt", "A");
  // Goes through the dispatcher because it leaves mode and conflict out, while fsops::import_paths
  // is passed both in the other tests.
  auto r = call("import_paths", {{"libraryId", lib}, {"srcPaths", {(outside / "a.txt").string()}}, {"targetRel", "in"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["mode"], "copy");
  EXPECT_EQ((*r)["conflict"], "both");
  EXPECT_EQ((*r)["target"], "in");
  EXPECT_EQ((*r)["items"][0]["dst"], (root / "in" / "a.txt").string());
  EXPECT_EQ(texts("SELECT payload_json FROM op_log WHERE op = 'import'"),
            std::vector<std::string>{R"({"conflict":"both","items":1,"mode":"copy","skipped":0,"target":"in"})"});
}

TEST_F(Imports, FolderCopyLeavesHiddenEntriesOutKeepsEmptyFolders) {
  write_file(outside / "drop" / "a.txt", "A");
  // Unlike the move from another file system below, a copy leaves this out. The source keeps it,
  // so nothing is lost.
  write_file(outside / "drop" / ".DS_Store", "x");
  write_file(outside / "drop" / "sub" / "b.txt", "B");
  fs::create_directories(outside / "drop" / "empty");
  auto r = import({(outside / "drop").string()}, "", "copy", "both");
  EXPECT_EQ(r["items"][0]["rel_path"], "drop");
  EXPECT_EQ(tree(root / "drop"), (std::vector<std::string>{"a.txt", "empty/", "sub/", "sub/b.txt"}));
}

TEST_F(Imports, MoveFromAnotherFileSystemTakesTheWholeTree) {
  char tmpl[] = "/dev/shm/corvane-test-XXXXXX";
  if (!::mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm";
  fs::path shm = tmpl;
  write_file(shm / "drop" / "a.txt", "A");
  // A move deletes its source, so the hidden file has to travel too or it would be destroyed.
  write_file(shm / "drop" / ".hidden", "H");
  auto r = import({(shm / "drop").string()}, "in", "move", "both");
  EXPECT_EQ(r["mode"], "move");
  // The action stays "copied" for a move; the mode field is what tells the two apart.
  EXPECT_EQ(r["items"][0]["action"], "copied");
  EXPECT_FALSE(fs::exists(shm / "drop"));
  EXPECT_EQ(tree(root / "in" / "drop"), (std::vector<std::string>{".hidden", "a.txt"}));
  fs::remove_all(shm);
}

// The reply names each item at the path the index stores (a link that
// arrived is not resolved, a target reached through a link is given at its
// real place) and the bytes that arrived, also for a folder moved by a rename.
TEST_F(Imports, RepliesNameStoredPathsAndMovedBytes) {
  write_file(outside / "real.txt", "REAL");
  fs::create_symlink(outside / "real.txt", outside / "moved-link.txt");
  fs::create_symlink(outside / "real.txt", outside / "copied-link.txt");
  write_file(outside / "drop" / "a.txt", "AB");
  write_file(outside / "drop" / "sub" / "b.txt", "CDE");
  write_file(outside / "one.txt", "1234");
  // A second way to reach "in". The replies must name the real folder and not "via".
  fs::create_directory_symlink(root / "in", root / "via");
  struct Case {
    std::string src, mode, rel;
    int64_t bytes;
  };
  // A moved link stays a link and counts 0 bytes. A copied one becomes a file with the content
  // "REAL", 4 bytes. The folder adds up its files at both levels, 2 + 3 = 5.
  for (const Case& c : {Case{"moved-link.txt", "move", "in/moved-link.txt", 0},
                        Case{"copied-link.txt", "copy", "in/copied-link.txt", 4},
                        Case{"drop", "move", "in/drop", 5}, Case{"one.txt", "move", "in/one.txt", 4}}) {
    auto r = import({(outside / c.src).string()}, "via", c.mode, "both");
    ASSERT_EQ(r["items"].size(), 1u) << c.src << " " << util::dump_compact(r);
    EXPECT_EQ(r["items"][0]["rel_path"], c.rel) << c.src;
    EXPECT_EQ(r["items"][0]["bytes"], c.bytes) << c.src;
    EXPECT_EQ(r["items"][0]["action"], "copied") << c.src;
    EXPECT_EQ(r["items"][0]["mode"], c.mode) << c.src;
  }
  EXPECT_TRUE(fs::is_symlink(root / "in" / "moved-link.txt"));
  EXPECT_EQ(read_file(root / "in" / "drop" / "sub" / "b.txt"), "CDE");
}

TEST_F(Imports, SkipReasons) {
  write_file(outside / ".hidden", "h");
  write_file(root / "in" / "here.txt", "h");
  fs::create_directories(root / "inner" / "deep");
  write_file(outside / "clash.txt", "NEW");
  write_file(root / "in" / "clash.txt", "OLD");
  // Nine sources, of which here.txt and clash.txt are copied and seven skipped. "/" has no last
  // part to serve as a name, root and tmp() are the library and its parent, inner contains the
  // target inner/deep, and relative.txt is reported as not existing.
  auto r = import({(tmp() / "nope").string(), "/", (outside / ".hidden").string(), root.string(), tmp().string(),
                   (root / "in" / "here.txt").string(), (root / "inner").string(), (outside / "clash.txt").string(),
                   "relative.txt"},
                  "inner/deep", "copy", "cancel");
  std::vector<std::string> reasons;
  // The skipped list keeps the order of the sources, so the reasons can be compared as one list.
  for (const auto& s : r["skipped"]) reasons.push_back(s["reason"]);
  EXPECT_EQ(reasons, (std::vector<std::string>{"源不存在", "无法识别名称", "隐藏文件已跳过", "不能导入素材库本身或其上级目录",
                                               "不能导入素材库本身或其上级目录", "不能把文件夹导入到它自己里面",
                                               "源不存在"}));
  EXPECT_EQ(r["ok"], true);  // here.txt copied
  // and clash.txt? It clashes only in "in", not in "inner/deep": it was copied.
  EXPECT_EQ(r["items"].size(), 2u);
  // The policy was "cancel", but no name clashed in the target, so nothing was cancelled.
  EXPECT_EQ(r["cancelled"], false);

  auto all_skipped = import({(outside / ".hidden").string()}, "in", "copy", "both");
  // Not ok, because there was something to import and none of it arrived. An empty list, next, is
  // ok and still runs the scan.
  EXPECT_EQ(all_skipped["ok"], false);
  auto empty = import({}, "in", "copy", "both");
  EXPECT_EQ(empty["ok"], true);
  EXPECT_TRUE(empty["scan"].contains("total"));

  auto cancel = import({(outside / "clash.txt").string(), (outside / "drop2").string()}, "in", "copy", "cancel");
  // The flag tells a conflict stopped by the policy apart from ordinary skips.
  EXPECT_EQ(cancel["cancelled"], true);
  EXPECT_EQ(cancel["skipped"][0]["reason"], "目标已存在，已取消");
  EXPECT_EQ(read_file(root / "in" / "clash.txt"), "OLD");
  // Checked ahead of the policy: with "both" the file would otherwise be duplicated beside itself
  // as clash 2.txt.
  auto same_folder = import({(root / "in" / "clash.txt").string()}, "in", "copy", "both");
  EXPECT_EQ(same_folder["skipped"][0]["reason"], "已在该文件夹");
}

TEST_F(Imports, ReplaceNeverRemovesWhatTheSameCallPlaced) {
  write_file(outside / "x" / "p.txt", "X");
  write_file(outside / "y" / "p.txt", "Y");
  // The target is empty at first, so the first file is simply "copied". The second then meets a
  // file of the same call and is numbered instead of replacing it; with mode "move" the first
  // file's source is already gone.
  auto r = import({(outside / "x" / "p.txt").string(), (outside / "y" / "p.txt").string()}, "in", "move", "replace");
  EXPECT_EQ(r["items"][0]["action"], "copied");
  EXPECT_EQ(r["items"][1]["action"], "kept_both");
  EXPECT_EQ(r["items"][1]["rel_path"], "in/p 2.txt");
  EXPECT_EQ(read_file(root / "in" / "p.txt"), "X");
  EXPECT_EQ(read_file(root / "in" / "p 2.txt"), "Y");
}

TEST_F(Imports, TheApplicationsOwnFoldersAreNeverTaken) {
  const fs::path data = tmp() / "data";
  write_file(data / "safe-trash" / "batch" / "f.txt", "kept");
  // A trash of its own inside a folder that holds nothing else of ours.
  testing_support::ScopedEnv trash_env("CORVANE_TRASH_DIR", (outside / "box" / "trash").string());
  write_file(outside / "box" / "trash" / "old.txt", "T");
  // Covers the data folder, a file in it, folders at two depths, the trash, and a parent that
  // would carry the trash along. With mode "move", accepting one of them would pull the open
  // database or the trash away from the application.
  const std::vector<fs::path> sources = {data, data / "corvane.sqlite", data / "safe-trash", data / "safe-trash" / "batch",
                                         outside / "box" / "trash", outside / "box"};
  std::vector<std::string> texts_in;
  for (const auto& p : sources) texts_in.push_back(p.string());
  auto r = import(texts_in, "in", "move", "both");
  EXPECT_TRUE(r["items"].empty());
  // Stops the test if the count is off, as the loop below would pass on an empty list.
  ASSERT_EQ(r["skipped"].size(), sources.size());
  for (const auto& s : r["skipped"])
    EXPECT_EQ(s["reason"], "不能导入应用数据目录、其中的文件、回收站或它们的上级目录") << s["src"];
  EXPECT_TRUE(fs::exists(data / "corvane.sqlite"));
  EXPECT_TRUE(fs::exists(outside / "box" / "trash" / "old.txt"));
  EXPECT_EQ(tree(root / "in"), std::vector<std::string>{});
}

TEST_F(Imports, ReplaceSetsTheOccupantAsideUntilTheCopyArrives) {
  write_file(outside / "clash.txt", "NEW");
  write_file(root / "in" / "clash.txt", "OLD");
  auto r = import({(outside / "clash.txt").string()}, "in", "copy", "replace");
  EXPECT_EQ(r["items"][0]["action"], "replaced");
  EXPECT_EQ(read_file(root / "in" / "clash.txt"), "NEW");
  // The replaced file must not linger under a temporary name.
  EXPECT_EQ(tree(root / "in"), std::vector<std::string>{"clash.txt"});

  // A copy that fails puts the occupant back.
  write_file(root / "in" / "bad", "OCCUPANT");
  fs::create_directories(outside / "bad");
  write_file(outside / "bad" / "ok.txt", "x");
  // Binding a Unix socket creates an entry that is neither a regular file nor a folder, which
  // makes the copy of "bad" fail.
  fs::path sock = outside / "bad" / "zz.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array, and snprintf cuts off what does not fit, so the temporary
  // path has to be short for the socket to appear at sock.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto failed = import({(outside / "bad").string()}, "in", "copy", "replace");
  ::close(fd);
  // The failed copy is reported as a skipped item and not as an error of the call. The listing
  // below also shows that no half-copied folder remains.
  EXPECT_EQ(failed["skipped"][0]["reason"], "只支持普通文件与文件夹");
  EXPECT_EQ(read_file(root / "in" / "bad"), "OCCUPANT");
  EXPECT_EQ(tree(root / "in"), (std::vector<std::string>{"bad", "clash.txt"}));

  // Importing a library folder over the folder that holds it.
  write_file(root / "x" / "x" / "keep.txt", "K");
  // The name x placed in the root gives the destination x, the parent of the source. Setting it
  // aside would remove what is being copied.
  auto own = import({(root / "x" / "x").string()}, "", "copy", "replace");
  EXPECT_EQ(own["skipped"][0]["reason"], "目标与来源相同或包含来源，已跳过");
  EXPECT_EQ(read_file(root / "x" / "x" / "keep.txt"), "K");
}

}  // namespace
