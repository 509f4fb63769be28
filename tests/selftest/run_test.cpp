// The whole self-test on generated libraries: every verdict on a library
// that has what the checks need, the outcome on an empty folder, the errors
// that end a run, and the failure labels of the format matrix.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "commands/libraries.hpp"
#include "db/db.hpp"
#include "preview/embedded_tool.hpp"
#include "query/rules.hpp"
#include "scan/scan.hpp"
#include "selftest/selftest.hpp"
#include "selftest/steps.hpp"
#include "support/support.hpp"
#include "util/process.hpp"
#include "util/sha256.hpp"

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Returns false both when ffmpeg cannot be started and when it reports an error, so callers can
// skip instead of fail. The -y switch lets it overwrite an existing file without asking.
bool make_with_ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = util::run_process(argv);
  return r && r->ok();
}

// Path -> SHA-256 of every entry below root (folders and links as markers).
std::map<std::string, std::string> tree_state(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A file's value is its hash, a bar and its modification time, so rewriting a file with
  // identical bytes still shows up as a change. An unreadable file gets "?" in place of the hash.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    auto rel = fs::relative(it->path(), root).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be recorded as "dir", and a link to a file would be hashed as its target.
    if (it->is_symlink())
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel] = "dir";
    else
      out[rel] = util::sha256_file(it->path()).value_or("?") + "|" +
                 std::to_string(fs::last_write_time(it->path()).time_since_epoch().count());
  }
  return out;
}

// True when every object below j lists its keys in ascending order.
bool keys_sorted(const nlohmann::ordered_json& j) {
  // Takes ordered_json because it keeps keys in the order of the text, whereas the default
  // nlohmann type sorts them and would make this check pass every time. For keys a, c, b it stops
  // at b, since "c" < "b" is false.
  if (j.is_object()) {
    std::string last;
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      // The first flag lets an empty key open an object; compared with the initial empty last, it
      // would be rejected. Equal neighbours fail too, as the order must be strict.
      if (!first && !(last < it.key())) return false;
      last = it.key();
      first = false;
      if (!keys_sorted(it.value())) return false;
    }
  } else if (j.is_array()) {
    for (const auto& v : j)
      if (!keys_sorted(v)) return false;
  }
  return true;
}

// Each test gets its own data directory, and the trash and simulate variables start out unset. The
// tests rely on that when they look for variables left behind by a run.
struct SelftestRun : ::testing::Test {
  TempDir tmp;
  fs::path data = tmp / "data";
  fs::path lib = tmp / "lib";
  ScopedEnv data_env{"CORVANE_DATA_DIR", data.string()};
  ScopedEnv trash_env{"CORVANE_TRASH_DIR", std::nullopt};
  ScopedEnv simulate_env{"CORVANE_CLEANUP_SIMULATE", std::nullopt};

  util::Json run_ok(const fs::path& folder, std::string* text = nullptr) {
    auto report = selftest::run(folder.string());
    EXPECT_TRUE(report) << report.error();
    if (!report) return {};
    // Hands out the raw report before parsing, for checks on layout and key order. On a failed run
    // text stays untouched and the result is null, which callers test before reading fields.
    if (text) *text = *report;
    auto j = util::parse_json(*report);
    EXPECT_TRUE(j);
    return j ? *j : util::Json();
  }
};

}  // namespace

TEST_F(SelftestRun, LibraryWithMediaPassesEveryCheckAndStaysUntouched) {
  if (preview::embedded_tool_image().empty())
    GTEST_SKIP() << "this build carries no media tool (a core-only build)";
  fs::create_directories(lib / "sub");
  // The lavfi sources are generated by ffmpeg itself, so no sample files are needed. The chain
  // stops at the first file that cannot be made, and the test is then skipped.
  if (!make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1", "-frames:v", "1", (lib / "photo.final.png").string()}) ||
      !make_with_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=32x32", "-frames:v", "1", (lib / "sub/red.jpg").string()}) ||
      !make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-c:v", "libx264", "-pix_fmt",
                         "yuv420p", (lib / "clip.mp4").string()}) ||
      !make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", (lib / "other.mkv").string()}))
    GTEST_SKIP() << "ffmpeg cannot make the media fixtures here";
  write_file(lib / "notes.txt", "hello selftest");
  write_file(lib / "readme.md", "# title\n");
  write_file(lib / ".hidden.txt", "not indexed, still fingerprinted");
  fs::create_symlink("notes.txt", lib / "link.txt");
  // The newest image is the first one the checks use.
  fs::last_write_time(lib / "sub/red.jpg", fs::file_time_type::clock::now() - std::chrono::seconds(100));
  // Must follow the last change to the fixtures, including the time set just above, because
  // modification times are part of the snapshot.
  auto before = tree_state(lib);

  std::string text;
  util::Json r = run_ok(lib, &text);
  ASSERT_FALSE(r.is_null());
  EXPECT_TRUE(text.starts_with("{\n  \"assets_total\": ")) << text.substr(0, 80);
  EXPECT_TRUE(keys_sorted(nlohmann::ordered_json::parse(text)));
  // Counts top-level keys only; a report section added or dropped has to be matched here.
  EXPECT_EQ(r.size(), 35u);

  const char* verdicts[] = {
      "/readonly_ok", "/tag_filter_ok", "/smart_folder_ok", "/search_combination_ok",
      "/smart_folder_enabled_toggle_ok", "/tag_rename/ok", "/color_extract/ok", "/color_filter/ok",
      "/video_duration_ok/ok", "/video_samples/ok", "/previews/image_thumb", "/previews/video_poster",
      "/duplicates/ok", "/cleanup/ok", "/diagnostics_export/ok", "/folders_sync/ok", "/formats/ok", "/dragdrop/ok",
  };
  // A verdict missing from the report falls back to null, which is not true, so it fails here
  // under its own path instead of throwing.
  for (const char* v : verdicts) EXPECT_EQ(r.value(util::Json::json_pointer(v), util::Json()), true) << v;

  // Two images, two videos, two text files and .hidden.txt make 7. The index leaves the hidden one
  // out, hence 6 below.
  EXPECT_EQ(r["readonly_before"]["file_count"], 7);  // the hidden file counts, the link does not
  EXPECT_EQ(r["assets_total"], 6);
  // With red.jpg set 100 seconds back, photo.final.png is the newest image. The query equals its
  // name up to the first dot, not the longer stem photo.final.
  EXPECT_EQ(r["search_combination"]["query"], "photo");
  EXPECT_EQ(r["canvas_position_saved"], util::Json::array({123.5, 45.25}));
  EXPECT_EQ(r["video_duration_ok"], (util::Json{{"fallback", 1}, {"ok", true}, {"probed", 1}}));
  EXPECT_EQ(r["video_samples"]["videos"], 3);
  // This total and the cleanup figures below come from fixtures the steps make themselves, so
  // changing the media above does not move them.
  EXPECT_EQ(r["duplicates"]["wasted_before"], 2240);
  EXPECT_EQ(r["cleanup"]["plan"]["freed_bytes"], 4032);
  EXPECT_EQ(r["cleanup"]["plan"]["kept_newest"], "组A-副本3-更长名字的副本.bin");
  EXPECT_EQ(r["formats"]["fails"], util::Json::array());
  EXPECT_EQ(r["data_dir"], data.string());
  EXPECT_TRUE(r["portable"].is_object());

  // Nothing of the tested folder changed over the whole run, the drag fixture
  // and its library are gone, and the environment is as before.
  EXPECT_EQ(tree_state(lib), before);
  EXPECT_FALSE(fs::exists(data / "selftest-drag"));
  EXPECT_FALSE(fs::exists(data / "selftest-drag-trash"));
  EXPECT_TRUE(fs::exists(data / "selftest-trash"));
  // Both variables were unset by the fixture, so a value found here would be one the run set and
  // failed to take back.
  EXPECT_EQ(std::getenv("CORVANE_TRASH_DIR"), nullptr);
  EXPECT_EQ(std::getenv("CORVANE_CLEANUP_SIMULATE"), nullptr);
  // CORVANE_DATA_DIR still points at the test's directory, so this opens the database the run has
  // just filled.
  auto conn = db::open();
  ASSERT_TRUE(conn);
  // The tested library and four fixture libraries stay; the drag one does not.
  EXPECT_EQ(selftest::detail::scalar(*conn, "SELECT COUNT(*) FROM library").value_or(-1), 5);
  EXPECT_EQ(selftest::detail::scalar(*conn, "SELECT COUNT(*) FROM tag WHERE id = 'tag-drag'").value_or(-1), 1);
  EXPECT_EQ(selftest::detail::scalar_text(*conn, "SELECT name FROM tag WHERE color = '#4f6ef7'").value_or(""),
            "自检标签-已改名");

  // A second run on the same data directory stops at the smart folder.
  auto again = selftest::run(lib.string());
  // The first run's smart folder is still stored and its name must be unique. A full run therefore
  // needs a fresh data directory, and the database's message is passed on unchanged.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "UNIQUE constraint failed: smart_folder.name");
}

// Checks that lack material report false, yet the run itself succeeds and returns a full report.
// Only errors like those in the next test end a run without one.
TEST_F(SelftestRun, EmptyFolderRunsToTheEndWithFalseChecks) {
  fs::create_directories(lib);
  util::Json r = run_ok(lib);
  ASSERT_FALSE(r.is_null());
  EXPECT_EQ(r["readonly_before"]["file_count"], 0);
  EXPECT_EQ(r["assets_total"], 0);
  EXPECT_EQ(r["tag_filter_ok"], false);
  EXPECT_EQ(r["search_combination"]["query"], "");
  EXPECT_EQ(r["search_combination_ok"], false);
  EXPECT_EQ(r["color_extract"]["ok"], false);
  EXPECT_EQ(r["color_filter"], (util::Json{{"count", 0}, {"family", nullptr}, {"ok", false}}));
  EXPECT_EQ(r["video_samples"], (util::Json{{"ok", false}, {"reason", "no source video"}}));
  EXPECT_EQ(r["video_duration_ok"]["ok"], false);
  EXPECT_EQ(r["previews"]["image_thumb"], false);
  EXPECT_EQ(r["doc_texts"], util::Json::array());
  EXPECT_EQ(r["formats"]["rows"], util::Json::array());
  // With no rows there is no sample to fail, so the overall verdict rests on the classification
  // checks alone, which need no files.
  EXPECT_EQ(r["formats"]["ok"], r["formats"]["classify"]["ok"]);
  // The fixture steps do not depend on the tested folder.
  for (const char* step : {"duplicates", "cleanup", "diagnostics_export", "folders_sync", "dragdrop"})
    EXPECT_EQ(r[step]["ok"], true) << step;
}

TEST_F(SelftestRun, FolderThatCannotBeAddedEndsTheRun) {
  write_file(tmp / "plain.txt", "x");
  struct Case {
    std::string folder;
    std::string error_prefix;
  };
  // A missing folder and an empty path share one message, while a path that exists but is a plain
  // file gets its own.
  const Case cases[] = {
      {(tmp / "missing").string(), "无法访问该文件夹: "},
      {"", "无法访问该文件夹: "},
      {(tmp / "plain.txt").string(), "选择的不是文件夹"},
  };
  for (const auto& c : cases) {
    auto r = selftest::run(c.folder);
    ASSERT_FALSE(r) << c.folder;
    EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << r.error();
  }
}

TEST_F(SelftestRun, FormatMatrixRecordsLabelsOnlyForSamplesPresent) {
  // Files that no decoder reads: the video gets the info card, the audio no
  // duration, the legacy office files their fixed error.
  fs::create_directories(lib);
  write_file(lib / "broken.mkv", "not a matroska file");
  write_file(lib / "song.m4a", "not an audio file");
  write_file(lib / "sheet.xls", "legacy bytes");
  write_file(lib / "doc.odt", "legacy bytes");
  write_file(lib / "app.js", "console.log('hi');\n");
  auto conn = db::open();
  ASSERT_TRUE(conn) << conn.error();
  // Adding, scanning and querying must happen in this order: the scan needs the library's id, and
  // the query finds only what the scan has stored. This prepares by hand the library and assets
  // that formats_check is given in run.
  auto library = commands::add_library_inner(*conn, lib.string());
  ASSERT_TRUE(library) << library.error();
  ASSERT_TRUE(scan::scan_library(*conn, library->id, [](uint64_t) {}));
  selftest::detail::Run run{*conn};
  run.library = *library;
  auto assets = query::query_assets(*conn, library->id, std::nullopt);
  ASSERT_TRUE(assets);
  run.assets = *assets;

  selftest::detail::formats_check(run);
  // A const reference, so reading cannot add keys by accident. In return, operator[] needs the key
  // to exist, which is why the absent cover_art is tested with contains.
  const util::Json& f = run.report["formats"];
  std::vector<std::string> exts;
  for (const auto& row : f["rows"]) exts.push_back(row["ext"]);
  // Neither alphabetical, which would start with js, nor the order in which the files were
  // written. The row indexes below depend on it: 0 is mkv, 2 is xls, 4 is js.
  EXPECT_EQ(exts, (std::vector<std::string>{"mkv", "m4a", "xls", "odt", "js"}));  // format-list order
  // Only the audio file counts as failed, once for its duration and once for its cover. The
  // unreadable video is covered by its info card, and the legacy office error is an expected
  // result, so neither adds a label.
  EXPECT_EQ(f["fails"], util::Json::array({"audio_dur:m4a", "cover:m4a"}));
  EXPECT_FALSE(f.contains("cover_art"));
  EXPECT_EQ(f["ok"], false);
  // Classification passes on its own, so the false verdict above comes from the samples.
  EXPECT_EQ(f["classify"]["ok"], true);
  EXPECT_EQ(f["classify"]["checks"].size(), 18u);
  EXPECT_EQ(f["rows"][0]["fallback_info_card"], true);
  EXPECT_EQ(f["rows"][2]["text_preview"], (util::Json{{"error", "LEGACY_OFFICE"}, {"ok", false}}));
  EXPECT_EQ(f["rows"][4]["text_preview"]["ok"], true);
}
