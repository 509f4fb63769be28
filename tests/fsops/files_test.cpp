// Creating empty files and giving assets new names.
#include <gtest/gtest.h>

#include "fsops/fsops.hpp"
#include "library_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Checks fsops::create_file and fsops::rename_asset against a real folder and a real index, both
// set up anew by the fixture for each test. A test seeds files and rows, makes the call on the
// fixture's connection, then compares the returned JSON or error text with what is on disk and
// with the asset, tag, canvas and log rows. Database failures are provoked with SQLite triggers
// that abort, which shows what remains on disk when the index refuses a change.
class Files : public fixture::Library {};

TEST_F(Files, CreateFileTrimsNormalisesAndRescans) {
  fs::create_directories(root / "photos");
  auto r = fsops::create_file(conn, lib, " /photos/ ", " note.txt ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["name"], "note.txt");
  EXPECT_EQ((*r)["rel_path"], "photos/note.txt");
  EXPECT_EQ((*r)["ok"], true);
  ASSERT_TRUE((*r)["scan"].contains("added")) << r->dump();
  EXPECT_EQ((*r)["scan"]["added"], 1);
  EXPECT_TRUE(fs::is_regular_file(root / "photos" / "note.txt"));
  EXPECT_EQ(fs::file_size(root / "photos" / "note.txt"), 0u);
  EXPECT_EQ(rel_paths(), std::vector<std::string>{"photos/note.txt"});
  EXPECT_EQ(texts("SELECT payload_json FROM op_log WHERE op = 'create'"),
            std::vector<std::string>{R"({"name":"note.txt","parent":"photos","size":0})"});

  // An empty parent means the library root, so the relative path is the bare name with no leading
  // slash.
  auto at_root = fsops::create_file(conn, lib, "", "a.md");
  ASSERT_TRUE(at_root);
  EXPECT_EQ((*at_root)["rel_path"], "a.md");
}

TEST_F(Files, CreateFileRefusals) {
  // A folder, not a file, holds the name a.txt, so the first case shows that a directory blocks
  // the creation too.
  fs::create_directories(root / "a.txt");
  // This one exists but is a file; named as a parent, it must give the same error as a parent that
  // is not there.
  fixture::write_file(root / "plain.txt", "x");
  struct Case {
    std::string parent, name, error;
  } cases[] = {
      {"", "a.txt", "「根目录」下已存在同名文件「a.txt」"},
      {"nope", "b.txt", "上级文件夹不存在：nope"},
      {"plain.txt", "b.txt", "上级文件夹不存在：plain.txt"},
      {"", "Makefile", "文件名需要带扩展名，例如 note.txt"},
      {"", "", "文件名不能为空"},
  };
  for (const auto& c : cases) {
    auto r = fsops::create_file(conn, lib, c.parent, c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(Files, CreateFileReportsAFailedRescanButKeepsTheFile) {
  // Inserts into asset now abort, so the rescan cannot record the new file. The call still
  // succeeds: the file stays, and scan carries an error in place of its counts.
  exec("CREATE TRIGGER boom BEFORE INSERT ON asset BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto r = fsops::create_file(conn, lib, "", "x.txt");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["ok"], true);
  EXPECT_TRUE((*r)["scan"].contains("error")) << r->dump();
  EXPECT_TRUE(fs::exists(root / "x.txt"));
}

TEST_F(Files, RenameMovesIdTagsKeyAndKind) {
  std::string id = add_asset("d/a.jpg");
  tag(id, "t");
  canvas_key("asset:" + id);
  auto r = fsops::rename_asset(conn, lib, id, " a.txt ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(util::dump_compact(*r), R"({"from":"d/a.jpg","name":"a.txt","ok":true,"rel_path":"d/a.txt"})");
  // Ids are computed from library and relative path, so a rename gives the asset a new id. Its tag
  // and its canvas key must be carried over to that id or they would be orphaned.
  std::string nid = models::asset_id(lib, "d/a.txt");
  EXPECT_EQ(texts("SELECT name || ' ' || ext || ' ' || kind FROM asset WHERE id = '" + nid + "'"),
            std::vector<std::string>{"a.txt txt " + std::string(models::classify("txt"))});
  EXPECT_EQ(tags_of(nid), std::vector<std::string>{"t"});
  EXPECT_EQ(keys(), std::vector<std::string>{"asset:" + nid});
  EXPECT_TRUE(fs::exists(root / "d" / "a.txt"));
  EXPECT_FALSE(fs::exists(root / "d" / "a.jpg"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE op = 'rename' AND entity_id = 'd/a.txt'"), 1);

  // After trimming, this is the name the asset already has. The reply says unchanged, and the log
  // still holds the single rename from before.
  auto same = fsops::rename_asset(conn, lib, nid, "  a.txt ");
  ASSERT_TRUE(same);
  EXPECT_EQ(util::dump_compact(*same), R"({"from":"d/a.txt","ok":true,"rel_path":"d/a.txt","unchanged":true})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE op = 'rename'"), 1);
}

TEST_F(Files, RenameRefusalsChangeNothing) {
  std::string a = add_asset("a.jpg");
  add_asset("taken.jpg");
  // A row without a file: the disk shows nothing in the way, so the index has to be consulted as
  // well. That is why this case has another message than taken.jpg.
  add_asset("ghost.jpg", /*missing=*/true, /*on_disk=*/false);
  std::string gone = add_asset("gone.jpg", true, false);
  int64_t other = add_library(tmp() / "other");
  // The row belongs to the second library, so asking for its id within lib must look the same as
  // asking for an unknown id.
  std::string foreign = add_asset("f.jpg", false, false, other);
  struct Case {
    std::string id, name, error;
  } cases[] = {
      {a, "taken.jpg", "目标位置已存在同名文件「taken.jpg」"},
      {a, "ghost.jpg", "目标位置已存在同名素材「ghost.jpg」，已取消本次操作"},
      {a, "b", "文件名需要带扩展名，例如 note.txt"},
      {gone, "g2.jpg", "源文件不存在"},
      {foreign, "x.jpg", "素材不存在"},
      {"nope", "x.jpg", "素材不存在"},
  };
  auto before = tree(root);
  for (const auto& c : cases) {
    auto r = fsops::rename_asset(conn, lib, c.id, c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error);
  }
  // The snapshot covers the disk alone; the row is checked separately below, since a changed path
  // would have changed its id.
  EXPECT_EQ(tree(root), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE id = '" + a + "'"), 1);
}

TEST_F(Files, FailedIndexUpdateRenamesTheFileBack) {
  std::string a = add_asset("a.jpg");
  // Fires when an update sets the name column. The trigger's own text comes back as the error, and
  // disk and row must still agree on a.jpg.
  exec("CREATE TRIGGER boom BEFORE UPDATE OF name ON asset BEGIN SELECT RAISE(ABORT, 'boom'); END");
  EXPECT_EQ(fsops::rename_asset(conn, lib, a, "b.jpg").error(), "boom");
  EXPECT_TRUE(fs::exists(root / "a.jpg"));
  EXPECT_FALSE(fs::exists(root / "b.jpg"));
  EXPECT_EQ(rel_paths(), std::vector<std::string>{"a.jpg"});
}

}  // namespace
