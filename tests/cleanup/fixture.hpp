// A scanned library with two duplicate groups and a unique file, in its own
// data directory, plus small readers of the index and the cleanup log.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/db.hpp"
#include "models/classify.hpp"
#include "scan/scan.hpp"
#include "support/support.hpp"
#include "util/sha256.hpp"

namespace cleanup_test {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::write_file;

inline const std::string kA(1000, 'A');
inline const std::string kB(300, 'B');

// A folder on another file system than the temp folder (tmpfs), when there is one.
class OtherVolume {
 public:
  OtherVolume() {
    struct stat shm {}, tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
      return;
    std::string tmpl = "/dev/shm/corvane-cleanup-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~OtherVolume() {
    std::error_code ec;
    if (path_) fs::remove_all(*path_, ec);
  }
  const std::optional<fs::path>& path() const { return path_; }

 private:
  std::optional<fs::path> path_;
};

class CleanupTest : public ::testing::Test {
 protected:
  CleanupTest()
      : data_env_("CORVANE_DATA_DIR", (tmp_ / "data").string()), sim_env_("CORVANE_CLEANUP_SIMULATE", std::nullopt) {
    auto c = db::open();
    if (!c) ADD_FAILURE() << c.error();
    else conn = std::move(*c);
  }

  // Writes the standard library below folder and scans it:
  //   group A (1000 bytes): a.txt (newest), dir/a.txt (oldest), dir/sub/a-copy.txt
  //   group B (300 bytes):  b.txt, other/b.txt
  //   unique.txt
  void make_library(const fs::path& folder) {
    root = folder;
    put("a.txt", kA, 3000);
    put("dir/a.txt", kA, 1000);
    put("dir/sub/a-copy.txt", kA, 2000);
    put("b.txt", kB, 1500);
    put("other/b.txt", kB, 1500);
    put("unique.txt", "just one", 1500);
    auto st = conn.prepare("INSERT INTO library(path, name, added_at) VALUES(?1, 'lib', 1)");
    st->bind(1, root.string());
    ASSERT_TRUE(st->run());
    lib = conn.last_insert_rowid();
    auto scanned = scan::scan_library(conn, lib, {});
    ASSERT_TRUE(scanned) << scanned.error();
  }

  void put(const std::string& rel, const std::string& bytes, int64_t mtime_s) {
    write_file(root / rel, bytes);
    fs::last_write_time(root / rel, fs::file_time_type::clock::from_sys(
                                        std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000 + mtime_s))));
  }

  std::string id(const std::string& rel) const { return models::asset_id(lib, rel); }

  std::vector<std::string> ids(const std::vector<std::string>& rels) const {
    std::vector<std::string> out;
    for (const auto& r : rels) out.push_back(id(r));
    return out;
  }

  // Runs fn on a connection of a forked child that dies at the kill point,
  // then reopens the database as the next start would.
  bool killed_at(const std::string& point, const std::function<void(db::Conn&)>& fn) {
    conn = db::Conn();
    bool killed = testing_support::killed_at(point, [&] {
      if (auto c = db::open()) fn(*c);
    });
    auto c = db::open();
    EXPECT_TRUE(c) << c.error();
    if (c) conn = std::move(*c);
    return killed;
  }


  bool missing(const std::string& rel) {
    auto st = conn.prepare("SELECT missing FROM asset WHERE id = ?1");
    st->bind(1, id(rel));
    EXPECT_TRUE(*st->step());
    return *st->get_int(0) != 0;
  }

  int64_t count(const std::string& sql) {
    auto st = conn.prepare(sql);
    EXPECT_TRUE(*st->step());
    return *st->get_int(0);
  }

  fs::path trash_root() const { return tmp_ / "data" / "safe-trash"; }

  // Folders in the safe-trash root (each one a batch).
  int batch_folders() const {
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it(trash_root(), ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory()) ++n;
    return n;
  }

  std::vector<util::Json> log_lines() const {
    std::vector<util::Json> out;
    const std::string text = read_file(tmp_ / "data" / "diagnostics" / "cleanup-log.jsonl");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t nl = text.find('\n', start);
      auto j = util::parse_json(text.substr(start, nl - start));
      EXPECT_TRUE(j);
      if (j) out.push_back(*j);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return out;
  }

  std::string sha(const std::string& rel) const { return util::sha256_file(root / rel).value_or(""); }

  testing_support::TempDir tmp_;
  ScopedEnv data_env_;
  ScopedEnv sim_env_;
  db::Conn conn;
  fs::path root;
  int64_t lib = 0;
};

}  // namespace cleanup_test
