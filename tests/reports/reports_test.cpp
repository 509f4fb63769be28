/*
 * Checks the performance report, the cleanup manifests with their batch listing, the client error
 * log and the portable info, on real files in a temporary data directory. The fixture points the
 * environment at that directory and then opens the database. Most tests write diagnostics files or
 * batch folders by hand, call the report or listing function and compare the JSON it returns.
 * Several compare whole compact dumps, so a key added to or dropped from those sections fails
 * them.
 */
#include <gtest/gtest.h>

#include "cleanup/manifest.hpp"
#include "commands/dispatch.hpp"
#include "commands/reports.hpp"
#include "db/db.hpp"
#include "support/support.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = tmp_ / "data";
    // Set before the database is opened, because db::open takes no path and the tests read and
    // write under this same directory.
    env_ = std::make_unique<ScopedEnv>("CORVANE_DATA_DIR", data_.string());
    auto c = db::open();
    ASSERT_TRUE(c);
    conn_ = std::move(*c);
  }
  fs::path diag() const { return data_ / "diagnostics"; }
  // Writes one record per line and replaces what the file held, which lets a test swap in a second
  // set of samples.
  void lines(const char* file, const std::vector<std::string>& ls) {
    std::string text;
    for (const auto& l : ls) text += l + "\n";
    write_file(diag() / file, text);
  }
  // Members are destroyed in reverse order, so the connection goes before the environment override
  // and the temporary directory under it.
  TempDir tmp_;
  fs::path data_;
  std::unique_ptr<ScopedEnv> env_;
  db::Conn conn_;
};

// With no samples the statistics are null, not zero, so "never measured" differs from "took no
// time"; counts and byte totals are plain zeros.
TEST_F(Reports, FreshDataDirectory) {
  util::Json r = commands::perf_report_inner(conn_);
  EXPECT_EQ(util::dump_compact(r["startup"]), R"({"median_ms":null,"recent_ms":[],"samples":0})");
  EXPECT_EQ(util::dump_compact(r["search"]),
            R"({"avg_ms":null,"max_ms":null,"p50_ms":null,"p95_ms":null,"samples":0})");
  EXPECT_EQ(r["scan"], util::Json::array());
  EXPECT_TRUE(r["bench"].is_null());
  EXPECT_EQ(util::dump_compact(r["safe_trash"]), R"({"batches":0,"total_bytes":0})");
  // A literal, so it has to change together with the version the report gives.
  EXPECT_EQ(r["app_version"], "0.2.1");
  EXPECT_GT(r["db"]["db_size_bytes"].get<int64_t>(), 0);
}

TEST_F(Reports, StartupSearchAndScanStatistics) {
  std::vector<std::string> startup;
  // Twelve good samples, 100 to 1200, of which the report keeps the last ten. The two lines added
  // after them, broken JSON and a text value, are skipped without failing the report.
  for (int i = 1; i <= 12; ++i) startup.push_back(R"({"startup_ms":)" + std::to_string(i * 100) + "}");
  startup.push_back("not json");
  startup.push_back(R"({"startup_ms":"fast"})");
  lines("startup.jsonl", startup);
  std::vector<std::string> perf;
  for (int i = 0; i < 246; ++i) perf.push_back(R"({"kind":"search","elapsed_ms":1000})");
  for (int v : {1, 2, 3, 4}) perf.push_back(R"({"kind":"search","elapsed_ms":)" + std::to_string(v) + "}");
  perf.push_back(R"({"kind":"Search","elapsed_ms":1})");
  perf.push_back(R"({"kind":"search","elapsed_ms":"2"})");
  for (int i = 0; i < 12; ++i) perf.push_back(R"({"kind":"scan","total":)" + std::to_string(i) + "}");
  lines("perf.jsonl", perf);

  util::Json r = commands::perf_report_inner(conn_);
  EXPECT_EQ(r["startup"]["samples"], 12);
  EXPECT_EQ(r["startup"]["recent_ms"].size(), 10u);
  EXPECT_EQ(r["startup"]["recent_ms"][0], 300.0);
  // The median covers the ten recent values only; the upper middle of all twelve would be 700.
  EXPECT_EQ(r["startup"]["median_ms"], 800.0);  // upper middle of 300..1200
  // There are 250 well-formed search lines, but the sample count stops at 200.
  EXPECT_EQ(r["search"]["samples"], 200);
  EXPECT_EQ(r["search"]["max_ms"], 1000.0);
  EXPECT_EQ(r["scan"].size(), 10u);
  // Of the totals 0 to 11 the last ten remain, oldest first, so the list starts at 2.
  EXPECT_EQ(r["scan"][0]["total"], 2);

  lines("perf.jsonl", {R"({"kind":"search","elapsed_ms":1})", R"({"kind":"search","elapsed_ms":2})",
                       R"({"kind":"search","elapsed_ms":3})", R"({"kind":"search","elapsed_ms":4})"});
  util::Json four = commands::perf_report_inner(conn_)["search"];
  // The percentiles agree with nearest rank: half of four samples is rank 2, value 2.0, and 95
  // percent rounds up to rank 4, value 4.0. So p50 takes the lower middle of an even count, unlike
  // the startup median.
  EXPECT_EQ(util::dump_compact(four), R"({"avg_ms":2.5,"max_ms":4.0,"p50_ms":2.0,"p95_ms":4.0,"samples":4})");
}

TEST_F(Reports, BenchSummary) {
  // Valid JSON of the wrong shape still gives a full summary, with null fields and worst values of
  // 0.0; only text that does not parse makes the whole section null.
  write_file(diag() / "bench.json", "[]");
  EXPECT_EQ(util::dump_compact(commands::perf_report_inner(conn_)["bench"]),
            R"({"asset_count":null,"cleanup_preview_ms":null,"dataset":null,"dup_ms":null,"rescan2_ms":null,)"
            R"("rescan_ms":null,"scan_ms":null,"worst_avg_ms":0.0,"worst_p95_ms":0.0})");
  write_file(diag() / "bench.json", "{oops");
  EXPECT_TRUE(commands::perf_report_inner(conn_)["bench"].is_null());
  // The worst values are maxima over the queries, rounded to two decimals: 3.456 beats 2 and
  // becomes 3.46. A query without timings does no harm.
  write_file(diag() / "bench.json",
             R"({"asset_count":2000,"queries":[{"p95_ms":3.456,"avg_ms":1},{"p95_ms":2},{"x":1}],)"
             R"("duplicates":{"elapsed_ms":12.5},"scan_ms":7})");
  util::Json b = commands::perf_report_inner(conn_)["bench"];
  EXPECT_EQ(b["worst_p95_ms"], 3.46);
  EXPECT_EQ(b["worst_avg_ms"], 1.0);
  EXPECT_EQ(b["dup_ms"], 12.5);
  EXPECT_EQ(b["asset_count"], 2000);
}

// One item of 10 bytes, matching total_bytes. Only the id and the creation time vary, and the
// optional fields keep their defaults.
cleanup::Manifest sample_manifest(const std::string& id, int64_t created) {
  cleanup::Manifest m;
  m.batch_id = id;
  m.created_at = created;
  m.policy = "keep_oldest";
  m.policy_label = "保留最早";
  m.library_id = 1;
  m.library_root = "/lib";
  m.total_bytes = 10;
  // Filled by position, so the values must follow the field order of the item type.
  m.items.push_back({"a1", "x/photo.jpg", "/lib/x/photo.jpg", "01-photo.jpg", 10, std::string(64, 'a')});
  return m;
}

TEST_F(Reports, ManifestRoundTripAndStrictReading) {
  const fs::path dir = tmp_ / "batch";
  fs::create_directories(dir);
  cleanup::Manifest m = sample_manifest("clean-1-abcdef", 5);
  m.note = "note";
  ASSERT_TRUE(cleanup::write_manifest(dir, m));
  std::string text = testing_support::read_file(dir / "manifest.json");
  EXPECT_TRUE(text.starts_with("{\n  \"batch_id\": \"clean-1-abcdef\",\n  \"created_at\": 5,"));
  EXPECT_NE(text.back(), '\n');
  auto back = cleanup::read_manifest(dir);
  ASSERT_TRUE(back);
  // Comparing the rewritten text covers every field that is written, without naming them one by
  // one.
  EXPECT_EQ(cleanup::manifest_text(*back), text);

  // Holds just the required keys, plus an unknown one that the reader must tolerate.
  const std::string minimal =
      R"({"batch_id":"b","created_at":1,"policy":"p","policy_label":"l","library_id":1,"library_root":"/r",)"
      R"("total_bytes":0,"items":[],"extra":{"x":1}})";
  struct Case {
    std::string text;
    bool readable;
  };
  // Whitespace after the object is accepted, but a second value is not. A repeated key, a missing
  // items list, a fractional time, an incomplete item and a byte that is not UTF-8 each make the
  // manifest unreadable.
  const Case cases[] = {
      {minimal, true},
      {minimal + "  \n", true},
      {minimal + " {}", false},
      {R"({"batch_id":"b","batch_id":"c","created_at":1,"policy":"p","policy_label":"l","library_id":1,)"
       R"("library_root":"/r","total_bytes":0,"items":[]})",
       false},
      {R"({"batch_id":"b","created_at":1,"policy":"p","policy_label":"l","library_id":1,"library_root":"/r",)"
       R"("total_bytes":0})",
       false},
      {R"({"batch_id":"b","created_at":1.5,"policy":"p","policy_label":"l","library_id":1,"library_root":"/r",)"
       R"("total_bytes":0,"items":[]})",
       false},
      {R"({"batch_id":"b","created_at":1,"policy":"p","policy_label":"l","library_id":1,"library_root":"/r",)"
       R"("total_bytes":0,"items":[{"asset_id":"a"}]})",
       false},
      {"\xff", false},
  };
  for (const auto& c : cases) {
    write_file(dir / "manifest.json", c.text);
    auto r = cleanup::read_manifest(dir);
    EXPECT_EQ(r.has_value(), c.readable) << c.text;
    // Keys absent from the file must come back as false or empty.
    if (r) {
      EXPECT_FALSE(r->restored);
      EXPECT_FALSE(r->restored_at);
      EXPECT_FALSE(r->note);
      EXPECT_TRUE(r->kept.empty());
    }
  }
}

TEST_F(Reports, TrashNamesAndBatchListing) {
  // The number is padded to at least two digits and only the last part of the path is kept; a last
  // part of ".." is replaced by "file".
  EXPECT_EQ(cleanup::trash_name(1, "a/photo.jpg"), "01-photo.jpg");
  EXPECT_EQ(cleanup::trash_name(10, "photo.jpg"), "10-photo.jpg");
  EXPECT_EQ(cleanup::trash_name(100, "a.png"), "100-a.png");
  EXPECT_EQ(cleanup::trash_name(3, "a/.."), "03-file");

  const fs::path root = data_ / "safe-trash";
  EXPECT_EQ(util::dump_compact(cleanup::list_batches()),
            R"({"batches":[],"trash_root":")" + root.string() + R"("})");
  for (auto [id, created] : {std::pair{"older", 1}, std::pair{"newer", 9}}) {
    fs::create_directories(root / id);
    ASSERT_TRUE(cleanup::write_manifest(root / id, sample_manifest(id, created)));
  }
  // None of these three is a batch. Following the link would count "newer" twice, giving three
  // batches and 30 bytes below instead of two and 20.
  fs::create_directories(root / "no-manifest");
  write_file(root / ".probe", "");
  fs::create_directory_symlink(root / "newer", root / "link");
  util::Json l = cleanup::list_batches();
  ASSERT_EQ(l["batches"].size(), 2u);
  EXPECT_EQ(l["batches"][0]["batch_id"], "newer");
  EXPECT_EQ(l["batches"][0]["moved"], 1);
  // The name shown comes from the asset's path, not from the stored "01-photo.jpg".
  EXPECT_EQ(util::dump_compact(l["batches"][0]["items"][0]),
            R"({"asset_id":"a1","name":"photo.jpg","rel_path":"x/photo.jpg","size":10})");
  util::Json perf = commands::perf_report_inner(conn_);
  EXPECT_EQ(util::dump_compact(perf["safe_trash"]), R"({"batches":2,"total_bytes":20})");
}

TEST_F(Reports, ClientErrorLogAndPortableInfo) {
  // Takes the fixture's connection over, so conn_ must not be used in the rest of this test.
  state::AppState state(std::move(conn_));
  state::NullEventSink sink;
  commands::Env env{state, sink, {}};
  EXPECT_EQ(*commands::dispatch(env, "log_client_error", R"({"message":"bad\nthing","stack":""})"), "null");
  // An empty stack is accepted but a missing one is an error, and the rejected call leaves nothing
  // in the log.
  EXPECT_FALSE(commands::dispatch(env, "log_client_error", R"({"message":"x"})"));
  std::string log = testing_support::read_file(diag() / "client-errors.log");
  // The line break inside the message stays escaped, so one record takes one line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  auto line = util::parse_json(log);
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["message"], "bad\nthing");
  EXPECT_EQ((*line)["stack"], "");

  {
    // Passing nullopt stands for a variable that is not set; the braces end both overrides before
    // the portable case begins.
    ScopedEnv p("CORVANE_PORTABLE", std::nullopt), t("CORVANE_TRASH_DIR", std::nullopt);
    util::Json off = commands::portable_info_value();
    EXPECT_EQ(off["portable"], false);
    EXPECT_TRUE(off["app_root"].is_null());
    EXPECT_EQ(off["data_relative"], "");
    EXPECT_EQ(off["platform"], "linux");
  }
  ScopedEnv p("CORVANE_PORTABLE", "1");
  EXPECT_EQ(commands::portable_info_value()["data_relative"], "");  // data dir outside the root
  // Without the explicit data directory, portable mode uses its own folder, which is reported
  // relative to the application root.
  ScopedEnv d("CORVANE_DATA_DIR", std::nullopt);
  util::Json on = commands::portable_info_value();
  EXPECT_EQ(on["portable"], true);
  EXPECT_EQ(on["data_relative"], "Corvane-data");
  auto reply = commands::dispatch(env, "portable_info", "{}");
  ASSERT_TRUE(reply);
  EXPECT_EQ(util::parse_json(*reply)->at("data_relative"), "Corvane-data");
}

}  // namespace
