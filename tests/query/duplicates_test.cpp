// The duplicate finder on real files: grouping, order, totals, and files that
// cannot or must not be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "index_fixture.hpp"
#include "query/duplicates.hpp"
#include "util/sha256.hpp"
#include "util/texts.hpp"

namespace {

using namespace query_test;
using testing_support::write_file;

class Duplicates : public IndexTest {
 protected:
  // A file on disk and its row, with the recorded size taken from the content
  // unless given.
  std::string file(const std::string& rel, const std::string& content, std::optional<int64_t> size = std::nullopt,
                   bool missing = false) {
    write_file(root("lib") / rel, content);
    return add_asset(lib, {.rel_path = rel, .size = size.value_or(static_cast<int64_t>(content.size())),
                           .missing = missing});
  }

  void SetUp() override {
    lib = add_library("lib");
    const std::string x(1000, 'x'), p(300, 'p'), q(300, 'q'), r(200, 'r');
    const auto tagged = file("a/x.bin", x);
    file("b/x.bin", x);
    file("B/x.bin", x);
    file("gone/x.bin", x, std::nullopt, true);  // missing rows never take part
    file("u1.bin", std::string(777, '1'));
    file("u2.bin", std::string(777, '2'));
    for (auto e : {"e1", "e2", "e3"}) file(e, "");
    file("del1.dat", std::string(500, 'd'));
    file("del2.dat", std::string(500, 'd'));
    std::filesystem::remove(root("lib") / "del2.dat");
    file("p/1", p);
    file("p/2", p);
    file("q/1", q);
    file("q/2", q);
    file("r/a0", r);
    file("r/a/b", r);
    file("r/a-b", r);
    // A FIFO where a candidate was, and a folder where another was.
    add_asset(lib, {.rel_path = "fifo.bin", .size = 1000});
    EXPECT_EQ(::mkfifo((root("lib") / "fifo.bin").c_str(), 0644), 0);
    std::filesystem::create_directories(root("lib") / "dir.bin");
    add_asset(lib, {.rel_path = "dir.bin", .size = 777});
    // Stored paths that would leave the root are not opened.
    write_file(root("escape.bin"), x);
    add_asset(lib, {.rel_path = "../escape.bin", .size = 1000});
    add_asset(lib, {.rel_path = (root("escape.bin")).string(), .size = 1000});
    // Nor are links out of the library in a file's place.
    std::filesystem::create_symlink(root("escape.bin"), root("lib") / "link.bin");
    add_asset(lib, {.rel_path = "link.bin", .size = 1000});
    add_tag("t1", "tagged");
    link(tagged, "t1");
  }

  int64_t lib = 0;
};

TEST_F(Duplicates, GroupsOrderAndTotals) {
  auto r = query::find_duplicates(conn, lib);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->library_id, lib);
  EXPECT_EQ(r->candidate_files, 19);  // every candidate row, unreadable ones included
  ASSERT_EQ(r->group_count, 4);
  ASSERT_EQ(r->groups.size(), 4u);
  EXPECT_EQ(r->duplicate_files, 10);
  EXPECT_EQ(r->total_wasted, 3000);
  EXPECT_GE(r->elapsed_ms, 0.0);

  const auto& x = r->groups[0];
  EXPECT_EQ(x.hash, util::sha256_hex(std::string(1000, 'x')));
  EXPECT_EQ(x.size, 1000);
  EXPECT_EQ(x.count, 3);
  EXPECT_EQ(x.wasted, 2000);
  EXPECT_EQ(paths_of(x.items), (std::vector<std::string>{"B/x.bin", "a/x.bin", "b/x.bin"}));
  for (const auto& item : x.items) EXPECT_TRUE(item.tags.empty());

  EXPECT_EQ(r->groups[1].wasted, 400);
  EXPECT_EQ(paths_of(r->groups[1].items), (std::vector<std::string>{"r/a-b", "r/a/b", "r/a0"}));

  // Equal wasted space: hash order.
  const auto hp = util::sha256_hex(std::string(300, 'p')), hq = util::sha256_hex(std::string(300, 'q'));
  EXPECT_EQ(r->groups[2].hash, std::min(hp, hq));
  EXPECT_EQ(r->groups[3].hash, std::max(hp, hq));
  EXPECT_EQ(r->groups[2].wasted, 300);
}

TEST_F(Duplicates, SameReportWhateverTheNumberOfHashingThreads) {
  auto text = [&](unsigned threads) {
    auto r = query::find_duplicates(conn, lib, {.threads = threads});
    EXPECT_TRUE(r);
    r->elapsed_ms = 0;
    return models::to_json_text(*r);
  };
  const auto serial = text(1);
  EXPECT_EQ(text(8), serial);
  EXPECT_EQ(text(0), serial);
}

TEST_F(Duplicates, UnknownLibraryAndEmptyLibrary) {
  auto unknown = query::find_duplicates(conn, 999);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), texts::kNoRows);

  const auto empty = add_library("empty");
  auto r = query::find_duplicates(conn, empty);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->candidate_files, 0);
  EXPECT_EQ(models::to_json_text(r->groups), "[]");
  EXPECT_EQ(r->total_wasted, 0);
}

}  // namespace
