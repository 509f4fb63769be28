// The scan and back-fill commands through the dispatcher: progress events,
// the performance line, the operation-log row and the back-fill counts.
#include <gtest/gtest.h>

#include <sstream>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "images.hpp"
#include "scan/backfill.hpp"
#include "support/support.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// Runs commands by name against a database and library folder set up anew for each test; sink_
// records the events. tmp_ is declared first because data_ and root_ are initialised from it, and
// the environment variable is set before SetUp opens the database.
class ScanCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_);
    auto c = db::open();
    ASSERT_TRUE(c);
    auto st = c->prepare("INSERT INTO library(path, name, added_at) VALUES(?1, 'lib', 1)");
    st->bind(1, root_.string());
    ASSERT_TRUE(st->run());
    state_.emplace(std::move(*c));
    // The Env is built from *state_, so state_ has to be filled first.
    env_.emplace(commands::Env{*state_, sink_, {}});
  }

  // The default id 1 is the library that SetUp inserts; tests pass 42 for an id without a row.
  Result<std::string> call(const std::string& name, int64_t lib = 1) {
    return commands::dispatch(*env_, name, util::dump_compact(util::Json{{"libraryId", lib}}));
  }

  // Takes the state lock until it returns, so a test must not hold that lock when calling.
  int64_t count(const std::string& sql) {
    auto lock = state_->lock();
    auto st = (*lock)->conn().prepare(sql);
    EXPECT_TRUE(st) << st.error();
    EXPECT_TRUE(*st->step());
    return *st->get_int(0);
  }

  std::vector<util::Json> perf_lines() {
    std::vector<util::Json> out;
    std::istringstream in(testing_support::read_file(tmp_ / "data/diagnostics/perf.jsonl"));
    for (std::string line; std::getline(in, line);) out.push_back(*util::parse_json(line));
    return out;
  }

  TempDir tmp_;
  ScopedEnv data_{"CORVANE_DATA_DIR", (tmp_ / "data").string()};
  fs::path root_ = tmp_ / "lib";
  testing_support::RecordingSink sink_;
  std::optional<state::AppState> state_;
  std::optional<commands::Env> env_;
};

TEST_F(ScanCommandTest, ScanEmitsProgressAndRecordsTheRun) {
  // 250 files make two full hundreds and a remainder, so events are due at 100, at 200 and at the
  // final total.
  for (int i = 0; i < 250; ++i) write_file(root_ / ("n" + std::to_string(i) + ".txt"), "x");
  auto reply = call("scan_library");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply,
            R"({"total":250,"added":250,"updated":0,"unchanged":0,"moved":0,"missing":0,"by_kind":{"doc":250}})");
  std::vector<std::string> events;
  for (const auto& [name, payload] : sink_.events()) events.push_back(name + util::dump_compact(payload));
  EXPECT_EQ(events, (std::vector<std::string>{R"(scan-progress{"done":100,"library_id":1})",
                                              R"(scan-progress{"done":200,"library_id":1})",
                                              R"(scan-progress{"done":250,"library_id":1})"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE entity = 'library' AND entity_id = '1' AND op = 'scan' "
                  "AND payload_json = '{\"total\":250}'"),
            1);

  // Rescan with nothing changed, then an empty library: "incremental", "full".
  ASSERT_TRUE(call("scan_library"));
  // An emptied folder is not an error: the run succeeds with total 0 and 250 missing. It follows
  // two earlier scans, yet its mode is "full".
  for (int i = 0; i < 250; ++i) fs::remove(root_ / ("n" + std::to_string(i) + ".txt"));
  ASSERT_TRUE(call("scan_library"));
  auto lines = perf_lines();
  ASSERT_EQ(lines.size(), 3u);
  const util::Json& first = lines[0];
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  // The reply has a moved counter, but the performance line carries none.
  EXPECT_EQ(keys, (std::vector<std::string>{"added", "elapsed_ms", "kind", "library_id", "missing", "mode", "total",
                                            "ts", "unchanged", "updated"}));
  EXPECT_EQ(first["kind"], "scan");
  EXPECT_EQ(first["added"], 250);
  EXPECT_EQ(first["mode"], "full");
  EXPECT_TRUE(first["elapsed_ms"].is_number());
  EXPECT_GE(first["elapsed_ms"].get<double>(), 0.0);
  EXPECT_GT(first["ts"].get<int64_t>(), 0);
  EXPECT_EQ(lines[1]["mode"], "incremental");
  EXPECT_EQ(lines[1]["unchanged"], 250);
  EXPECT_EQ(lines[2]["mode"], "full");
  EXPECT_EQ(lines[2]["total"], 0);
  EXPECT_EQ(lines[2]["missing"], 250);
}

TEST_F(ScanCommandTest, AFailingScanLeavesNoTrace) {
  fs::remove_all(root_);
  auto reply = call("scan_library");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "素材文件夹不存在或不可访问: " + root_.string());
  // An unknown id fails with a different text than a vanished folder, and the checks below cover
  // both failures together.
  EXPECT_EQ(call("scan_library", 42).error(), "library not found: Query returned no rows");
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log"), 0);
  EXPECT_FALSE(fs::exists(tmp_ / "data/diagnostics/perf.jsonl"));
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(ScanCommandTest, VideoDurationsWithoutAToolStayEmpty) {
  write_file(root_ / "clip.mp4", "v");
  write_file(root_ / "song.mp3", "a");
  ASSERT_TRUE(call("scan_library"));
  // value_or turns a failed call into "?", which then fails the comparison. With no duration
  // found, no duration_probe row is logged either.
  EXPECT_EQ(call("ensure_video_durations").value_or("?"), "0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM op_log WHERE op = 'duration_probe'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE duration_ms IS NULL"), 2);
  EXPECT_EQ(call("ensure_video_durations", 42).error(), "Query returned no rows");
}

TEST_F(ScanCommandTest, ColourBackFillFillsOnlyImagesWithoutFamily) {
  scan_fixtures::write_solid(root_ / "red.png", 8, 8, {255, 0, 0});
  scan_fixtures::write_solid(root_ / "blue.png", 8, 8, {0, 0, 255});
  write_file(root_ / "x.heic", "undecodable");
  write_file(root_ / "gone.png", "");
  write_file(root_ / "note.txt", "t");
  ASSERT_TRUE(call("scan_library"));
  {
    // The scan has already coloured the images, so the columns are cleared to give the back-fill
    // work. The block releases the lock before the next command needs it.
    auto lock = state_->lock();
    ASSERT_TRUE((*lock)->conn().exec("UPDATE asset SET color = NULL, color_family = NULL WHERE kind = 'image'"));
    ASSERT_TRUE((*lock)->conn().exec("UPDATE asset SET missing = 1 WHERE rel_path = 'gone.png'"));
  }
  // A file swapped for a link out of the library is not decoded.
  scan_fixtures::write_solid(tmp_ / "outside.png", 8, 8, {0, 255, 0});
  fs::remove(root_ / "blue.png");
  // outside.png is a readable green picture, so following the link would store a colour. The swap
  // comes after the scan, so blue.png keeps its row as an image.
  fs::create_symlink(tmp_ / "outside.png", root_ / "blue.png");
  // The reply counts rows handled, not colours found: red.png, blue.png and x.heic make 3, though
  // red.png alone gets a colour.
  EXPECT_EQ(call("ensure_asset_colors").value_or("?"), "3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE rel_path = 'blue.png' AND color IS NULL AND color_family = 'unknown'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE rel_path = 'red.png' AND color = '#ff0000' AND color_family = 'red'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE rel_path = 'x.heic' AND color IS NULL AND color_family = 'unknown'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE rel_path = 'gone.png' AND color_family IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset WHERE rel_path = 'note.txt' AND color_family IS NULL"), 1);
  // The family "unknown" marks a row as tried, so a second run has nothing left to do.
  EXPECT_EQ(call("ensure_asset_colors").value_or("?"), "0");
  EXPECT_EQ(call("ensure_asset_colors", 42).error(), "Query returned no rows");
}

TEST_F(ScanCommandTest, APoisonedLockFailsEveryScanCommand) {
  try {
    // The lock is still held when the exception leaves the block, and its release during unwinding
    // poisons the state. The throw therefore has to stay in the same scope as the lock.
    auto lock = state_->lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  for (const char* name : {"scan_library", "ensure_video_durations", "ensure_asset_colors"})
    EXPECT_EQ(call(name).error(), "poisoned lock: another task failed inside") << name;
}

}  // namespace
