// Deleting folders into the trash with a manifest and restoring them.
#include <gtest/gtest.h>

#include "fsops/fsops.hpp"
#include "library_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::read_file;
using fixture::write_file;

// Follows a folder through fsops::delete_folder into the trash and back through
// fsops::restore_folder. Deleting moves the tree to a uniquely named place, writes a manifest
// beside it and drops the index rows; the returned trash_path is the handle that restoring takes,
// and the manifest tells where the folder came from. The tests compare tree() snapshots taken
// before and after, so hidden files and empty folders count too, and they check that a refused or
// failed call leaves disk and index as they were.
class FolderTrash : public fixture::Library {
 protected:
  // Matches the trash location that the fixture puts in the environment, so it does not apply
  // where a test points CORVANE_TRASH_DIR elsewhere.
  fs::path trash_folders() const { return tmp() / "trash" / "folders"; }
};

TEST_F(FolderTrash, DeleteAndRestoreRoundTrip) {
  std::string a = add_asset("a.b.c/x.txt");
  std::string b = add_asset("a.b.c/sub/y.txt");
  // Marked missing and without a file: it counts among the three assets but adds no bytes.
  add_asset("a.b.c/gone.txt", true, false);
  // Shares the text prefix a.b.c without lying inside that folder. Matching on the prefix without
  // the slash would delete this row as well.
  std::string keep = add_asset("a.b.cd/z.txt");
  write_file(root / "a.b.c" / ".hidden", "12345");
  tag(a, "t");
  for (auto k : {"dir:a.b.c", "grp:a.b.c|doc", "dir:a.b.c/sub", "grp:a.b.cd|doc"}) canvas_key(k);
  canvas_key("asset:" + a);
  const auto before = tree(root / "a.b.c");

  auto r = fsops::delete_folder(conn, lib, " a.b.c/ ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["assets"], 3);
  // The size is that of the files on disk, the unindexed .hidden included: 5 + 20 + 24 = 49.
  // Adding up the size column would give 27, since the fixture stores 9 in each of the three rows.
  EXPECT_EQ((*r)["bytes"], 5 + std::string("bytes of a.b.c/x.txt").size() + std::string("bytes of a.b.c/sub/y.txt").size());
  EXPECT_EQ((*r)["restorable"], true);
  EXPECT_EQ((*r)["rel_path"], "a.b.c");
  fs::path place = (*r)["trash_path"].get<std::string>();
  EXPECT_EQ(place.parent_path(), trash_folders());
  EXPECT_TRUE(place.filename().string().starts_with("a.b.c-"));
  EXPECT_EQ((*r)["manifest"], place.string() + ".manifest.json");
  EXPECT_FALSE(fs::exists(root / "a.b.c"));
  EXPECT_EQ(tree(place), before);

  auto manifest = util::parse_json(read_file(place.string() + ".manifest.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ((*manifest)["rel_path"], "a.b.c");
  EXPECT_EQ((*manifest)["assets"].size(), 3u);
  EXPECT_EQ((*manifest)["library_id"], lib);
  EXPECT_EQ(rel_paths(), std::vector<std::string>{"a.b.cd/z.txt"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_tag"), 0);
  // The folder's own dir and grp keys and the key of its asset are gone. The key of the subfolder
  // stays, and so does that of the similarly named neighbour.
  EXPECT_EQ(keys(), (std::vector<std::string>{"dir:a.b.c/sub", "grp:a.b.cd|doc"}));
  EXPECT_TRUE(db::get_meta(conn, "last_folder_sync"));

  auto back = fsops::restore_folder(conn, lib, place.string());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(util::dump_compact(*back), R"({"ok":true,"rel_path":"a.b.c","restored":true})");
  EXPECT_EQ(tree(root / "a.b.c"), before);
  EXPECT_FALSE(fs::exists(place.string() + ".manifest.json"));
  // The same ids are back because ids depend on library and path, and the folder returned to its
  // old path. The tags are not brought back, as the next check shows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE id IN ('" + a + "', '" + b + "', '" + keep + "')"), 3);
  EXPECT_EQ(tags_of(a), std::vector<std::string>{});
  // Restoring used up the manifest, so a second attempt finds no record. rfind with position 0
  // tests for a prefix, leaving the end of the message open.
  EXPECT_EQ(fsops::restore_folder(conn, lib, place.string()).error().rfind("找不到回收站记录：", 0), 0u);
}

TEST_F(FolderTrash, SameNameTwiceKeepsTwoManifests) {
  fs::create_directories(root / "d1" / "x");
  fs::create_directories(root / "d2" / "x");
  auto first = fsops::delete_folder(conn, lib, "d1/x");
  auto second = fsops::delete_folder(conn, lib, "d2/x");
  ASSERT_TRUE(first && second);
  // Both folders are called x and are deleted one right after the other. With equal trash paths
  // the second manifest would replace the first, and one origin would be lost.
  EXPECT_NE((*first)["trash_path"], (*second)["trash_path"]);
  // Restoring in reverse order shows that each manifest leads to its own parent, d2 here and d1
  // next.
  ASSERT_TRUE(fsops::restore_folder(conn, lib, (*second)["trash_path"].get<std::string>()));
  ASSERT_TRUE(fsops::restore_folder(conn, lib, (*first)["trash_path"].get<std::string>()));
  EXPECT_TRUE(fs::is_directory(root / "d1" / "x"));
  EXPECT_TRUE(fs::is_directory(root / "d2" / "x"));
}

TEST_F(FolderTrash, UnsafeCharactersAndRefusals) {
  // On Linux this makes a single folder with a backslash in its name, so it does exist on disk and
  // still cannot be reached through a relative path.
  fs::create_directories(root / "a:b\\c");
  auto r = fsops::delete_folder(conn, lib, "a:b\\c");
  // "\" is a separator in relative paths, so the folder named here is "a:b/c".
  EXPECT_EQ(r.error(), "文件夹不存在：a:b/c");
  fs::create_directories(root / "p:q");
  auto ok = fsops::delete_folder(conn, lib, "p:q");
  ASSERT_TRUE(ok) << ok.error();
  // The colon is replaced in the trash name, p:q becoming p_q, while the folder itself was found
  // under its real name.
  EXPECT_TRUE(fs::path((*ok)["trash_path"].get<std::string>()).filename().string().starts_with("p_q-"));

  // A lone slash comes down to the root, which must be refused or the whole library would go to
  // the trash.
  EXPECT_EQ(fsops::delete_folder(conn, lib, "/").error(), "不能删除素材库根目录");
  EXPECT_EQ(fsops::delete_folder(conn, lib, "nope").error(), "文件夹不存在：nope");
}

TEST_F(FolderTrash, RestoreRefusals) {
  fs::create_directories(root / "f");
  auto r = fsops::delete_folder(conn, lib, "f");
  ASSERT_TRUE(r);
  std::string place = (*r)["trash_path"];
  // Takes the original place again after the deletion. The restore must neither merge into it nor
  // lose the copy in the trash.
  fs::create_directories(root / "f");
  EXPECT_EQ(fsops::restore_folder(conn, lib, place).error(), "原位置已存在同名文件夹「f」");
  EXPECT_TRUE(fs::exists(place));
  fs::remove(root / "f");

  // A folder in the right place but with no manifest next to it cannot be restored, since its
  // origin is unknown.
  fs::create_directories(trash_folders() / "bare");
  EXPECT_EQ(fsops::restore_folder(conn, lib, (trash_folders() / "bare").string()).error().rfind("找不到回收站记录：", 0), 0u);
  // An empty and an absent rel_path count as incomplete. A path that climbs out or is absolute
  // gets its own error, so an edited manifest cannot place a folder outside the library.
  struct Case {
    std::string manifest, error;
  } cases[] = {
      {R"({"rel_path":""})", "回收站记录不完整"},
      {R"({"other":1})", "回收站记录不完整"},
      {R"({"rel_path":"../escape"})", "路径无效：../escape"},
      {R"({"rel_path":"/etc/x"})", "路径无效：/etc/x"},
  };
  for (const auto& c : cases) {
    write_file(trash_folders() / "bare.manifest.json", c.manifest);
    EXPECT_EQ(fsops::restore_folder(conn, lib, (trash_folders() / "bare").string()).error(), c.error) << c.manifest;
  }
  write_file(trash_folders() / "bare.manifest.json", "{not json");
  EXPECT_FALSE(fsops::restore_folder(conn, lib, (trash_folders() / "bare").string()));
  EXPECT_TRUE(fs::exists(trash_folders() / "bare"));

  // Only places inside the trash's folders subfolder.
  fs::create_directories(tmp() / "elsewhere" / "g");
  // Folder and manifest are complete here, which leaves the location as the reason for the
  // refusal.
  write_file(tmp() / "elsewhere" / "g.manifest.json", R"({"rel_path":"g"})");
  EXPECT_EQ(fsops::restore_folder(conn, lib, (tmp() / "elsewhere" / "g").string()).error(),
            "不是回收站里的文件夹：" + (tmp() / "elsewhere" / "g").string());
  EXPECT_TRUE(fs::exists(tmp() / "elsewhere" / "g"));
}

TEST_F(FolderTrash, RestoreRecreatesAMissingParent) {
  fs::create_directories(root / "p" / "q");
  auto r = fsops::delete_folder(conn, lib, "p/q");
  ASSERT_TRUE(r);
  // The former parent is gone, so the restore has to create p before it can put q back.
  fs::remove_all(root / "p");
  ASSERT_TRUE(fsops::restore_folder(conn, lib, (*r)["trash_path"].get<std::string>()));
  EXPECT_TRUE(fs::is_directory(root / "p" / "q"));
}

TEST_F(FolderTrash, FailedIndexUpdateBringsTheFolderBack) {
  add_asset("f/x.txt");
  // Makes the removal of the rows fail. The folder must then be at its old path again with its row
  // intact.
  exec("CREATE TRIGGER boom BEFORE DELETE ON asset BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto before = tree(root);
  EXPECT_EQ(fsops::delete_folder(conn, lib, "f").error(), "boom");
  EXPECT_EQ(tree(root), before);
  // tree() gives an empty list for an absent folder too, so this holds whether or not the trash
  // subfolder was created.
  EXPECT_EQ(tree(trash_folders()), std::vector<std::string>{});  // no manifest left behind
  EXPECT_EQ(rel_paths(), std::vector<std::string>{"f/x.txt"});
}

TEST_F(FolderTrash, TrashOnAnotherFileSystem) {
  // /dev/shm is normally a memory file system of its own, and a plain rename does not work across
  // file systems, so the tree has to be copied and then removed. mkdtemp fills in the X characters
  // in place, hence a writable array.
  char tmpl[] = "/dev/shm/corvane-test-XXXXXX";
  if (!::mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm";
  fs::path shm = tmpl;
  testing_support::ScopedEnv trash("CORVANE_TRASH_DIR", shm.string());
  write_file(root / "f" / ".hidden", "h");
  write_file(root / "f" / "sub" / "a.txt", "a");
  auto before = tree(root / "f");
  auto r = fsops::delete_folder(conn, lib, "f");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(fs::exists(root / "f"));
  EXPECT_EQ(tree((*r)["trash_path"].get<std::string>()), before);
  ASSERT_TRUE(fsops::restore_folder(conn, lib, (*r)["trash_path"].get<std::string>()));
  EXPECT_EQ(tree(root / "f"), before);
  // This folder lies outside tmp(), so the test removes it itself.
  fs::remove_all(shm);
}

}  // namespace
