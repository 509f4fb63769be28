// The library scan over generated trees: counters across add / modify /
// move / delete sequences, what follows a moved file, what the walk leaves
// out, what is measured, atomicity and the failure texts.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <sqlite3.h>

#include <random>
#include <set>

#include "db/db.hpp"
#include "images.hpp"
#include "models/classify.hpp"
#include "preview/embedded_tool.hpp"
#include "preview/tool.hpp"
#include "scan/scan.hpp"
#include "scan/walk.hpp"
#include "support/picture_bombs.hpp"
#include "support/support.hpp"
#include "util/sha256.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// SQLite counts the rows changed since the connection was opened, so tests take the difference
// across a scan to see how much it wrote.
int sqlite3_total_changes_of(db::Conn& c) { return sqlite3_total_changes(c.handle()); }

// Holds the six counters of a ScanResult without by_kind, so one comparison checks them together
// and a test can list them in a single line.
struct Counts {
  int64_t total, added, updated, unchanged, moved, missing;
  bool operator==(const Counts&) const = default;
};
// GoogleTest finds this operator through the namespace of Counts and prints named counters when a
// comparison fails.
std::ostream& operator<<(std::ostream& o, const Counts& c) {
  return o << "{total " << c.total << ", added " << c.added << ", updated " << c.updated << ", unchanged "
           << c.unchanged << ", moved " << c.moved << ", missing " << c.missing << "}";
}
Counts counts(const models::ScanResult& r) { return {r.total, r.added, r.updated, r.unchanged, r.moved, r.missing}; }

// Sets a file's modification time (seconds) so moves and changes are exact.
void set_mtime(const fs::path& p, int64_t sec) {
  // Sets access and modification time to a whole second, on a link itself and not its target. The
  // ASSERT returns from this helper alone; the calling test goes on after a failure.
  timespec ts[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

// Calls scan::scan_library directly on one connection, without the dispatcher. Helpers read the
// asset table back by path, and they follow lib_, which a test may point at another library.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = *db::open();
    fs::create_directories(root_);
    lib_ = add_library(root_);
  }

  int64_t add_library(const fs::path& root) {
    auto st = conn_.prepare("INSERT INTO library(path, name, added_at) VALUES(?1, 'lib', 1)");
    st->bind(1, root.string());
    EXPECT_TRUE(st->run());
    return conn_.last_insert_rowid();
  }

  // Runs a scan that is expected to succeed. On failure it records the error and returns zeroed
  // counters, so tests of failing scans call scan::scan_library themselves.
  models::ScanResult scan(std::vector<uint64_t>* progress = nullptr) {
    auto r = scan::scan_library(conn_, lib_, [&](uint64_t n) {
      if (progress) progress->push_back(n);
    });
    EXPECT_TRUE(r) << r.error();
    return r ? *r : models::ScanResult{};
  }

  int64_t count(const std::string& sql) {
    auto st = conn_.prepare(sql);
    EXPECT_TRUE(st) << st.error();
    EXPECT_TRUE(*st->step());
    return *st->get_int(0);
  }

  // Gives nullopt both when the query has no row and when the column is NULL.
  std::optional<std::string> text(const std::string& sql) {
    auto st = conn_.prepare(sql);
    EXPECT_TRUE(st) << st.error();
    if (!*st->step()) return std::nullopt;
    auto v = st->get_opt_text(0);
    return v ? *v : std::nullopt;
  }

  // An asset id is derived from library and relative path, so a moved file gets a new id, and
  // whatever refers to the old one has to follow.
  std::string id_of(const std::string& rel) { return models::asset_id(lib_, rel); }

  // The stored row of a path: (id, missing, width, color_family).
  struct Row {
    std::string id;
    bool missing;
    std::optional<int64_t> width, height, duration;
    std::optional<std::string> color, family;
    int64_t ctime, created_at;
    bool favorite;
  };
  // Columns are read by position, so the SELECT list and the fields of Row must keep the same
  // order. A path without a row gives nullopt, which tests use to check that a row is gone.
  std::optional<Row> row(const std::string& rel) {
    auto st = conn_.prepare(
        "SELECT id, missing, width, height, duration_ms, color, color_family, ctime, created_at, favorite "
        "FROM asset WHERE library_id = ?1 AND rel_path = ?2");
    st->bind(1, lib_).bind(2, rel);
    if (!*st->step()) return std::nullopt;
    return Row{*st->get_text(0),          *st->get_int(1) != 0,     *st->get_opt_int(2), *st->get_opt_int(3),
               *st->get_opt_int(4),       *st->get_opt_text(5),     *st->get_opt_text(6), *st->get_int(7),
               *st->get_int(8),           *st->get_int(9) != 0};
  }

  TempDir tmp_;
  ScopedEnv data_{"CORVANE_DATA_DIR", (tmp_ / "data").string()};
  fs::path root_ = tmp_ / "lib";
  db::Conn conn_;
  int64_t lib_ = 0;
};

TEST_F(ScanTest, FirstScanAndUnchangedRescan) {
  for (int i = 0; i < 250; ++i) write_file(root_ / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i) + ".txt"), "x");
  std::vector<uint64_t> progress;
  auto first = scan(&progress);
  EXPECT_EQ(counts(first), (Counts{250, 250, 0, 0, 0, 0}));
  EXPECT_EQ(progress, (std::vector<uint64_t>{100, 200, 250}));
  EXPECT_EQ(first.by_kind, (std::map<std::string, int64_t>{{"doc", 250}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE missing = 0"), 250);
  // The scan uses one time for the whole run: the new rows share a single created_at, equal to the
  // library's last_scanned_at.
  const auto scanned = count("SELECT last_scanned_at FROM library");
  EXPECT_EQ(count("SELECT COUNT(DISTINCT created_at) FROM asset"), 1);
  EXPECT_EQ(count("SELECT created_at FROM asset LIMIT 1"), scanned);

  progress.clear();
  const int before = sqlite3_total_changes_of(conn_);
  auto again = scan(&progress);
  EXPECT_EQ(counts(again), (Counts{250, 0, 0, 250, 0, 0}));
  // Unchanged files bring no reports at 100 and 200, just the closing one with the total.
  EXPECT_EQ(progress, (std::vector<uint64_t>{250}));
  EXPECT_EQ(sqlite3_total_changes_of(conn_) - before, 1);  // only last_scanned_at
}

// Each step changes one thing and rescans, so the counters show how that change was classed. Later
// steps rely on the rows left by earlier ones.
TEST_F(ScanTest, ModifyMoveDeleteSequence) {
  scan_fixtures::write_solid(root_ / "a.jpg", 30, 20, {255, 0, 0}, "png");
  scan_fixtures::write_solid(root_ / "sub/b.png", 10, 10, {0, 0, 255});
  write_file(root_ / "notes.md", "hello");
  set_mtime(root_ / "a.jpg", 1'600'000'000);
  EXPECT_EQ(counts(scan()), (Counts{3, 3, 0, 0, 0, 0}));
  auto a = row("a.jpg");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, 30);  // a PNG behind a .jpg name is read by its content
  EXPECT_EQ(a->family, "red");

  // Tags, favourite and canvas position of a.jpg.
  ASSERT_TRUE(conn_.exec("INSERT INTO tag(id, name, created_at) VALUES('t1', 'red', 1)"));
  // Tag, favourite and canvas position hang on the asset's id or row; they are set here so that
  // the move below can lose them if it is done as a delete and an insert.
  ASSERT_TRUE(conn_.exec("INSERT INTO asset_tag(asset_id, tag_id, added_at) VALUES('" + a->id + "', 't1', 1)"));
  ASSERT_TRUE(conn_.exec("UPDATE asset SET favorite = 1 WHERE id = '" + a->id + "'"));
  ASSERT_TRUE(conn_.exec("INSERT INTO canvas_state(library_id, node_key, x, y, updated_at) VALUES(" +
                         std::to_string(lib_) + ", 'asset:" + a->id + "', 10, 20, 1)"));

  // Touch notes.md: updated, keeps created_at.
  const auto notes_before = *row("notes.md");
  // The new time is older than the stored one: a different mtime counts as a change, not just a
  // later one.
  set_mtime(root_ / "notes.md", 1'500'000'000);
  EXPECT_EQ(counts(scan()), (Counts{3, 0, 1, 2, 0, 0}));
  EXPECT_EQ(row("notes.md")->created_at, notes_before.created_at);
  EXPECT_EQ(row("notes.md")->id, notes_before.id);

  // Rename a.jpg -> c/renamed.jpg (same size and mtime): a move.
  fs::create_directories(root_ / "c");
  fs::rename(root_ / "a.jpg", root_ / "c/renamed.jpg");
  auto moved = scan();
  // The move is counted once, with nothing added or missing. The old row is re-keyed to the new
  // path, so a.jpg has no row left, not even a missing one.
  EXPECT_EQ(counts(moved), (Counts{3, 0, 0, 2, 1, 0}));
  EXPECT_FALSE(row("a.jpg"));
  auto m = row("c/renamed.jpg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, id_of("c/renamed.jpg"));
  EXPECT_TRUE(m->favorite);
  EXPECT_EQ(m->created_at, a->created_at);
  EXPECT_EQ(m->family, "red");
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_tag WHERE asset_id = '" + m->id + "' AND tag_id = 't1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM canvas_state WHERE node_key = 'asset:" + m->id + "' AND x = 10"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM canvas_state WHERE node_key = 'asset:" + a->id + "'"), 0);
  EXPECT_EQ(text("SELECT name FROM asset WHERE id = '" + m->id + "'"), "renamed.jpg");

  // Delete b.png: missing; put it back with the same bytes and mtime: unchanged again.
  const std::string b_bytes = testing_support::read_file(root_ / "sub/b.png");
  struct stat bst {};
  ::stat((root_ / "sub/b.png").c_str(), &bst);
  fs::remove(root_ / "sub/b.png");
  // total counts files found on disk, so the missing row is outside it: 2 unchanged plus 1 missing
  // for three rows.
  EXPECT_EQ(counts(scan()), (Counts{2, 0, 0, 2, 0, 1}));
  EXPECT_TRUE(row("sub/b.png")->missing);
  write_file(root_ / "sub/b.png", b_bytes);
  set_mtime(root_ / "sub/b.png", bst.st_mtim.tv_sec);
  // The nanoseconds are put back too. The index stores mtimes in milliseconds, so a time restored
  // to the whole second could differ from the stored one and make the file updated.
  timespec ts[2] = {bst.st_mtim, bst.st_mtim};
  ::utimensat(AT_FDCWD, (root_ / "sub/b.png").c_str(), ts, 0);
  // A row that was missing and matches again counts as unchanged, although its missing flag is
  // cleared.
  EXPECT_EQ(counts(scan()), (Counts{3, 0, 0, 3, 0, 0}));
  EXPECT_FALSE(row("sub/b.png")->missing);
}

// Both files have the same size and mtime, so either old row could belong to either new name. The
// scan does not guess: two files are added and two rows go missing.
TEST_F(ScanTest, AmbiguousMovesAndReappearingFilesAreNotMoves) {
  write_file(root_ / "one.txt", "same");
  write_file(root_ / "two.txt", "same");
  set_mtime(root_ / "one.txt", 1'000'000'000);
  set_mtime(root_ / "two.txt", 1'000'000'000);
  scan();
  fs::rename(root_ / "one.txt", root_ / "uno.txt");
  fs::rename(root_ / "two.txt", root_ / "dos.txt");
  EXPECT_EQ(counts(scan()), (Counts{2, 2, 0, 0, 0, 2}));

  EXPECT_TRUE(row("one.txt")->missing);
  EXPECT_TRUE(row("two.txt")->missing);
}

// A move is recognised when the old path vanishes and the new one appears between the same two
// scans. Here a scan in between has already marked solo.txt missing, so the equal size and mtime
// no longer link the files.
TEST_F(ScanTest, AFileReappearingElsewhereAfterItWentMissingIsNew) {
  write_file(root_ / "solo.txt", "solo");
  set_mtime(root_ / "solo.txt", 1'000'000'000);
  scan();
  const std::string bytes = testing_support::read_file(root_ / "solo.txt");
  fs::remove(root_ / "solo.txt");
  EXPECT_EQ(scan().missing, 1);
  write_file(root_ / "elsewhere.txt", bytes);
  set_mtime(root_ / "elsewhere.txt", 1'000'000'000);
  // missing is 1 again although solo.txt was lost in an earlier scan: the counter covers rows that
  // stay missing, not just new losses.
  EXPECT_EQ(counts(scan()), (Counts{1, 1, 0, 0, 0, 1}));
  EXPECT_TRUE(row("solo.txt")->missing);
  EXPECT_FALSE(row("elsewhere.txt")->missing);
}

// Size and mtime match as in a normal move, but the old row's id does not belong to its path. The
// file is then indexed as new and the old row stays as missing, so the new path still gets its
// proper id.
TEST_F(ScanTest, MoveOfARowWithoutItsPathIdIndexesTheFileAndMarksTheRowMissing) {
  write_file(root_ / "old.txt", "payload");
  scan();
  // A row whose id is not the id of its path (older data, or a broken invariant).
  ASSERT_TRUE(conn_.exec("UPDATE asset SET id = 'not-the-path-id' WHERE rel_path = 'old.txt'"));
  fs::rename(root_ / "old.txt", root_ / "new.txt");
  std::vector<uint64_t> progress;
  auto r = scan(&progress);
  EXPECT_EQ(counts(r), (Counts{1, 1, 0, 0, 0, 1}));
  EXPECT_TRUE(row("old.txt")->missing);
  auto n = row("new.txt");
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->missing);
  EXPECT_EQ(n->id, id_of("new.txt"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE missing = 0"), 1);
}

// The expected set holds just keep.txt and a/c.txt. far.txt would appear if a directory link were
// followed, and a/.b.jpg shows that the rule for hidden names holds below the root as well.
TEST_F(ScanTest, WalkSkipsHiddenLinksAndSpecialFiles) {
  write_file(root_ / "keep.txt", "k");
  write_file(root_ / ".hidden.txt", "h");
  write_file(root_ / ".git/config", "h");
  write_file(root_ / "a/.b.jpg", "h");
  write_file(root_ / "a/c.txt", "k");
  write_file(tmp_ / "outside/far.txt", "o");
  fs::create_symlink(root_ / "keep.txt", root_ / "link.txt");
  fs::create_directory_symlink(tmp_ / "outside", root_ / "dirlink");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling.txt");
  ASSERT_EQ(::mkfifo((root_ / "pipe.jpg").c_str(), 0600), 0);
  (void)::mknod((root_ / "null.jpg").c_str(), S_IFCHR | 0600, makedev(1, 3));  // where permitted
  fs::create_directories(root_ / "empty");
  auto r = scan();
  EXPECT_EQ(r.total, 2);
  std::set<std::string> paths;
  auto st = conn_.prepare("SELECT rel_path FROM asset");
  while (*st->step()) paths.insert(*st->get_text(0));
  EXPECT_EQ(paths, (std::set<std::string>{"keep.txt", "a/c.txt"}));
}

// The order a single thread finds by listing each directory in turn.
void list_depth_first(const fs::path& dir, const std::string& rel, std::vector<std::string>& out) {
  // readdir gives entries in the file system's own order, unsorted, so the tree must stay
  // untouched between this listing and the walks compared with it.
  DIR* d = ::opendir(dir.c_str());
  ASSERT_TRUE(d);
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // Also skips "." and "..", without which the recursion would not end.
    if (name.front() == '.') continue;
    const std::string child = rel.empty() ? name : rel + "/" + name;
    // Links and special files match neither branch and are left out, as in the walk.
    if (e->d_type == DT_DIR) list_depth_first(dir / name, child, out);
    else if (e->d_type == DT_REG) out.push_back(child);
  }
  ::closedir(d);
}

TEST_F(ScanTest, TheWalkGivesDepthFirstListingOrderOnAnyNumberOfThreads) {
  // Files before, between and after folders, folders of folders, empty ones.
  std::mt19937 rng(7);
  // A std::function, because the lambda calls itself by name. Each folder gets 3 to 8 entries, and
  // at depth 4 all of them are files, which ends the recursion.
  std::function<void(const fs::path&, int)> grow = [&](const fs::path& dir, int depth) {
    fs::create_directories(dir);
    const int n = int(rng() % 6) + 3;
    for (int i = 0; i < n; ++i) {
      if (depth < 4 && rng() % 2 == 0) grow(dir / ("d" + std::to_string(i)), depth + 1);
      else write_file(dir / ("f" + std::to_string(i) + ".txt"), "x");
    }
  };
  grow(root_, 0);
  write_file(root_ / "\xff-raw/inner.txt", "x");
  std::vector<std::string> want;
  list_depth_first(root_, "", want);
  // The listing holds raw bytes, while the walk gives text in which the invalid byte FF has become
  // the three bytes EF BF BD. Just the top folder has such a name, so checking the start of the
  // path is enough.
  for (std::string& p : want)
    if (p.starts_with("\xff")) p.replace(0, 1, "\xEF\xBF\xBD");
  // Guards against a tree so small that the order would prove little.
  ASSERT_GT(want.size(), 20u);
  // With several workers folders may finish in another order, so the results have to be joined in
  // listing order and not in order of completion.
  for (unsigned workers : {1u, 3u, 16u}) {
    SCOPED_TRACE(workers);
    std::vector<std::string> got;
    for (const auto& f : scan::walk_library(root_, workers)) {
      got.push_back(f.rel_path);
      EXPECT_EQ(f.name(), fs::path(f.rel_path).filename().string());
      EXPECT_TRUE(fs::exists(f.abs(root_)));  // the real bytes, also below a lossy folder name
    }
    EXPECT_EQ(got, want);
  }
}

// The extension is what follows the last dot, in lower case, also beyond ASCII: a.TaR.Gz gives gz
// and x.ÄPNG gives äpng. No dot, or nothing after it, gives an empty extension and the kind
// "other".
TEST_F(ScanTest, ExtensionsAndKindsFollowTheFileNames) {
  for (const char* name : {"UP.JPG", "a.TaR.Gz", "Makefile", "notes.", "x.ÄPNG", "Clip.MOV", "main.c"})
    write_file(root_ / name, "x");
  scan();
  auto st = conn_.prepare("SELECT rel_path, ext, kind FROM asset ORDER BY rel_path");
  std::set<std::string> got;
  while (*st->step()) got.insert(*st->get_text(0) + "|" + *st->get_text(1) + "|" + *st->get_text(2));
  EXPECT_EQ(got, (std::set<std::string>{"Clip.MOV|mov|video", "Makefile||other", "UP.JPG|jpg|image",
                                         "a.TaR.Gz|gz|archive", "main.c|c|code", "notes.||other",
                                         "x.ÄPNG|äpng|other"}));
}

TEST_F(ScanTest, HiddenOrLinkedRootIsScanned) {
  const fs::path hidden = tmp_ / ".lib";
  write_file(hidden / "x.txt", "x");
  write_file(hidden / "y/z.txt", "z");
  fs::create_directory_symlink(hidden, tmp_ / "via-link");
  // The rules against hidden names and links apply to entries below the root, not to the root
  // itself. lib_ is switched so that scan() and row() use this library.
  lib_ = add_library(tmp_ / "via-link");
  auto r = scan();
  EXPECT_EQ(r.total, 2);
  EXPECT_TRUE(row("y/z.txt"));
}

TEST_F(ScanTest, InvalidUtf8NamesAreIndexedOnce) {
  write_file(root_ / "\xff.txt", "a");
  // FF and FE both turn into the same replacement character, so the two names give one path and
  // one id. One row stands for both, which is why three files make a total of 2.
  write_file(root_ / "\xfe.txt", "b");  // reads alike as text
  scan_fixtures::write_solid(root_ / "\xfd-img.png", 12, 8, {0, 200, 0});
  auto r = scan();
  EXPECT_EQ(r.total, 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset"), 2);
  EXPECT_TRUE(row("\xEF\xBF\xBD.txt"));
  auto img = row("\xEF\xBF\xBD-img.png");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 12);  // measured through the real name
  EXPECT_EQ(img->family, "green");
  // The rescan has to treat the pair in the same way; otherwise the shared row could flip between
  // the two files and count as updated.
  EXPECT_EQ(counts(scan()), (Counts{2, 0, 0, 2, 0, 0}));
}

TEST_F(ScanTest, MeasurementOfImagesVideosAndBadFiles) {
  scan_fixtures::write_solid(root_ / "ok.png", 40, 30, {0, 0, 255});
  scan_fixtures::write_solid(root_ / "ok.gif", 16, 9, {255, 0, 0});
  write_file(root_ / "zero.jpg", "");
  write_file(root_ / "photo.heic", "ftypheic but not decodable here");
  write_file(root_ / "clip.mp4", "not a video");
  write_file(root_ / "song.mp3", "not audio");
  // The source picture is written beside the library folder, not in it, so it does not add to the
  // counts.
  const std::string whole = [&] {
    scan_fixtures::write_noise_jpeg(tmp_ / "t.jpg", 300, 200, 3);
    return testing_support::read_file(tmp_ / "t.jpg");
  }();
  write_file(root_ / "truncated.jpg", whole.substr(0, whole.size() / 3));
  write_file(root_ / "bomb.png", testing_support::png_declaring(65000, 65000));
  auto r = scan();
  EXPECT_EQ(r.total, 8);
  // Kinds come from the names, so the empty zero.jpg and the undecodable photo.heic are among the
  // six images.
  EXPECT_EQ(r.by_kind, (std::map<std::string, int64_t>{{"audio", 1}, {"image", 6}, {"video", 1}}));
  // A header declaring a picture too large to decode gives its size, no colour.
  EXPECT_EQ(row("bomb.png")->width, 65000);
  EXPECT_EQ(row("bomb.png")->height, 65000);
  EXPECT_EQ(row("bomb.png")->family, "unknown");

  auto ok = row("ok.png");
  EXPECT_EQ(ok->width, 40);
  EXPECT_EQ(ok->height, 30);
  EXPECT_EQ(ok->color, "#0000ff");
  EXPECT_EQ(ok->family, "blue");
  EXPECT_EQ(row("ok.gif")->width, 16);
  EXPECT_EQ(row("ok.gif")->family, "red");
  // An image that gave no colour gets the family "unknown", while the video below keeps NULL: the
  // first means tried without result, the second that a colour does not apply.
  for (const char* bad : {"zero.jpg", "photo.heic"}) {
    auto b = row(bad);
    ASSERT_TRUE(b) << bad;
    EXPECT_EQ(b->width, std::nullopt) << bad;
    EXPECT_EQ(b->color, std::nullopt) << bad;
    EXPECT_EQ(b->family, "unknown") << bad;
  }
  EXPECT_EQ(row("truncated.jpg")->width, 300);
  EXPECT_EQ(row("clip.mp4")->duration, std::nullopt);
  EXPECT_EQ(row("clip.mp4")->family, std::nullopt);
  EXPECT_EQ(row("song.mp3")->duration, std::nullopt);

  // Images without a width count as unchanged. They are measured and
  // written again only while there was no media tool to tell that it cannot
  // read them either; an "unknown" colour is not retried.
  const int before = sqlite3_total_changes_of(conn_);
  auto again = scan();
  EXPECT_EQ(again.unchanged, 8);
  // truncated.jpg and bomb.png got their width from the header, so they are not measured again.
  // Without a tool the two images lacking a width are rewritten, giving 2 + 1 changes; with one,
  // just the library row changes.
  const int rewritten = preview::helper_path() ? 0 : 2;  // zero.jpg, photo.heic
  EXPECT_EQ(sqlite3_total_changes_of(conn_) - before, rewritten + 1);  // and last_scanned_at
  EXPECT_EQ(row("zero.jpg")->family, "unknown");
}

// Remembered failures name the tool by this digest, which the build takes
// of the file it embeds: one taken of another build's tool would keep an
// old tool's failures, or drop them all, after every rebuild.
TEST(EmbeddedToolTest, TheDigestIsThatOfTheCarriedImage) {
  const auto image = preview::embedded_tool_image();
  // A build that carries no tool has an empty digest, not the hash of zero bytes.
  if (image.empty()) {
    EXPECT_EQ(preview::tool_digest(), "");
    return;
  }
  EXPECT_EQ(preview::tool_digest(), util::sha256_hex({reinterpret_cast<const char*>(image.data()), image.size()}));
}

TEST_F(ScanTest, ParallelMeasurementMatchesSerial) {
  // Sizes and colours differ from file to file, so a result stored under the wrong path by a
  // worker would show. With i at most 23 the channels stay within 25 to 255 or 0 to 230, so no
  // cast wraps.
  for (int i = 0; i < 24; ++i)
    scan_fixtures::write_solid(root_ / ("img" + std::to_string(i) + ".png"), 10 + i, 5 + i,
                               {uint8_t(i * 10), uint8_t(255 - i * 10), uint8_t(i * 5)});
  auto dump = [&] {
    std::vector<std::string> rows;
    auto st = conn_.prepare("SELECT rel_path, width, height, color, color_family FROM asset ORDER BY rel_path");
    while (*st->step())
      rows.push_back(*st->get_text(0) + std::to_string(*st->get_int(1)) + "x" + std::to_string(*st->get_int(2)) +
                     *st->get_text(3) + *st->get_text(4));
    return rows;
  };
  ASSERT_TRUE(scan::scan_library(conn_, lib_, {}, {.workers = 8}));
  auto parallel = dump();
  // Without this the second scan would find the files unchanged and return the first run's
  // measurements, comparing them with themselves.
  ASSERT_TRUE(conn_.exec("DELETE FROM asset"));
  ASSERT_TRUE(scan::scan_library(conn_, lib_, {}, {.workers = 1}));
  EXPECT_EQ(dump(), parallel);
  EXPECT_EQ(parallel.size(), 24u);
}

TEST_F(ScanTest, TimesComeFromTheFile) {
  write_file(root_ / "t.txt", "t");
  set_mtime(root_ / "t.txt", 1'234'567'890);
  scan();
  EXPECT_EQ(count("SELECT mtime FROM asset"), 1'234'567'890'000LL);
  // The ctime column holds the birth time, not the inode change time of stat. Where the file
  // system reports none, the mask bit is clear and 0 is expected; otherwise it is milliseconds,
  // with the rest cut off.
  struct statx sx {};
  ASSERT_EQ(::statx(AT_FDCWD, (root_ / "t.txt").c_str(), 0, STATX_BTIME, &sx), 0);
  const int64_t birth = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec * 1000LL + sx.stx_btime.tv_nsec / 1'000'000 : 0;
  EXPECT_EQ(count("SELECT ctime FROM asset"), birth);
}

TEST_F(ScanTest, AFailingWriteRollsEverythingBack) {
  write_file(root_ / "keep.txt", "k");
  write_file(root_ / "gone.txt", "g");
  write_file(root_ / "from.txt", "move me");
  scan();
  const auto scanned = count("SELECT last_scanned_at FROM library");
  fs::remove(root_ / "gone.txt");
  fs::rename(root_ / "from.txt", root_ / "to.txt");
  write_file(root_ / "boom.txt", "b");
  // RAISE(ABORT) undoes just the failing INSERT and leaves the transaction open, so undoing the
  // other changes is up to the scan. One deletion, one move and one new file are pending to cover
  // each kind of write.
  ASSERT_TRUE(conn_.exec("CREATE TRIGGER boom BEFORE INSERT ON asset WHEN NEW.rel_path = 'boom.txt' "
                         "BEGIN SELECT RAISE(ABORT, 'boom'); END"));
  std::vector<uint64_t> progress;
  auto r = scan::scan_library(conn_, lib_, [&](uint64_t n) { progress.push_back(n); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "boom");
  // Progress is not reported for a run that is rolled back, so a listener does not see counts that
  // were never stored.
  EXPECT_TRUE(progress.empty());
  // The three rows are those of the first scan: gone.txt is not marked missing and from.txt keeps
  // its old path.
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE missing = 1"), 0);
  EXPECT_TRUE(row("from.txt"));
  EXPECT_EQ(count("SELECT last_scanned_at FROM library"), scanned);
}

TEST_F(ScanTest, FailureTexts) {
  auto unknown = scan::scan_library(conn_, 999, {});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "library not found: Query returned no rows");

  // One file is indexed first, so that a scan treating the vanished folder as an empty one would
  // have a row to mark missing.
  write_file(root_ / "x.txt", "x");
  scan();
  fs::remove_all(root_);
  std::vector<uint64_t> progress;
  auto gone = scan::scan_library(conn_, lib_, [&](uint64_t n) { progress.push_back(n); });
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "素材文件夹不存在或不可访问: " + root_.string());
  EXPECT_FALSE(row("x.txt")->missing);  // rows stay as they were
  EXPECT_TRUE(progress.empty());

  // The path exists again, but a regular file cannot be walked, so it gives the same text as an
  // absent folder.
  write_file(root_, "a file where the folder was");
  EXPECT_EQ(scan::scan_library(conn_, lib_, {}).error(), "素材文件夹不存在或不可访问: " + root_.string());
}

TEST_F(ScanTest, ADirectoryWhereAFileWasMarksItMissing) {
  write_file(root_ / "thing.txt", "t");
  scan();
  fs::remove(root_ / "thing.txt");
  // The old path still exists on disk, now as a directory. Being there is not enough: a row needs
  // a regular file at its path, so thing.txt goes missing and thing.txt/inner.txt is added.
  write_file(root_ / "thing.txt/inner.txt", "i");
  auto r = scan();
  EXPECT_EQ(r.missing, 1);
  EXPECT_EQ(r.added, 1);
  EXPECT_TRUE(row("thing.txt")->missing);
}

// Random sequences of changes keep the index consistent with the tree.
TEST_F(ScanTest, InvariantsHoldOverRandomChanges) {
  // A fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
  std::mt19937 rng(20240611);
  std::vector<std::string> files;
  int serial = 0;
  int64_t rows_before = 0;
  for (int round = 0; round < 25; ++round) {
    for (int op = 0; op < 6; ++op) {
      const int kind = int(rng() % 4);
      // Kind 0 creates a file, 1 deletes, 2 renames and 3 touches. With no files left, creating is
      // the one possible step.
      if (kind == 0 || files.empty()) {
        // serial makes each path new, so a name that went missing is not used again and its row
        // stays missing for the rest of the test.
        std::string rel = "d" + std::to_string(rng() % 3) + "/f" + std::to_string(serial++) + (rng() % 2 ? ".txt" : ".js");
        write_file(root_ / rel, std::string(rng() % 5, 'x'));
        // Five sizes and three times give just 15 combinations, so files often look alike and
        // renames are often ambiguous. The checks below therefore avoid exact counts of moved and
        // added.
        set_mtime(root_ / rel, 1'000'000'000 + int64_t(rng() % 3));
        files.push_back(rel);
      } else {
        const std::size_t k = rng() % files.size();
        const std::string rel = files[k];
        if (kind == 1) {
          fs::remove(root_ / rel);
          files.erase(files.begin() + std::ptrdiff_t(k));
        } else if (kind == 2) {
          std::string to = "m/f" + std::to_string(serial++) + fs::path(rel).extension().string();
          fs::create_directories((root_ / to).parent_path());
          fs::rename(root_ / rel, root_ / to);
          files[k] = to;
        } else {
          // These times lie far from the creation times and change with the round, so a touched
          // file differs from its stored mtime.
          set_mtime(root_ / rel, 1'100'000'000 + round);
        }
      }
    }
    auto r = scan();
    EXPECT_EQ(r.total, int64_t(files.size()));
    // Each file found falls into exactly one of the four classes; missing rows are outside the
    // total.
    EXPECT_EQ(r.added + r.updated + r.unchanged + r.moved, r.total);
    int64_t by_kind = 0;
    for (const auto& [k, n] : r.by_kind) by_kind += n;
    EXPECT_EQ(by_kind, r.total);
    EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE missing = 0"), r.total);
    // missing equals all rows marked so, including those lost in earlier rounds.
    EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE missing = 1"), r.missing);
    const int64_t rows = count("SELECT COUNT(*) FROM asset");
    EXPECT_GE(rows, rows_before);  // a scan never deletes rows
    rows_before = rows;
    // Holds for missing rows as well, and after moves it shows that id and path were changed
    // together.
    auto st = conn_.prepare("SELECT id, rel_path FROM asset");
    while (*st->step()) EXPECT_EQ(*st->get_text(0), id_of(*st->get_text(1)));
    for (const auto& f : files) EXPECT_FALSE(row(f)->missing) << f;
  }
}

}  // namespace
