// Libraries: adding (canonical path, stored form, active flag, operation
// log), listing and selecting, directly and through the dispatcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sqlite3.h>
#include <stdlib.h>

#include "commands/dispatch.hpp"
#include "commands/libraries.hpp"
#include "db/db.hpp"
#include "support/support.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// Runs the library commands against a real index in a temporary data directory and checks both the
// returned record and the rows left in library, op_log and meta. The environment members take
// effect while the fixture is built, and SetUp then opens the connection that the tests share with
// the commands. Most tests call the inner functions directly with that connection. The last one
// moves the connection into an AppState and sends JSON through the dispatcher, so conn_ must not
// be used after that point.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { conn_ = *db::open(); }

  // Reads the first column of the first row, so the query has to yield a row, as COUNT(*) does
  // even on an empty table.
  int64_t count(const std::string& sql) {
    auto st = conn_.prepare(sql);
    EXPECT_TRUE(st) << st.error();
    EXPECT_TRUE(*st->step());
    return *st->get_int(0);
  }
  // Reads the column as it stands in the table. This can differ from the path a command returns: a
  // portable library is stored as "@pkg/..." but reported as an absolute path.
  std::string stored_path(int64_t id) {
    auto st = conn_.prepare("SELECT path FROM library WHERE id = ?1");
    st->bind(1, id);
    EXPECT_TRUE(*st->step());
    return *st->get_text(0);
  }

  // Declaration order matters here. tmp_ must exist before data_ can take a path from it, and
  // since destruction runs in reverse, the connection goes before the environment is restored and
  // the directory removed.
  TempDir tmp_;
  // The data directory is a subfolder of tmp_, so test folders can sit beside it, inside it or
  // around it.
  ScopedEnv data_{"CORVANE_DATA_DIR", (tmp_ / "data").string()};
  // Gives the variable no value, so that a setting in the caller's shell cannot switch the tests
  // to portable mode.
  ScopedEnv portable_{"CORVANE_PORTABLE", std::nullopt};
  db::Conn conn_;
};

TEST_F(LibraryTest, AddingThroughALinkStoresTheTargetAndMakesItActive) {
  fs::create_directories(tmp_ / "photos/2024");
  fs::create_directory_symlink(tmp_ / "photos", tmp_ / "link");
  // The path passes through the link, a "." and a "..", and still means photos: link/./2024/..
  // goes down into 2024 and back up.
  auto viaLink = commands::add_library_inner(conn_, (tmp_ / "link/./2024/..").string());
  ASSERT_TRUE(viaLink) << viaLink.error();
  // Canonical as well, because the temporary directory may itself be reached through a link.
  const std::string target = fs::canonical(tmp_ / "photos").string();
  EXPECT_EQ(viaLink->path, target);
  // The name comes from the resolved folder. The last part of the path as given would be ".." and
  // the link's own name "link".
  EXPECT_EQ(viaLink->name, "photos");
  EXPECT_TRUE(viaLink->active);
  EXPECT_EQ(viaLink->asset_count, 0);
  EXPECT_EQ(viaLink->last_scanned_at, std::nullopt);
  EXPECT_EQ(stored_path(viaLink->id), target);
  // The active library is kept in meta as the id in decimal text, not as a column of the library
  // row.
  EXPECT_EQ(db::get_meta(conn_, "active_library_id"), std::to_string(viaLink->id));

  // A folder inside an existing library may be a library of its own, and adding it moves the
  // active mark to it.
  auto other = commands::add_library_inner(conn_, (tmp_ / "photos/2024").string());
  ASSERT_TRUE(other);
  EXPECT_EQ(db::get_meta(conn_, "active_library_id"), std::to_string(other->id));

  // The same folder again: same row, first name and added_at kept, active again.
  ASSERT_TRUE(conn_.exec("UPDATE library SET name = 'kept' WHERE id = " + std::to_string(viaLink->id)));
  // The first add came through the link and this one uses the target itself. Both resolve to the
  // same stored path, which is how the existing row is found.
  auto again = commands::add_library_inner(conn_, target);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, viaLink->id);
  EXPECT_EQ(again->name, "kept");
  EXPECT_EQ(again->added_at, viaLink->added_at);
  EXPECT_TRUE(again->active);
  // Three adds leave two rows but three log entries, because adding a known folder again is logged
  // too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM library"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE entity = 'library' AND op = 'add'"), 3);
  // Two entries carry this entity id by now. The lowest seq is the add made through the link, so
  // the payload below shows that even then the resolved path was logged.
  auto st = conn_.prepare("SELECT payload_json FROM op_log WHERE entity_id = ?1 ORDER BY seq LIMIT 1");
  st->bind(1, std::to_string(viaLink->id));
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->get_text(0), "{\"path\":\"" + target + "\",\"stored\":\"" + target + "\"}");
}

// Both loops must leave the library table empty, which is checked once after them. The allowed
// folders come last because they do add rows.
TEST_F(LibraryTest, AddErrorsAndTheFileSystemRoot) {
  write_file(tmp_ / "file.txt", "x");
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {tmp_ / "absent", "无法访问该文件夹: No such file or directory"},
      {tmp_ / "file.txt/below", "无法访问该文件夹: Not a directory"},
      {tmp_ / "file.txt", "选择的不是文件夹"},
      {"", "无法访问该文件夹: No such file or directory"},
      {(tmp_ / "file.txt").string() + std::string("\0", 1) + "x", "无法访问该文件夹: Invalid argument"},
      // The application's own data: the data directory or a folder inside it.
      {tmp_ / "data", "不能把应用数据目录、其中的文件夹或它的上级目录添加为素材库"},
      {tmp_ / "data" / "diagnostics", "不能把应用数据目录、其中的文件夹或它的上级目录添加为素材库"},
      {tmp_ / "link-to-data" / "diagnostics", "不能把应用数据目录、其中的文件夹或它的上级目录添加为素材库"},
  };
  // The table above holds just path text, so the link and the folder can be made after it. They
  // must exist before the loop, or the last two cases would fail with "No such file or directory"
  // instead.
  fs::create_directory_symlink(tmp_ / "data", tmp_ / "link-to-data");
  fs::create_directories(tmp_ / "data" / "diagnostics");
  for (const auto& c : cases) {
    // native() hands over the whole string, including the embedded zero byte. Cut at that byte,
    // the path would name file.txt and give the "not a folder" message instead of "Invalid
    // argument".
    auto r = commands::add_library_inner(conn_, c.path.native());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  // The whole disk and the kernel's virtual file systems are refused, also
  // when reached through "..".
  const Case refused[] = {
      {"/", "不能把根目录 / 添加为素材库"},
      {tmp_ / ".." / ".." / ".." / ".." / ".." / ".." / ".." / "..", "不能把根目录 / 添加为素材库"},
      {"/proc", "不能把系统虚拟目录添加为素材库：/proc"},
      {"/proc/self", "不能把系统虚拟目录添加为素材库：/proc/" + std::to_string(::getpid())},
      {"/sys", "不能把系统虚拟目录添加为素材库：/sys"},
      {"/sys/kernel", "不能把系统虚拟目录添加为素材库：/sys/kernel"},
      {"/dev", "不能把系统虚拟目录添加为素材库：/dev"},
  };
  // Going up past the top is harmless, as ".." at / stays at /. /proc/self is a link to the
  // calling process's directory, so the message for it ends in this test's own process id.
  for (const auto& c : refused) {
    auto r = commands::add_library_inner(conn_, c.path.native());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM library"), 0);

  // The self-test's own fixtures in the data directory stay allowed, and so
  // does a folder that holds the data directory (its scan leaves it out).
  fs::create_directories(tmp_ / "data" / "selftest-folders");
  // Same parent as the refused "diagnostics" folder, so it is the folder name that makes the
  // difference.
  EXPECT_TRUE(commands::add_library_inner(conn_, (tmp_ / "data" / "selftest-folders").string()));
  auto holder = commands::add_library_inner(conn_, tmp_.path().native());
  ASSERT_TRUE(holder) << holder.error();
  EXPECT_EQ(holder->path, fs::canonical(tmp_.path()).string());
}

// Adds one folder twice, first with portable mode on and then off. It has to lie under
// db::exe_root(), since the stored portable path is relative to that directory.
TEST_F(LibraryTest, PortableLibrariesAreStoredRelativeToThePortableRoot) {
  auto exe = db::exe_root();
  ASSERT_TRUE(exe);
  std::string tmpl = (*exe / "portable-lib-XXXXXX").string();
  // mkdtemp replaces the X characters in the buffer itself, so tmpl holds the real directory name
  // afterwards. That is why it must be a writable string.
  ASSERT_TRUE(::mkdtemp(tmpl.data()));
  const fs::path inside = tmpl;
  // Removes the folder even when an ASSERT leaves the test early. tmp_ cannot do this, as the
  // folder lies outside it.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{inside};
  fs::create_directories(inside / "shots");
  const std::string rel = inside.filename().string() + "/shots";

  // Kept outside the block so that its id can be compared once portable mode is off again.
  std::optional<models::Library> portable;
  {
    // The mode changes while the connection stays open, so it is read when a library is added and
    // not fixed when the index is opened.
    ScopedEnv on("CORVANE_PORTABLE", "1");
    auto r = commands::add_library_inner(conn_, (inside / "shots").string());
    ASSERT_TRUE(r) << r.error();
    portable = *r;
    // A folder "portable-lib-ab12cd/shots" is stored as "@pkg/portable-lib-ab12cd/shots", with no
    // absolute part. The returned path has the prefix expanded again.
    EXPECT_EQ(stored_path(r->id), "@pkg/" + rel);
    EXPECT_EQ(r->path, (fs::canonical(*exe) / rel).string());
  }
  // Outside portable mode the same folder is another library.
  auto plain = commands::add_library_inner(conn_, (inside / "shots").string());
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->id, portable->id);
  EXPECT_EQ(stored_path(plain->id), fs::canonical(inside / "shots").string());
}

TEST_F(LibraryTest, ListingAndSelecting) {
  EXPECT_EQ(commands::list_libraries_inner(conn_)->size(), 0u);
  // In insertion order the ids are 1 for b, 2 for a and 3 for c. The list must come back as a, b,
  // c, which follows added_at and not the id.
  ASSERT_TRUE(conn_.exec("INSERT INTO library(path, name, added_at, last_scanned_at) VALUES('/b', 'b', 20, 5), "
                         "('/a', 'a', 10, NULL), ('/c', 'c', 30, NULL)"));
  // All three assets belong to library 1, which is b. x2 is marked missing, so the count expected
  // below is 2 and not 3.
  ASSERT_TRUE(conn_.exec("INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, missing, "
                         "created_at) VALUES('x1', 1, 'x1', 'x1', '', 'other', 1, 1, 1, 0, 1), "
                         "('x2', 1, 'x2', 'x2', '', 'other', 1, 1, 1, 1, 1), ('x3', 1, 'x3', 'x3', '', 'other', 1, 1, 1, 0, 1)"));
  auto libs = commands::list_libraries_inner(conn_);
  ASSERT_TRUE(libs);
  ASSERT_EQ(libs->size(), 3u);
  EXPECT_EQ((*libs)[0].name, "a");
  EXPECT_EQ((*libs)[1].name, "b");
  EXPECT_EQ((*libs)[1].asset_count, 2);
  EXPECT_EQ((*libs)[1].last_scanned_at, 5);
  for (const auto& l : *libs) EXPECT_FALSE(l.active);  // no meta row yet

  // An unknown id is refused before meta is touched, so no active id is left pointing at a library
  // that does not exist.
  auto unknown = commands::set_active_library_inner(conn_, 999);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "library not found");
  EXPECT_EQ(db::get_meta(conn_, "active_library_id"), std::nullopt);
  ASSERT_TRUE(commands::set_active_library_inner(conn_, 3));
  libs = commands::list_libraries_inner(conn_);
  EXPECT_TRUE((*libs)[2].active);
  EXPECT_FALSE((*libs)[0].active);

  // A row that cannot be read is left out; the rest is listed.
  ASSERT_TRUE(conn_.exec("INSERT INTO library(path, name, added_at) VALUES('/d', 'd', 'not a number')"));
  // SQLite accepts text that does not convert to a number, so the insert succeeds and the table
  // has four rows. Reading added_at as an integer then fails for /d, which leaves three.
  EXPECT_EQ(commands::list_libraries_inner(conn_)->size(), 3u);
}

// Unlike a single unreadable row, which is skipped, a failing step ends the listing with an error.
// Otherwise a caller would take the rows read so far for the complete list.
TEST_F(LibraryTest, AListingThatFailsMidwayIsAnErrorNotAShortList) {
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(conn_.exec("INSERT INTO library(path, name, added_at) VALUES('/l" + std::to_string(i) + "', 'l', " +
                           std::to_string(i) + ")"));
  int budget = 0;
  // SQLite calls this about once per 50 virtual machine instructions, and a nonzero result aborts
  // the statement. The 21st call returns 1, so the query stops after roughly 1050 instructions,
  // which the 50 rows make sure it reaches.
  sqlite3_progress_handler(
      conn_.handle(), 50, [](void* b) -> int { return ++*static_cast<int*>(b) > 20; }, &budget);
  auto libs = commands::list_libraries_inner(conn_);
  // Taken off before anything else runs on the connection, since the handler keeps a pointer to
  // the local budget.
  sqlite3_progress_handler(conn_.handle(), 0, nullptr, nullptr);
  ASSERT_FALSE(libs);
  EXPECT_EQ(libs.error(), "interrupted");
}

TEST_F(LibraryTest, CommandsThroughTheDispatcher) {
  state::AppState state(std::move(conn_));
  testing_support::RecordingSink sink;
  commands::Env env{state, sink, {}};
  fs::create_directories(tmp_ / "lib");

  auto added = commands::dispatch(env, "add_library", util::dump_compact(util::Json{{"path", (tmp_ / "lib").string()}}));
  ASSERT_TRUE(added) << added.error();
  // The reply is parsed just to learn added_at, which cannot be known beforehand. The comparison
  // itself is on the text, so it also fixes the member order.
  auto lib = util::parse_json(*added);
  ASSERT_TRUE(lib);
  EXPECT_EQ(*added, "{\"id\":1,\"path\":\"" + fs::canonical(tmp_ / "lib").string() + "\",\"name\":\"lib\",\"added_at\":" +
                        std::to_string((*lib)["added_at"].get<int64_t>()) +
                        ",\"last_scanned_at\":null,\"active\":true,\"asset_count\":0}");

  auto listed = commands::dispatch(env, "list_libraries", "{}");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, "[" + *added + "]");

  // A command with nothing to return answers with the JSON text null.
  EXPECT_EQ(commands::dispatch(env, "set_active_library", R"({"libraryId": 1})").value_or("?"), "null");
  EXPECT_EQ(commands::dispatch(env, "set_active_library", R"({"libraryId": 7})").error(), "library not found");
  EXPECT_EQ(commands::dispatch(env, "add_library", R"({"path": "/definitely/not/here"})").error(),
            "无法访问该文件夹: No such file or directory");
  EXPECT_FALSE(commands::dispatch(env, "add_library", R"({})"));
  // A string is not converted to a number, so "1" is refused although library 1 exists.
  EXPECT_FALSE(commands::dispatch(env, "set_active_library", R"({"libraryId": "1"})"));
}

}  // namespace
