// The add-library mode, the search benchmark, and the entry's wiring of the
// self-test modules' command-line switches.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "selftest/selftest.hpp"
#include "support/support.hpp"
#include "util/process.hpp"

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

struct Modes : ::testing::Test {
  TempDir tmp;
  // Members initialise in declaration order: tmp has to exist before data is built from it, and
  // data before data_env reads it. Moving a line would use an unbuilt member.
  fs::path data = tmp / "data";
  ScopedEnv data_env{"CORVANE_DATA_DIR", data.string()};

  // A failed call or malformed JSON is recorded as a test failure but does not stop the test. The
  // caller then gets a null Json, so its later checks fail as ordinary mismatches.
  util::Json parse(const Result<std::string>& text) {
    EXPECT_TRUE(text) << text.error();
    auto j = text ? util::parse_json(*text) : std::nullopt;
    EXPECT_TRUE(j);
    return j ? *j : util::Json();
  }

  // n small documents whose names carry the benchmark's keywords.
  fs::path bench_folder(const std::string& name, int n) {
    // The words rotate by index, so any four files in a row cover all four and a folder of 2000
    // holds 500 names for each. Sizes cycle from 0 to 6 bytes, so some files are empty.
    const char* words[] = {"海报", "设计", "会议", "其他"};
    fs::path dir = tmp / name;
    for (int i = 0; i < n; ++i)
      write_file(dir / (std::string(words[i % 4]) + "-" + std::to_string(i) + ".txt"), std::string(i % 7, 'x'));
    return dir;
  }
};

}  // namespace

TEST_F(Modes, AddLibraryRegistersAndScansTheSameLibraryTwice) {
  write_file(tmp / "lib/a.txt", "a");
  write_file(tmp / "lib/b/c.md", "c");
  auto first = parse(selftest::run_add_library((tmp / "lib").string()));
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["data_dir"], data.string());
  EXPECT_EQ(first["library"]["asset_count"], 0);  // as it stood before the scan
  EXPECT_TRUE(first["library"]["last_scanned_at"].is_null());
  EXPECT_EQ(first["library"]["active"], true);
  EXPECT_EQ(first["scan"]["added"], 2);

  auto second = parse(selftest::run_add_library((tmp / "lib").string()));
  EXPECT_EQ(second["library"]["id"], first["library"]["id"]);
  EXPECT_EQ(second["scan"]["unchanged"], 2);
  EXPECT_EQ(second["scan"]["added"], 0);
}

TEST_F(Modes, AddLibraryRefusesWhatIsNotAFolder) {
  write_file(tmp / "file.txt", "x");
  // Three ways to miss: an empty path, an existing plain file, and a path that does not exist. All
  // get the same message, with the path echoed as given.
  for (const std::string& path : {std::string(), (tmp / "file.txt").string(), (tmp / "nope").string()}) {
    auto r = selftest::run_add_library(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), "文件夹不存在：" + path);
  }
  // The refusal comes early enough that no database file is created for a bad path.
  EXPECT_FALSE(fs::exists(data / "corvane.sqlite"));
}

TEST_F(Modes, SearchBenchRefusesSmallLibrariesAfterScanningThem) {
  // One file short of the minimum, which pins the boundary together with the 2000 files of the
  // next test.
  auto small = bench_folder("small", 1999);
  auto r = selftest::run_search_bench(small.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "大库不足 2000 条（当前 1999 条），请用生成的大库测试素材目录");
  // The library stays added and scanned.
  auto again = parse(selftest::run_add_library(small.string()));
  // The library object shows the state before that call's own scan, as the 0 in the first test
  // proves. So 1999 can only come from the scan the refused benchmark had already made.
  EXPECT_EQ(again["library"]["asset_count"], 1999);
}

TEST_F(Modes, SearchBenchReportsEveryCase) {
  auto big = bench_folder("big", 2000);
  auto r = parse(selftest::run_search_bench(big.string()));
  EXPECT_EQ(r["asset_count"], 2000);
  EXPECT_EQ(r["dataset"], big.string());
  EXPECT_EQ(r["runs_per_case"], 30);
  // Fatal on purpose: the checks below index up to entry 7.
  ASSERT_EQ(r["queries"].size(), 8u);
  for (const auto& q : r["queries"]) {
    EXPECT_EQ(q["runs"], 30);
    // Only the order of the timings is checked, never their size, so a slow machine cannot fail
    // this test.
    EXPECT_LE(q["min_ms"].get<double>(), q["median_ms"].get<double>());
    EXPECT_LE(q["median_ms"].get<double>(), q["p95_ms"].get<double>());
    EXPECT_LE(q["p95_ms"].get<double>(), q["max_ms"].get<double>());
  }
  EXPECT_EQ(r["queries"][0]["results"], 0);   // no images
  EXPECT_EQ(r["queries"][2]["results"], 1000);  // documents carrying "基准精选"
  // Names with i % 4 == 2 carry this word: 2000 / 4 = 500.
  EXPECT_EQ(r["queries"][5]["results"], 500);   // "会议"
  EXPECT_EQ(r["queries"][6]["results"], 0);
  EXPECT_EQ(r["queries"][7]["results"], 2000);
  EXPECT_EQ(r["queries"][3]["tag_ids"], util::Json::array({"bench_visual"}));
  EXPECT_EQ(r["tags"], util::Json::parse(R"([{"attached":1000,"id":"bench_pick","name":"基准精选"},
                                               {"attached":0,"id":"bench_visual","name":"基准视觉"}])"));
  EXPECT_EQ(r["rescan"]["unchanged"], 2000);
  EXPECT_EQ(r["rescan2"]["unchanged"], 2000);
  EXPECT_EQ(r["search_summary"]["cases"], 8);
  EXPECT_EQ(r["color_families"], util::Json::array());
  EXPECT_TRUE(r["cleanup_preview"]["precheck_ok"].is_boolean());
  EXPECT_GE(r["total_ms"].get<double>(), r["scan_ms"].get<double>());

  // A second run finds the library and the tags and adds no link rows.
  auto second = parse(selftest::run_search_bench(big.string()));
  EXPECT_EQ(second["scan"]["unchanged"], 2000);
  // Still 1000, not 2000: tagging the same documents again must not count a link twice.
  EXPECT_EQ(second["tags"][0]["attached"], 1000);
}

// ---- The executable's switches ----

struct ModeSwitches : ::testing::Test {
  TempDir tmp;
  // Starts the built program as a child process. The data directory travels in the child's extra
  // environment, so this process's own variables stay as they are. If the launch fails, the
  // failure is recorded and an empty output is returned.
  util::ProcessOutput run(std::vector<std::string> args) {
    const fs::path exe = CORVANE_BINARY_DIR "/corvane";
    EXPECT_TRUE(fs::exists(exe)) << "build the corvane executable first: " << exe;
    args.insert(args.begin(), exe.string());
    util::ProcessOptions o;
    o.extra_env.emplace("CORVANE_DATA_DIR", (tmp / "data").string());
    auto r = util::run_process(args, o);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : util::ProcessOutput{};
  }
};

TEST_F(ModeSwitches, ErrorsGoToStandardErrorWithTheModesPrefix) {
  write_file(tmp / "one/a.txt", "a");
  struct Case {
    std::vector<std::string> args;
    std::string err_prefix;
  };
  // The first two cases leave out the folder argument, which then acts as an empty path. That is
  // why the first message breaks off right after its colon. For the second, the text after the
  // colon is left open.
  const Case cases[] = {
      {{"--add-library"}, "ADD LIBRARY ERROR: 文件夹不存在：\n"},
      {{"--selftest"}, "SELFTEST ERROR: 无法访问该文件夹: "},
      {{"--search-bench", (tmp / "one").string()},
       "SEARCH BENCH ERROR: 大库不足 2000 条（当前 1 条），请用生成的大库测试素材目录\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_TRUE(r.err.starts_with(c.err_prefix)) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n"));
  }
}

TEST_F(ModeSwitches, ReportGoesToStandardOutputAsPrettyJson) {
  write_file(tmp / "one/a.txt", "a");
  // The trailing --version must not take over: the output is still the add-library report.
  auto r = run({"--add-library", (tmp / "one").string(), "--version"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Pins the two-space indent and data_dir as the first key; the next check pins a single closing
  // brace at the margin followed by a newline.
  EXPECT_TRUE(r.out.starts_with("{\n  \"data_dir\": ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n}\n"));
}
