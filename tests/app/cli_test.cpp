// The command-line modes: which switch wins, the values they read, the
// helpers of the update modes, and the real executable's output and exit codes.
#include <gtest/gtest.h>

#include "app/cli.hpp"
#include "support/support.hpp"
#include "util/process.hpp"
#include "util/texts.hpp"

namespace {

namespace fs = std::filesystem;
using app::Mode;
using testing_support::read_file;

// Each row gives a full argument list, program path first, and the mode select_mode must pick. The
// value is simply the argument after the winning switch, even when that argument looks like a
// switch itself.
TEST(SelectMode, FirstSwitchOfTheTableWinsWhereverItStands) {
  struct Case {
    std::vector<std::string> args;
    bool relaunched;
    std::optional<Mode> mode;
    const char* value = "";
    const char* value2 = "";
  };
  // Rows with two switches pin the precedence: selftest beats version, search-bench beats
  // add-library, crash-probe beats update-check, portable-info beats export-diagnostics, and
  // update-check beats update-download. When the same switch is repeated, the first occurrence
  // supplies the value, so "/x" is expected and not "/y".
  const Case cases[] = {
      {{"corvane"}, false, std::nullopt},
      {{"corvane", "--version"}, false, Mode::Version},
      {{"corvane", "--version", "--selftest", "/lib"}, false, Mode::Selftest, "/lib", ""},
      {{"corvane", "--selftest"}, false, Mode::Selftest, "", ""},
      {{"corvane", "--search-bench", "/a", "--add-library", "/b"}, false, Mode::SearchBench, "/a", "--add-library"},
      {{"corvane", "--add-library", "/b", "--search-bench"}, false, Mode::SearchBench, "", ""},
      {{"corvane", "--update-check", "--crash-probe"}, false, Mode::CrashProbe},
      {{"corvane", "--export-diagnostics", "", "--portable-info"}, false, Mode::PortableInfo},
      {{"corvane", "--export-diagnostics", "/out"}, false, Mode::ExportDiagnostics, "/out"},
      {{"corvane", "--selftest", "/x", "--selftest", "/y"}, false, Mode::Selftest, "/x", "--selftest"},
      {{"corvane", "--update-install", "/p.zip", "ABC"}, false, Mode::UpdateInstall, "/p.zip", "ABC"},
      {{"corvane", "--update-install"}, false, Mode::UpdateInstall, "", ""},
      {{"corvane", "--update-download", "--update-check"}, false, Mode::UpdateCheck},
      // A relaunched process ignores the update switches only.
      {{"corvane", "--update-check"}, true, std::nullopt},
      {{"corvane", "--update-install", "/p.zip", "--version"}, true, Mode::Version},
      // Whole arguments only, case-sensitive; the program path is no switch.
      {{"corvane", "--version=1"}, false, std::nullopt},
      {{"corvane", "--Version", "version", "-version"}, false, std::nullopt},
      {{"--version"}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = app::select_mode(c.args, c.relaunched);
    std::string label = ::testing::PrintToString(c.args);
    // This must stop the test on a mismatch, because the lines below dereference both optionals.
    // Rows that expect no mode end at the continue.
    ASSERT_EQ(got.has_value(), c.mode.has_value()) << label;
    if (!got) continue;
    EXPECT_EQ(got->mode, *c.mode) << label;
    EXPECT_EQ(got->value, c.value) << label;
    // The second value is compared for the install mode alone, the one mode here that takes two
    // arguments.
    if (c.mode == Mode::UpdateInstall) {
      EXPECT_EQ(got->value2, c.value2) << label;
    }
  }
}

TEST(SelectMode, RelaunchedMeansSetToValidUtf8EvenEmpty) {
  {
    // Presence decides, not content, so an empty value still counts as relaunched.
    testing_support::ScopedEnv v("CORVANE_RELAUNCHED", "");
    EXPECT_TRUE(app::relaunched_from_env());
  }
  {
    // The byte FF cannot occur in UTF-8, so the variable is treated as if it were not set. Each
    // inner block ends its override before the next one begins.
    testing_support::ScopedEnv v("CORVANE_RELAUNCHED", std::string("\xff", 1));
    EXPECT_FALSE(app::relaunched_from_env());
  }
  testing_support::ScopedEnv v("CORVANE_RELAUNCHED", std::nullopt);
  EXPECT_FALSE(app::relaunched_from_env());
}

TEST(UpdateModes, ProgressLinesEveryTwoMebibytes) {
  constexpr uint64_t MiB = 1 << 20, total = 5 * MiB;
  // A line is due when more than 2 MiB have passed since the last printed one, not at fixed
  // multiples. After the line at 2 MiB + 1, the report at 4 MiB + 1 is exactly 2 MiB further and
  // stays silent, while 4 MiB + 2 prints. The first report and the one that reaches the total
  // print regardless of the gap.
  const std::pair<uint64_t, bool> reports[] = {
      {0, true},           {MiB, false},          {2 * MiB, false}, {2 * MiB + 1, true},
      {3 * MiB, false},    {4 * MiB + 1, false},  {4 * MiB + 2, true}, {total, true},
  };
  // One object takes all the reports in order, because the expected answers depend on what it
  // printed before.
  app::ProgressLines p;
  for (auto [done, printed] : reports) {
    auto line = p.on_progress(done, total);
    EXPECT_EQ(line.has_value(), printed) << done;
    if (line) {
      EXPECT_EQ(*line, "progress " + std::to_string(done) + "/" + std::to_string(total));
    }
  }
}

TEST(UpdateModes, InstallRequestFormatAndChecksum) {
  struct Case {
    const char* path;
    const char* sha;
    const char* want_sha;
    const char* format;
  };
  // Only a path ending in lower-case ".exe" selects the exe format. ".EXE", a bare "exe" without
  // the dot and the empty path all fall back to zip. The checksum is lower-cased and may be empty.
  const Case cases[] = {
      {"/d/Corvane.exe", "ABCDEF01", "abcdef01", "exe"},
      {"/d/Corvane.EXE", "", "", "zip"},
      {".exe", "", "", "exe"},
      {"exe", "", "", "zip"},
      {"/d/pkg.zip", "AbC", "abc", "zip"},
      {"", "", "", "zip"},
  };
  for (const auto& c : cases) {
    auto r = app::install_request(c.path, c.sha);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.sha256, c.want_sha) << c.path;
    EXPECT_EQ(r.format, c.format) << c.path;
  }
}

TEST(UpdateModes, CancelDelayMustBeAnUnsignedNumber) {
  EXPECT_EQ(app::parse_cancel_ms("0"), 0u);
  EXPECT_EQ(app::parse_cancel_ms("1500"), 1500u);
  // This is the largest 64-bit value. The list below holds the number one above it, which must be
  // refused and not wrap to 0, along with signs, fractions and leading spaces.
  EXPECT_EQ(app::parse_cancel_ms("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "abc", "-1", "1.5", " 1", "18446744073709551616"})
    EXPECT_FALSE(app::parse_cancel_ms(bad)) << bad;
  // A null pointer is accepted input and gives no value.
  EXPECT_FALSE(app::parse_cancel_ms(nullptr));
}

// ---- The executable itself ----

struct CommandLine : ::testing::Test {
  testing_support::TempDir tmp;
  // Declared after tmp because its initialiser uses it. The folder is not created here, so a test
  // can put a file in its place.
  fs::path data = tmp / "data";

  // Starts the built executable against this fixture's data folder and returns its output and exit
  // code. If the process cannot be run, the failure is recorded and a default result comes back,
  // so the caller's own checks still execute. args is taken by value because the program path is
  // inserted in front.
  util::ProcessOutput run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    const fs::path exe = CORVANE_BINARY_DIR "/corvane";
    EXPECT_TRUE(fs::exists(exe)) << "build the corvane executable first: " << exe;
    args.insert(args.begin(), exe.string());
    util::ProcessOptions o;
    o.timeout = std::chrono::seconds(30);
    o.extra_env = std::move(env);
    // emplace leaves an entry alone that the test has already supplied.
    o.extra_env.emplace("CORVANE_DATA_DIR", data.string());
    // A value inherited from the surrounding shell would make the executable ignore its update
    // switches, so it is dropped unless the test sets one.
    if (!o.extra_env.count("CORVANE_RELAUNCHED")) o.drop_env.push_back("CORVANE_RELAUNCHED");
    auto r = util::run_process(args, o);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : util::ProcessOutput{};
  }
  std::vector<fs::path> crash_logs() {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code overload turns a missing diagnostics folder into an empty list instead of an
    // exception. The order of the paths is unspecified.
    for (const auto& e : fs::directory_iterator(data / "diagnostics", ec))
      if (e.path().filename().string().starts_with("crash-") && e.path().extension() == ".log")
        out.push_back(e.path());
    return out;
  }
};

TEST_F(CommandLine, VersionLine) {
  auto r = run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Corvane 0.2.1 (linux-" CORVANE_CPU ")\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CommandLine, CrashProbeLeavesOneLogAndOneIndexLine) {
  auto r = run({"--version", "--crash-probe"});
  EXPECT_EQ(r.exit_code, 101);
  // The process must end through a normal exit with code 101, not be killed by a signal.
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(r.out, "");
  auto logs = crash_logs();
  // Stops here unless there is exactly one log, since logs[0] is used from now on.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(r.err, "[corvane] panic captured -> " + logs[0].string() + "\n");

  std::string log = read_file(logs[0]);
  EXPECT_NE(log.find(std::string("\nthread: main\nmessage: ") + texts::kCrashProbe + "\n"), std::string::npos) << log;
  // Only the tail of the argument list is matched, because its first entry is the path of the
  // executable.
  EXPECT_NE(log.find("\"--version\", \"--crash-probe\"]\n"), std::string::npos) << log;

  std::string index = read_file(data / "diagnostics/crash-index.jsonl");
  ASSERT_EQ(std::count(index.begin(), index.end(), '\n'), 1) << index;
  auto line = util::parse_json(index);
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["message"], texts::kCrashProbe);
  EXPECT_EQ((*line)["file"], logs[0].string());
  // The index line and the log's file name must carry the same timestamp, which ties the two
  // records together.
  EXPECT_EQ(logs[0].filename().string(), "crash-" + std::to_string((*line)["ts"].get<int64_t>()) + ".log");
}

TEST_F(CommandLine, PortableInfoPrintsItsReportPretty) {
  auto r = run({"--version", "--portable-info"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // Matching the raw start and end pins the two-space indentation and app_root as the first key,
  // which parsing alone would not show.
  ASSERT_TRUE(r.out.starts_with("{\n  \"app_root\": ")) << r.out;
  ASSERT_TRUE(r.out.ends_with("\n}\n")) << r.out;
  auto report = util::parse_json(r.out);
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["data_dir"], data.string());
  EXPECT_EQ((*report)["version"], "0.2.1");
}

TEST_F(CommandLine, FolderModesWithoutAFolderFailWithTheirPrefix) {
  // The first switch of the fixed order wins, wherever it stands; a folder
  // mode without a following argument gets the empty text and fails.
  struct Case {
    std::vector<std::string> args;
    const char* prefix;
  };
  // In the second row --search-bench wins over --selftest, and being last it has no folder. The
  // third row shows that an explicit empty argument fails just like a missing one.
  const Case cases[] = {
      {{"--version", "--selftest"}, "SELFTEST ERROR: "},
      {{"--selftest", "--search-bench"}, "SEARCH BENCH ERROR: "},
      {{"--add-library", ""}, "ADD LIBRARY ERROR: "},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.prefix;
    EXPECT_EQ(r.out, "") << c.prefix;
    EXPECT_TRUE(r.err.starts_with(c.prefix)) << r.err;
  }
  // These are ordinary errors with exit code 1, so they must not leave a crash record.
  EXPECT_TRUE(crash_logs().empty());
}

TEST_F(CommandLine, InteractiveStartFailsWhenTheDatabaseCannotOpen) {
  // A folder where the database file should be; an update switch of a
  // relaunched process and an unrecognised form both lead to the start.
  fs::create_directories(data / "corvane.sqlite");
  const std::vector<std::string> args[] = {{}, {"--version=1"}};
  for (const auto& a : args) {
    auto r = run(a);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_TRUE(r.err.starts_with("[corvane] panic captured -> ")) << r.err;
  }
  // The empty value still marks the process as relaunched, so --update-check is ignored and the
  // start goes ahead and fails like the others.
  auto relaunched = run({"--update-check"}, {{"CORVANE_RELAUNCHED", ""}});
  EXPECT_EQ(relaunched.exit_code, 101) << relaunched.err;
  EXPECT_EQ(relaunched.out, "");

  auto logs = crash_logs();
  // All three runs share one data folder, so every failed start must have written a log of its
  // own.
  ASSERT_EQ(logs.size(), 3u);
  for (const auto& log : logs)
    EXPECT_NE(read_file(log).find("\nmessage: failed to open local sqlite: "), std::string::npos) << read_file(log);
}

TEST_F(CommandLine, DataFolderThatIsAFileIsFatal) {
  // With a plain file in this place no diagnostics folder can exist below it, so only the exit
  // code and standard error are checked.
  testing_support::write_file(data, "x");
  auto r = run({});
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_TRUE(r.err.starts_with("[corvane] panic captured -> ")) << r.err;
}

TEST_F(CommandLine, NoDisplayIsSaidPlainlyAndRecordedLikeAnyStartFailure) {
  // Forcing the X11 backend and blanking both display variables hides any display of the machine
  // that runs the test.
  auto r = run({}, {{"GDK_BACKEND", "x11"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  if (r.err.find("not available in this build") != std::string::npos) GTEST_SKIP() << "built without the window";
  EXPECT_EQ(r.exit_code, 101);
  auto logs = crash_logs();
  ASSERT_EQ(logs.size(), 1u) << r.err;
  // The hint about setting a display goes to standard error only; the log and the index hold the
  // bare message, as checked below.
  EXPECT_EQ(r.err, std::string("corvane: ") + texts::kWindowNoDisplay +
                       " (set DISPLAY or WAYLAND_DISPLAY, or start it under xvfb-run)\n"
                       "[corvane] panic captured -> " + logs[0].string() + "\n");
  EXPECT_NE(read_file(logs[0]).find(std::string("\nmessage: ") + texts::kWindowNoDisplay + "\n"), std::string::npos)
      << read_file(logs[0]);
  auto line = util::parse_json(read_file(data / "diagnostics/crash-index.jsonl"));
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["message"], texts::kWindowNoDisplay);
}

}  // namespace
