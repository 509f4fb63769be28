// The folder tree and folder create/rename/move with the index in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "../fsops/library_fixture.hpp"
#include "folders/folders.hpp"
#include "fsops/fsops.hpp"
#include "scan/scan.hpp"

namespace {

namespace fs = std::filesystem;

// Adds nothing to the shared library fixture. It gives these tests their suite name, and
// FolderMoves builds on it.
class Folders : public fixture::Library {};

TEST_F(Folders, TreeSkipsHiddenAndLinksAndSortsBytewise) {
  for (auto d : {"a", "a b", "a/b", "a/b/c", ".hidden/x", "c/.h", " sp"}) fs::create_directories(root / d);
  fs::create_directory_symlink(root / "a", root / "c" / "link");
  fixture::write_file(root / "c" / "file.txt", "x");
  auto list = folders::list_folders(conn, lib);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> rels;
  for (const auto& f : *list) rels.push_back(f.rel_path);
  // The order is by bytes of the whole path: a space (0x20) sorts before "a", and "a b" before
  // "a/b" because "/" is 0x2F. The link under "c" is not listed, so its target does not show up a
  // second time as "c/link".
  EXPECT_EQ(rels, (std::vector<std::string>{" sp", "a", "a b", "a/b", "a/b/c", "c"}));
  // An unknown path gives a default FolderInfo, so the lookups below rely on the exact list
  // comparison above to show that each folder was really found.
  auto find = [&](const std::string& rel) {
    for (const auto& f : *list)
      if (f.rel_path == rel) return f;
    return models::FolderInfo{};
  };
  EXPECT_TRUE(find("a").has_children);
  EXPECT_FALSE(find("a b").has_children);
  EXPECT_FALSE(find("c").has_children);  // only a hidden folder and a link
  EXPECT_EQ(find("a/b/c").depth, 3);
  EXPECT_EQ(find("a/b/c").name, "c");
  // rel_path keeps the leading space, since it must still name the folder on disk, while the name
  // is trimmed for display.
  EXPECT_EQ(find(" sp").name, "sp");
}

TEST_F(Folders, CreateFolderTextsAndLog) {
  // The parent " /" normalises to the empty path, which means the library root, and the name is
  // trimmed before it is used.
  auto made = folders::create_folder(conn, lib, " /", " new ");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, "new");
  EXPECT_TRUE(fs::is_directory(root / "new"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE entity = 'folder' AND op = 'create' AND entity_id = 'new'"), 1);
  EXPECT_EQ(*folders::create_folder(conn, lib, "new", "inner"), "new/inner");

  // A plain file takes the name just as a folder would, and the message is the same. With an empty
  // parent path the message shows 「根目录」 in its place.
  fixture::write_file(root / "taken.txt", "x");
  EXPECT_EQ(folders::create_folder(conn, lib, "", "taken.txt").error(), "「根目录」下已存在同名文件夹「taken.txt」");
  EXPECT_EQ(folders::create_folder(conn, lib, "new", "inner").error(), "「new」下已存在同名文件夹「inner」");
  EXPECT_EQ(folders::create_folder(conn, lib, "nope", "x").error(), "上级文件夹不存在：nope");
  // A parent that exists but is a regular file gets the same answer as one that does not exist.
  EXPECT_EQ(folders::create_folder(conn, lib, "taken.txt", "x").error(), "上级文件夹不存在：taken.txt");
  EXPECT_EQ(folders::create_folder(conn, lib, "", "").error(), "文件夹名不能为空");
  EXPECT_EQ(folders::create_folder(conn, 42, "", "x").error(), "素材库不存在");
  // A name the rules allow but the file system cannot hold is a clear error.
  std::string long_name;
  // Each character takes 3 bytes in UTF-8, so the name is 100 characters, inside the 120-character
  // rule, but 300 bytes, over the usual 255-byte limit for one file name. The error therefore
  // comes from the system call, not from the name check.
  for (int i = 0; i < 100; ++i) long_name += "图";
  EXPECT_EQ(folders::create_folder(conn, lib, "", long_name).error(), "新建文件夹失败：File name too long");
}

// Assets below "a" with tags and canvas keys, and neighbours that only look alike.
class FolderMoves : public Folders {
 protected:
  // The rows and folders below go into the library that the base SetUp prepares, so it has to run
  // first.
  void SetUp() override {
    Folders::SetUp();
    x = add_asset("a_b/x.jpg");
    y = add_asset("a_b/s/y.png");
    // A row without a file: a rename or move must change its path too, although nothing on disk
    // stands for it.
    gone = add_asset("a_b/gone.txt", /*missing=*/true, /*on_disk=*/false);
    // In a LIKE pattern "_" matches any character and SQLite ignores ASCII case, so "a_b/%" would
    // also catch "axb/x.jpg" and "A_b/x.jpg". These two rows show up a path match made that way.
    lookalike = add_asset("axb/x.jpg");
    upper = add_asset("A_b/x.jpg");
    tag(x, "t1");
    tag(y, "t2");
    // The keys cover the folder itself, its subfolder and the two neighbours, so a test can tell
    // which of them a rename rewrites.
    for (auto k : {"dir:a_b", "grp:a_b|image", "dir:a_b/s", "grp:a_b/s|image", "grp:axb|image", "dir:A_b"})
      canvas_key(k);
    // This key holds the asset id, which depends on the path, so it has to follow the asset to its
    // new id.
    canvas_key("asset:" + x);
    fs::create_directories(root / "dest");
  }
  std::string x, y, gone, lookalike, upper;
};

TEST_F(FolderMoves, RenameCarriesRowsTagsAndOwnKeys) {
  auto r = folders::rename_folder(conn, lib, "a_b", " c ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "c");
  EXPECT_TRUE(fs::exists(root / "c" / "s" / "y.png"));
  EXPECT_FALSE(fs::exists(root / "a_b"));
  // Five rows remain. The three below "a_b" changed their prefix, the missing one included, and
  // the neighbours kept theirs. "A" sorts first because upper-case ASCII letters have lower byte
  // values.
  EXPECT_EQ(rel_paths(), (std::vector<std::string>{"A_b/x.jpg", "axb/x.jpg", "c/gone.txt", "c/s/y.png", "c/x.jpg"}));
  // An asset id is derived from the library id and the path, so each moved asset gets a new id.
  // Tags and asset keys have to be carried over to it, or they would point at an id that no longer
  // exists.
  std::string nx = models::asset_id(lib, "c/x.jpg"), ny = models::asset_id(lib, "c/s/y.png");
  EXPECT_EQ(tags_of(nx), std::vector<std::string>{"t1"});
  EXPECT_EQ(tags_of(ny), std::vector<std::string>{"t2"});
  // The row follows the folder but stays marked as missing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE id = '" + models::asset_id(lib, "c/gone.txt") + "' AND missing = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE id = '" + lookalike + "'"), 1);
  // The folder's own "dir:" and "grp:" keys turn from a_b to c, while the keys of its subfolder,
  // "dir:a_b/s" and "grp:a_b/s|image", keep the old path.
  EXPECT_EQ(keys(), (std::vector<std::string>{"asset:" + nx, "dir:A_b", "dir:a_b/s", "dir:c", "grp:a_b/s|image",
                                              "grp:axb|image", "grp:c|image"}));
  // The log entry is filed under the new path, not the old one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE op = 'rename' AND entity_id = 'c'"), 1);
  // Same name: nothing changes, nothing logged.
  EXPECT_EQ(*folders::rename_folder(conn, lib, "c", "c"), "c");
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE op = 'rename'"), 1);
}

TEST_F(FolderMoves, RenameRefusals) {
  // A plain POSIX rename replaces an empty folder at the target without an error, so this refusal
  // needs a check before the disk step.
  fs::create_directories(root / "empty");
  struct Case {
    std::string rel, name, error;
  } cases[] = {
      {"", "x", "不能重命名素材库根目录"},
      {"/", "x", "不能重命名素材库根目录"},
      {"a_b", "", "文件夹名不能为空"},
      {"nope", "x", "文件夹不存在：nope"},
      // An empty folder at the target is not replaced.
      {"a_b", "empty", "目标位置已存在同名文件夹「empty」"},
  };
  for (const auto& c : cases) {
    auto r = folders::rename_folder(conn, lib, c.rel, c.name);
    ASSERT_FALSE(r) << c.rel;
    EXPECT_EQ(r.error(), c.error);
  }
  // A missing row at one of the new paths blocks the rename, though no file is in the way.
  add_asset("z/gone.txt", true, false);
  // The rename would turn "a_b/gone.txt" into "z/gone.txt", a path another row of this library
  // already holds, and the pair of library_id and rel_path is unique. No folder "z" exists on
  // disk, so the index has to be asked as well.
  EXPECT_EQ(folders::rename_folder(conn, lib, "a_b", "z").error(), "目标位置已存在同名素材「z/gone.txt」，已取消本次操作");
  // The conflict is found with the folder still, or again, at its old place, and no refusal in
  // this test leaves a log entry.
  EXPECT_TRUE(fs::exists(root / "a_b" / "x.jpg"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log"), 0);
}

TEST_F(FolderMoves, FailedIndexUpdateUndoesTheDiskStep) {
  // The trigger aborts just when the path of s/y.png changes, so other rows of the folder may
  // already carry new paths by then. Comparing the whole list of paths afterwards shows that those
  // are rolled back too.
  exec("CREATE TRIGGER boom BEFORE UPDATE ON asset WHEN NEW.rel_path <> OLD.rel_path AND NEW.rel_path LIKE '%s/y.png' BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto before = tree(root);
  auto rows = rel_paths();
  EXPECT_EQ(folders::rename_folder(conn, lib, "a_b", "c").error(), "boom");
  EXPECT_EQ(tree(root), before);
  EXPECT_EQ(rel_paths(), rows);
  // The tag is looked up by the old id, which must still be the one in use.
  EXPECT_EQ(tags_of(x), std::vector<std::string>{"t1"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log"), 0);

  // The trigger is still in place, so the move fails in the same way, this time for the new path
  // "dest/a_b/s/y.png".
  EXPECT_EQ(fsops::move_folder(conn, lib, "a_b", "dest").error(), "boom");
  EXPECT_EQ(tree(root), before);
  EXPECT_EQ(rel_paths(), rows);
  // last_folder_sync stays unset after a failed move. A successful one writes it, as the next test
  // shows.
  EXPECT_FALSE(db::get_meta(conn, "last_folder_sync"));
}

TEST_F(FolderMoves, MoveIntoOtherFolderAndItsRules) {
  EXPECT_EQ(fsops::move_folder(conn, lib, "a_b", "a_b/s").error(), "不能把文件夹移动到它自己或它的子文件夹里");
  EXPECT_EQ(fsops::move_folder(conn, lib, "a_b", "a_b").error(), "不能把文件夹移动到它自己或它的子文件夹里");
  EXPECT_EQ(fsops::move_folder(conn, lib, "", "dest").error(), "不能移动素材库根目录");
  EXPECT_EQ(fsops::move_folder(conn, lib, "a_b", "nope").error(), "目标上级文件夹不存在：nope");
  // Even an empty folder of the same name blocks the move. It is removed again below so that the
  // real move into "dest" can succeed.
  fs::create_directories(root / "dest" / "a_b");
  EXPECT_EQ(fsops::move_folder(conn, lib, "a_b", "dest").error(), "「dest」下已存在同名文件夹「a_b」");
  fs::remove(root / "dest" / "a_b");
  // Already there: success without change, rescan or meta write.
  EXPECT_EQ(*fsops::move_folder(conn, lib, "a_b/s", "a_b"), "a_b/s");
  EXPECT_FALSE(db::get_meta(conn, "last_folder_sync"));

  // Spaces and slashes around the target parent are stripped, so " dest/ " means "dest", and the
  // result is that parent joined with the folder's own name.
  auto r = fsops::move_folder(conn, lib, "a_b", " dest/ ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "dest/a_b");
  EXPECT_TRUE(fs::exists(root / "dest" / "a_b" / "s" / "y.png"));
  EXPECT_EQ(tags_of(models::asset_id(lib, "dest/a_b/s/y.png")), std::vector<std::string>{"t2"});
  EXPECT_TRUE(db::get_meta(conn, "last_folder_sync"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE op = 'move' AND entity_id = 'dest/a_b'"), 1);
  // A sibling whose name merely starts the same is not inside.
  fs::create_directories(root / "a b");
  fs::create_directories(root / "a");
  // "a b" begins with "a" but not with "a/", so a bare prefix comparison would wrongly refuse this
  // move.
  EXPECT_EQ(*fsops::move_folder(conn, lib, "a", "a b"), "a b/a");
}

TEST_F(FolderMoves, CommandRepliesKeepTheArgumentAsReceived) {
  // The calls build on each other: the folder renamed to "c" here is the one moved into "dest"
  // below. "from" repeats the argument with its spaces and slash, while rel_path is the normalised
  // result.
  auto r = call("rename_folder", {{"libraryId", lib}, {"relPath", " a_b/ "}, {"newName", "c"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(util::dump_compact(*r), R"({"from":" a_b/ ","ok":true,"rel_path":"c"})");
  auto m = call("move_folder", {{"libraryId", lib}, {"relPath", "c"}, {"newParent", "dest"}});
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(util::dump_compact(*m), R"({"from":"c","ok":true,"rel_path":"dest/c"})");
  auto made = call("create_folder", {{"libraryId", lib}, {"parentRel", "dest"}, {"name", "n"}});
  EXPECT_EQ(util::dump_compact(*made), R"({"name":"n","ok":true,"rel_path":"dest/n"})");
  auto list = call("list_folders", {{"libraryId", lib}});
  ASSERT_TRUE(list);
  // "A_b" comes first in byte order. It holds a file but no subfolder, so has_children is false.
  EXPECT_EQ(util::dump_compact((*list)[0]), R"({"depth":1,"has_children":false,"name":"A_b","rel_path":"A_b"})");
}

// Folder renames and moves cut short by a kill at each point: after the next
// start and a scan, every file lies in one place with its bytes and keeps its
// row, tag link and canvas key. The files share size, time and kind, so a
// scan that had to pair vanished and new files would lose all of that.
TEST_F(Folders, KilledRenameOrMoveKeepsRowsTagsAndKeys) {
  struct Case {
    const char* op;
    const char* point;
    // Where the folder must end up. A kill at "folder-intent" leaves it at the old path. From
    // "folder-renamed" on it is already at the new path on disk, and the index has to follow it
    // there rather than move it back.
    const char* ends_at;
  } cases[] = {
      {"rename", "folder-intent", "a"},  {"rename", "folder-renamed", "b"},  {"rename", "folder-committed", "b"},
      {"move", "folder-intent", "a"},    {"move", "folder-renamed", "dest/a"}, {"move", "folder-committed", "dest/a"},
  };
  const std::vector<std::string> names = {"1.txt", "2.txt", "3.txt"};
  // One fixed time for every file. The contents, such as "bytes 1.txt", are all 11 bytes long, so
  // neither size nor time tells the files apart.
  const auto when = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " killed at " + c.point);
    // Each case gets its own folder and library row, lib1 to lib6, so nothing left by one kill can
    // affect the next.
    const fs::path dir = tmp() / ("lib" + std::to_string(++n));
    const int64_t id = add_library(dir);
    fs::create_directories(dir / "dest");
    for (const auto& f : names) {
      fixture::write_file(dir / "a" / f, "bytes " + f);
      fs::last_write_time(dir / "a" / f, when);
    }
    // The scan creates the asset rows, so it comes before the tags and keys that refer to their
    // ids.
    ASSERT_TRUE(scan::scan_library(conn, id, {}));
    for (const auto& f : names) {
      tag(models::asset_id(id, "a/" + f), "t" + f);
      canvas_key("asset:" + models::asset_id(id, "a/" + f), id);
    }
    canvas_key("dir:a", id);

    conn = db::Conn();  // no connection crosses the fork
    EXPECT_TRUE(testing_support::killed_at(c.point, [&] {
      // The child opens its own connection, and the parent opens a fresh one afterwards, which
      // stands for the next start of the program.
      auto child = db::open();
      if (!child) return;
      if (std::string_view(c.op) == "rename") (void)folders::rename_folder(*child, id, "a", "b");
      else (void)fsops::move_folder(*child, id, "a", "dest");
    }));
    auto reopened = db::open();
    ASSERT_TRUE(reopened) << reopened.error();
    conn = std::move(*reopened);
    ASSERT_TRUE(scan::scan_library(conn, id, {}));

    const std::string at = c.ends_at;
    // tree() lists folders with a trailing slash. The expected list is built in any order and
    // sorted later: "a/" belongs before "dest/", but "dest/a/" after it.
    std::vector<std::string> disk = {"dest/", at + "/"}, rows, keys_now;
    for (const auto& f : names) {
      disk.push_back(at + "/" + f);
      EXPECT_EQ(fixture::read_file(dir / at / f), "bytes " + f);
      rows.push_back(at + "/" + f);
      const std::string asset = models::asset_id(id, at + "/" + f);
      EXPECT_EQ(tags_of(asset), std::vector<std::string>{"t" + f}) << f;
      keys_now.push_back("asset:" + asset);
    }
    std::sort(disk.begin(), disk.end());
    EXPECT_EQ(tree(dir), disk);
    EXPECT_EQ(texts("SELECT rel_path FROM asset WHERE library_id = " + std::to_string(id) + " ORDER BY rel_path"), rows);
    // A row left behind at the old path would be marked missing by the scan and counted here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE missing = 1 AND library_id = " + std::to_string(id)), 0);
    keys_now.push_back("dir:" + at);
    // Asset ids are hash-like, so the order of the keys does not follow the file names and must be
    // sorted to match ORDER BY.
    std::sort(keys_now.begin(), keys_now.end());
    EXPECT_EQ(texts("SELECT node_key FROM canvas_state WHERE library_id = " + std::to_string(id) + " ORDER BY node_key"),
              keys_now);
    // No unfinished move may remain on record, whichever point the kill hit.
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder_move"), 0);
  }
}

}  // namespace

namespace {

// A doubled "/" in a folder argument names the same folder as its clean
// form, and the reply and the index carry the clean form only.
TEST_F(FolderMoves, RepliesAndIndexCarryCleanPaths) {
  fs::create_directories(root / "dest" / "red");
  // norm_rel keeps an inner "//" as it is, so trimming the ends alone would not give "dest/red/s".
  // "from" still repeats the argument unchanged.
  auto m = call("move_folder", {{"libraryId", lib}, {"relPath", "a_b//s"}, {"newParent", "dest//red/"}});
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(util::dump_compact(*m), R"({"from":"a_b//s","ok":true,"rel_path":"dest/red/s"})");
  // The path is compared literally, so a row stored as "dest//red/s/y.png" would give 0 here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE rel_path = 'dest/red/s/y.png' AND missing = 0"), 1);
  // Tag t2 of the old "a_b/s/y.png" has followed the asset to its new id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_tag WHERE asset_id = (SELECT id FROM asset WHERE rel_path = 'dest/red/s/y.png')"), 1);
  auto made = call("create_folder", {{"libraryId", lib}, {"parentRel", "dest//red"}, {"name", "n"}});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(util::dump_compact(*made), R"({"name":"n","ok":true,"rel_path":"dest/red/n"})");
  // A leading slash and a doubled one together still name the folder below the library root.
  auto file = call("create_file", {{"libraryId", lib}, {"parentRel", "/dest//red"}, {"name", "a.txt"}});
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ((*file)["rel_path"], "dest/red/a.txt");
}

}  // namespace
