// Moving asset files to the trash, and opening or revealing them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "fsops/fsops.hpp"
#include "fsops/tree.hpp"
#include "library_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using fixture::read_file;
using fixture::write_file;
using testing_support::ScopedEnv;

// Runs the trash_assets, open_asset and reveal_asset commands against a temporary library and
// checks the returned JSON, the files on disk and the database rows. The trash tests go through
// one helper that records a command error as a test failure and hands back a null Json, so later
// checks still run. The open and reveal tests put fake gio and dbus-send scripts first on PATH.
// Each script appends its arguments to calls.txt, which the tests poll until enough lines have
// arrived.
class Trash : public fixture::Library {
 protected:
  util::Json trash(const std::vector<std::string>& ids) {
    auto r = call("trash_assets", {{"assetIds", ids}});
    EXPECT_TRUE(r) << r.error();
    return r ? *r : util::Json();
  }
};

TEST_F(Trash, NumbersClashingNamesAndKeepsRows) {
  std::string a = add_asset("one/photo.jpg"), b = add_asset("two/photo.jpg");
  tag(a, "t");
  auto r = trash({a, b});
  fs::path dir = tmp() / "trash";
  EXPECT_EQ(r["moved"], 2);
  EXPECT_EQ(r["trash_dir"], dir.string());
  EXPECT_EQ(r["items"][0]["to"], (dir / "photo.jpg").string());
  // The number goes after the whole name, extension included, unlike fsops::unique_path, which
  // would give "photo 2.jpg".
  EXPECT_EQ(r["items"][1]["to"], (dir / "photo.jpg (2)").string());
  EXPECT_EQ(r["items"][1]["name"], "photo.jpg");
  EXPECT_EQ(read_file(dir / "photo.jpg (2)"), "bytes of two/photo.jpg");
  EXPECT_FALSE(fs::exists(root / "one" / "photo.jpg"));
  // Trashing keeps both rows and only flags them missing, which is why the tag on the first asset
  // survives.
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE missing = 1"), 2);
  EXPECT_EQ(tags_of(a), std::vector<std::string>{"t"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE op = 'trash'"), 2);
  // No info files outside a desktop trash.
  EXPECT_FALSE(fs::exists(tmp() / "info"));
}

TEST_F(Trash, SkipsAndEmptyList) {
  // Two reasons cover four refusals. A row flagged missing and an unknown id share the first; a
  // row without a file and a row whose path is a folder share the second.
  std::string missing = add_asset("m.jpg", true);
  std::string gone = add_asset("g.jpg", false, false);
  fs::create_directories(root / "dir.jpg");
  std::string dir = add_asset("dir.jpg", false, false);
  auto r = trash({missing, "nope", gone, dir});
  // Comparing the dumped text also fixes the order: skipped entries follow the order of the
  // requested ids.
  EXPECT_EQ(util::dump_compact(r["skipped"]),
            R"([{"id":")" + missing + R"(","reason":"素材不存在或已丢失"},{"id":"nope","reason":"素材不存在或已丢失"},)"
            R"({"id":")" + gone + R"(","reason":"源文件不存在"},{"id":")" + dir + R"(","reason":"源文件不存在"}])");

  // Even an empty request creates the trash folder, with all its missing parents, and reports its
  // path.
  ScopedEnv nested("CORVANE_TRASH_DIR", (tmp() / "deep" / "er" / "trash").string());
  auto empty = trash({});
  EXPECT_EQ(util::dump_compact(empty), R"({"items":[],"moved":0,"skipped":[],"trash_dir":")" +
                                           (tmp() / "deep" / "er" / "trash").string() + R"("})");
  EXPECT_TRUE(fs::is_directory(tmp() / "deep" / "er" / "trash"));
}

TEST_F(Trash, DesktopTrashGetsInfoFiles) {
  ScopedEnv no_override("CORVANE_TRASH_DIR", std::nullopt);
  ScopedEnv xdg("XDG_DATA_HOME", (tmp() / "xdg").string());
  ScopedEnv no_portable("CORVANE_PORTABLE", std::nullopt);
  if (db::trash_dir() != tmp() / "xdg" / "Trash" / "files") GTEST_SKIP() << "portable layout";
  std::string a = add_asset("my photo.jpg");
  auto r = trash({a});
  EXPECT_EQ(r["items"][0]["to"], (tmp() / "xdg" / "Trash" / "files" / "my photo.jpg").string());
  std::string info = read_file(tmp() / "xdg" / "Trash" / "info" / "my photo.jpg.trashinfo");
  // rfind with position 0 matches only at the start, so this is a prefix test. The deletion date
  // changes from run to run and is left out of it.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + fsops::escape_path(root / "my photo.jpg") + "\nDeletionDate=", 0), 0u)
      << info;
  // A name whose info file is taken moves on to the next name.
  write_file(tmp() / "xdg" / "Trash" / "info" / "b.jpg.trashinfo", "stale");
  // files/b.jpg is free here and only its info name is taken. A name must be free in both folders,
  // so the file and its info file move to "b.jpg (2)" together.
  std::string b = add_asset("b.jpg");
  auto r2 = trash({b});
  EXPECT_EQ(r2["items"][0]["to"], (tmp() / "xdg" / "Trash" / "files" / "b.jpg (2)").string());
  EXPECT_TRUE(fs::exists(tmp() / "xdg" / "Trash" / "info" / "b.jpg (2).trashinfo"));
}

TEST_F(Trash, AnotherFileSystemCopiesThenRemoves) {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array.
  char tmpl[] = "/dev/shm/corvane-test-XXXXXX";
  if (!::mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm";
  fs::path shm = tmpl;
  ScopedEnv env("CORVANE_TRASH_DIR", shm.string());
  std::string a = add_asset("a.jpg");
  auto r = trash({a});
  EXPECT_EQ(r["moved"], 1);
  EXPECT_EQ(read_file(shm / "a.jpg"), "bytes of a.jpg");
  EXPECT_FALSE(fs::exists(root / "a.jpg"));
  fs::remove_all(shm);
}

// Fake desktop tools on PATH that record their arguments.
class OpenReveal : public fixture::Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    bin = tmp() / "bin";
    fs::create_directories(bin);
    tool("gio", 0);
    tool("dbus-send", 0);
    path_env = std::make_unique<ScopedEnv>("PATH", bin.string() + ":/usr/bin:/bin");
  }
  void tool(const std::string& name, int exit_code) {
    fs::path script = bin / name;
    // One line is logged per run. Calling tool() again for the same name replaces the script,
    // which lets a test change its exit code half-way.
    write_file(script, "#!/bin/sh\necho \"$@\" >> \"" + (tmp() / "calls.txt").string() + "\"\nexit " +
                           std::to_string(exit_code) + "\n");
    fs::permissions(script, fs::perms::owner_all);
  }
  // The recorded calls once `lines` of them have arrived.
  std::string calls(std::size_t lines) {
    // Waits at most about five seconds (100 tries of 50 ms), then returns whatever is there, so a
    // missing call fails the comparison instead of hanging.
    for (int i = 0; i < 100; ++i) {
      std::string s = read_file(tmp() / "calls.txt");
      if (static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) >= lines) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return read_file(tmp() / "calls.txt");
  }
  fs::path bin;
  std::unique_ptr<ScopedEnv> path_env;
};

TEST_F(OpenReveal, OpenRevealAndFallback) {
  std::string a = add_asset("d/a b.jpg", /*missing=*/true);  // marked missing, file present
  auto opened = call("open_asset", {{"assetId", a}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->is_null());
  std::string uri = fsops::file_uri(root / "d" / "a b.jpg");
  EXPECT_EQ(calls(1), "open " + uri + "\n");

  ASSERT_TRUE(call("reveal_asset", {{"assetId", a}}));
  EXPECT_NE(calls(2).find("org.freedesktop.FileManager1.ShowItems array:string:" + uri + " string:\n"),
            std::string::npos);

  tool("dbus-send", 1);  // no file manager: open the folder instead
  ASSERT_TRUE(call("reveal_asset", {{"assetId", a}}));
  // The log grows through the whole test: one open, one successful dbus-send, one failed dbus-send
  // and the gio call that replaces it make four lines.
  std::string all = calls(4);
  EXPECT_NE(all.find("open " + fsops::file_uri(root / "d") + "\n"), std::string::npos) << all;
}

TEST_F(OpenReveal, Refusals) {
  EXPECT_EQ(call("open_asset", {{"assetId", "nope"}}).error(), "asset path not found");
  // This row is not flagged missing, yet it is refused because its file is absent. The flagged
  // asset in the test above opens because its file exists.
  std::string gone = add_asset("gone.jpg", false, false);
  EXPECT_EQ(call("reveal_asset", {{"assetId", gone}}).error(), "文件已丢失");
}

}  // namespace
