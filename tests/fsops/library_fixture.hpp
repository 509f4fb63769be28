// A library on a generated folder with rows inserted directly, its own data
// and trash folders, and small readers of the index for assertions. Shared by
// the folder and file-operation tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "models/classify.hpp"
#include "state/state.hpp"
#include "support/support.hpp"

namespace fixture {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

// Gives each test a temporary library with an open index, and the means to fill and read both.
// SetUp points the application's data and trash folders into the temporary folder, opens the
// database and registers root as library lib. Tests then seed rows with add_asset, tag and
// canvas_key, act through conn or through call(), and compare the results of rel_paths, keys,
// tags_of and tree. A subclass that overrides SetUp must call this one first, because root and lib
// are set here.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables must be set before db::open, which would otherwise open a database outside
    // the temporary folder.
    data_env_ = std::make_unique<testing_support::ScopedEnv>("CORVANE_DATA_DIR", (tmp_ / "data").string());
    trash_env_ = std::make_unique<testing_support::ScopedEnv>("CORVANE_TRASH_DIR", (tmp_ / "trash").string());
    auto c = db::open();
    ASSERT_TRUE(c) << c.error();
    conn = std::move(*c);
    root = tmp_ / "lib";
    fs::create_directories(root);
    lib = add_library(root);
  }

  fs::path tmp() const { return tmp_.path(); }

  int64_t add_library(const fs::path& folder) {
    auto st = conn.prepare("INSERT INTO library(path, name, added_at) VALUES(?1, ?2, 1)");
    st->bind(1, folder.string()).bind(2, folder.filename().string());
    // A soft check, because the ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(st->run());
    return conn.last_insert_rowid();
  }

  // A file on disk (unless it exists) and its index row.
  std::string add_asset(const std::string& rel, bool missing = false, bool on_disk = true, int64_t library = 0) {
    if (library == 0) library = lib;
    // The file goes under root whichever library the row names, so a row for a second library
    // wants on_disk=false. A file already there keeps its content, which lets a test write its own
    // bytes first.
    if (on_disk && !fs::exists(root / rel)) write_file(root / rel, "bytes of " + rel);
    // Computed with the function that the tests use as well, so they can predict the id an asset
    // gets at a new path.
    std::string id = models::asset_id(library, rel);
    std::string name = fs::path(rel).filename().string();
    std::string ext = models::ext_of(name);
    // Size and times are fixed numbers that do not describe the file; a test that expects real
    // byte counts must take them from the disk.
    auto st = conn.prepare(
        "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, missing, created_at) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, 9, 1, 1, ?7, 77)");
    st->bind(1, id).bind(2, library).bind(3, rel).bind(4, name).bind(5, ext).bind(6, models::classify(ext))
        .bind(7, missing);
    EXPECT_TRUE(st->run());
    return id;
  }

  void tag(const std::string& asset_id, const std::string& tag_id) {
    // OR IGNORE lets several assets share one tag. The id is pasted into the SQL, so it must not
    // hold a single quote.
    exec("INSERT OR IGNORE INTO tag(id, name, created_at) VALUES('" + tag_id + "', '" + tag_id + "', 1)");
    auto st = conn.prepare("INSERT INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, ?2, 1)");
    st->bind(1, asset_id).bind(2, tag_id);
    EXPECT_TRUE(st->run());
  }

  void canvas_key(const std::string& key, int64_t library = 0) {
    auto st = conn.prepare("INSERT INTO canvas_state(library_id, node_key, x, y, updated_at) VALUES(?1, ?2, 1, 2, 1)");
    st->bind(1, library ? library : lib).bind(2, key);
    EXPECT_TRUE(st->run());
  }

  void exec(const std::string& sql) {
    auto ok = conn.exec(sql);
    // A failure here leaves this helper and not the test, which goes on with the failure recorded.
    ASSERT_TRUE(ok) << ok.error();
  }

  int64_t count(const std::string& sql) {
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st) << sql;
    // The query must yield a row with an integer in its first column, as SELECT COUNT(*) does even
    // when nothing matches.
    auto row = st->step();
    EXPECT_TRUE(row && *row) << sql;
    return *st->get_int(0);
  }

  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st) << sql;
    while (true) {
      auto row = st->step();
      // A failing step ends the list just as the last row does.
      if (!row || !*row) break;
      out.push_back(*st->get_text(0));
    }
    return out;
  }

  std::vector<std::string> rel_paths() {
    // SQLite compares text by bytes here, so a space sorts before a dot: "t/p 2.txt" comes ahead
    // of "t/p.txt".
    return texts("SELECT rel_path FROM asset WHERE library_id = " + std::to_string(lib) + " ORDER BY rel_path");
  }
  std::vector<std::string> keys() {
    return texts("SELECT node_key FROM canvas_state WHERE library_id = " + std::to_string(lib) +
                 " ORDER BY node_key");
  }
  std::vector<std::string> tags_of(const std::string& asset_id) {
    return texts("SELECT tag_id FROM asset_tag WHERE asset_id = '" + asset_id + "' ORDER BY tag_id");
  }

  // Every entry below a folder, "/"-joined, with "/" after folder names.
  static std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> out;
    // An absent folder and an empty one give the same result.
    if (!fs::exists(dir)) return out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      // fs::relative resolves links, so a link is listed under its target: lib/out pointing to
      // outside beside lib appears as "../outside".
      std::string rel = fs::relative(it->path(), dir).string();
      if (it->symlink_status().type() == fs::file_type::directory) rel += "/";
      out.push_back(rel);
    }
    // Directory order is unspecified, so without sorting two equal trees could compare as
    // different.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs one command through the dispatcher on a connection of its own.
  Result<util::Json> call(const std::string& name, const util::Json& args) {
    // Created at the first call and kept for the rest of the test. It works on the same database
    // as conn, through a second connection.
    if (!state_) {
      auto c = db::open();
      EXPECT_TRUE(c);
      state_ = std::make_unique<state::AppState>(std::move(*c));
    }
    commands::Env env{*state_, sink_, {}};
    auto r = commands::dispatch(env, name, util::dump_compact(args));
    if (!r) return fail(r.error());
    auto j = util::parse_json(*r);
    if (!j) return fail("reply is not JSON: " + *r);
    return *j;
  }

  // Declared first and so destroyed last: the folder outlives the connections and the environment
  // settings that refer to it.
  testing_support::TempDir tmp_;
  std::unique_ptr<testing_support::ScopedEnv> data_env_, trash_env_;
  db::Conn conn;
  fs::path root;
  int64_t lib = 0;
  std::unique_ptr<state::AppState> state_;
  state::NullEventSink sink_;
};

}  // namespace fixture
