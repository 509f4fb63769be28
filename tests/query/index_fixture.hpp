// A small index written row by row, in its own data directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "models/classify.hpp"
#include "models/models.hpp"
#include "support/support.hpp"

namespace query_test {

namespace fs = std::filesystem;

// Column values for one asset row, meant for designated initializers: a test names the members it
// cares about, in declaration order as the language requires, and the rest describe a present,
// unmarked image of 100 bytes.
struct Row {
  std::string rel_path;
  std::string kind = "image";
  int64_t size = 100;
  int64_t mtime = 1000;
  int64_t created_at = 1000;
  std::optional<int64_t> width{};
  std::optional<int64_t> height{};
  bool favorite = false;
  bool missing = false;
  std::optional<std::string> color_family{};
};

class IndexTest : public ::testing::Test {
 protected:
  // The base class of the members' setup order: tmp_ must exist before env_ can point the data
  // directory into it, and both must be done before the body opens the database.
  IndexTest() : env_("CORVANE_DATA_DIR", (tmp_ / "data").string()) {
    auto c = db::open();
    // A constructor cannot use the fatal ASSERT macros, so a failed open is only recorded and conn
    // stays default-constructed.
    if (!c) ADD_FAILURE() << c.error();
    else conn = std::move(*c);
  }

  // A library rooted at tmp/<name>; returns its id.
  int64_t add_library(const std::string& name) {
    fs::create_directories(tmp_ / name);
    auto st = conn.prepare("INSERT INTO library(path, name, added_at) VALUES(?1, ?2, 1)");
    st->bind(1, (tmp_ / name).string()).bind(2, name);
    EXPECT_TRUE(st->run());
    // Valid only straight after the insert on this same connection.
    return conn.last_insert_rowid();
  }

  // Inserts an asset row; the name and extension come from the path.
  std::string add_asset(int64_t lib, const Row& r) {
    // The id is computed from library and path, not generated, so a test can use the returned
    // value for links and lookups.
    const std::string id = models::asset_id(lib, r.rel_path);
    // "photos/cat.jpg" gives the name "cat.jpg"; a path without a slash is its own name.
    const auto slash = r.rel_path.rfind('/');
    const std::string name = slash == std::string::npos ? r.rel_path : r.rel_path.substr(slash + 1);
    auto st = conn.prepare(
        "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, width, height, favorite, "
        "missing, created_at, color_family) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    st->bind(1, id).bind(2, lib).bind(3, r.rel_path).bind(4, name).bind(5, models::ext_of(name)).bind(6, r.kind);
    // mtime is bound twice because Row has no ctime: both columns get the same value.
    st->bind(7, r.size).bind(8, r.mtime).bind(9, r.mtime).bind(10, r.width).bind(11, r.height);
    st->bind(12, r.favorite).bind(13, r.missing).bind(14, r.created_at).bind(15, r.color_family);
    auto ok = st->run();
    EXPECT_TRUE(ok) << ok.error();
    return id;
  }

  void add_tag(const std::string& id, const std::string& name, std::optional<std::string> color = std::nullopt) {
    auto st = conn.prepare("INSERT INTO tag(id, name, color, created_at) VALUES(?1, ?2, ?3, 1)");
    st->bind(1, id).bind(2, name).bind(3, color);
    EXPECT_TRUE(st->run());
  }

  void link(const std::string& asset_id, const std::string& tag_id) {
    auto st = conn.prepare("INSERT INTO asset_tag(asset_id, tag_id, added_at) VALUES(?1, ?2, 1)");
    st->bind(1, asset_id).bind(2, tag_id);
    EXPECT_TRUE(st->run());
  }

  // A failed ASSERT here returns from this helper only; the calling test goes on.
  void exec(const std::string& sql) {
    auto ok = conn.exec(sql);
    ASSERT_TRUE(ok) << ok.error();
  }

  fs::path root(const std::string& name) const { return tmp_ / name; }

  // Members are destroyed in reverse order, so the connection goes first and the directory last.
  // Keep this order when adding members.
  testing_support::TempDir tmp_;
  testing_support::ScopedEnv env_;
  db::Conn conn;
};

// Keeps order and repeats, for tests that check sorting.
inline std::vector<std::string> paths_of(const std::vector<models::Asset>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.rel_path);
  return out;
}

// Drops order and repeats, for tests that check only which assets were selected.
inline std::set<std::string> path_set(const std::vector<models::Asset>& list) {
  auto v = paths_of(list);
  return {v.begin(), v.end()};
}

}  // namespace query_test
