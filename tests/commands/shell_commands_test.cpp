// The shell's own commands, called through the dispatcher as the page calls them.
#include <gtest/gtest.h>

#include <thread>

#include "app-config/platform.hpp"
#include "commands/dispatch.hpp"
#include "support/support.hpp"

namespace {

using testing_support::read_file;

// Commands run through the program's own table, on a state with no database opened. Both data and
// env depend on members declared above them, so the order matters. The data folder is a path below
// tmp that the fixture itself does not create.
struct ShellCommands : ::testing::Test {
  testing_support::TempDir tmp;
  testing_support::ScopedEnv data{"CORVANE_DATA_DIR", (tmp / "data").string()};
  state::AppState state{db::Conn{}};
  state::NullEventSink sink;
  std::vector<int> exits;
  commands::Env env{state, sink, {"/opt/corvane/corvane", "--ui-selftest", "--ui-shot=canvas"}};

  void SetUp() override {
    // Records the exit code instead of ending the process, so a test can go on after a command
    // that asks to quit and can count the requests.
    env.request_exit = [this](int code) { exits.push_back(code); };
  }
  Result<std::string> call(std::string_view name, std::string_view args = "{}") {
    return commands::dispatch(env, name, args);
  }
  // Splits the file at each newline and parses every piece as JSON. A record counts once its
  // newline is seen, so text left over at the end means that the last record was not terminated.
  std::vector<util::Json> lines(const std::filesystem::path& p) {
    std::vector<util::Json> out;
    std::string text = read_file(p), line;
    for (char c : text) {
      if (c != '\n') {
        line += c;
        continue;
      }
      out.push_back(*util::parse_json(line));
      line.clear();
    }
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(line.empty()) << "unterminated line in " << p;
    return out;
  }
};

TEST_F(ShellCommands, AppInfoNamesTheDataFolders) {
  std::string data = (tmp / "data").string();
  EXPECT_EQ(call("app_info").value(), R"({"data_dir":")" + data + R"(","db_path":")" + data +
                                          R"(/corvane.sqlite","platform":")" + app_config::kPlatform +
                                          R"(","version":"0.2.1"})");
}

TEST_F(ShellCommands, CliArgsAreTheProcessArguments) {
  EXPECT_EQ(call("cli_args").value(), R"(["/opt/corvane/corvane","--ui-selftest","--ui-shot=canvas"])");
  // Changed after env was built, and the next reply follows it, so the arguments are read from env
  // at each call.
  env.cli_args = {"corvane"};
  EXPECT_EQ(call("cli_args").value(), R"(["corvane"])");
}

TEST_F(ShellCommands, BootReportMeasuresFromStartAndAppendsALine) {
  // Moves the start 40 ms into the past, so the first report must be at least 40 without any
  // waiting.
  env.start = std::chrono::steady_clock::now() - std::chrono::milliseconds(40);
  auto first = util::parse_json(call("boot_report").value());
  // A pause of several milliseconds makes the second whole-millisecond count strictly larger than
  // the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto second = util::parse_json(call("boot_report").value());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 1u);
  EXPECT_GE((*first)["startup_ms"].get<int64_t>(), 40);
  EXPECT_GT((*second)["startup_ms"].get<int64_t>(), (*first)["startup_ms"].get<int64_t>());

  auto logged = lines(tmp / "data/diagnostics/startup.jsonl");
  ASSERT_EQ(logged.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(logged[i]["version"], "0.2.1");
    EXPECT_GT(logged[i]["ts"].get<int64_t>(), 1'600'000'000'000);
  }
  // The reply and its log line must hold the same measurement, so a second clock reading for the
  // log could break this.
  EXPECT_EQ(logged[0]["startup_ms"], (*first)["startup_ms"]);
  EXPECT_EQ(logged[1]["startup_ms"], (*second)["startup_ms"]);
  // Parsed objects sort their keys, so the order within a line can be checked on the raw text
  // alone.
  std::string text = read_file(tmp / "data/diagnostics/startup.jsonl");
  EXPECT_TRUE(text.starts_with(R"({"startup_ms":)")) << text;
}

TEST_F(ShellCommands, UiSelftestReportPrintsRecordsAndEndsWithZero) {
  struct Case {
    const char* args;
    const char* compact;
  };
  const Case cases[] = {
      {R"({"result": null})", "null"},
      {R"({"result": {"total": 2, "failed": 0, "cases": [{"id": "x", "ok": true}]}})",
       R"({"cases":[{"id":"x","ok":true}],"failed":0,"total":2})"},
  };
  std::string expected_out, expected_file;
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    auto r = call("ui_selftest_report", c.args);
    // Capture ends before the checks, so their own output does not mix with the command's.
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.value(), "null");
    EXPECT_EQ(out, std::string("UI_SELFTEST_RESULT ") + c.compact + "\n");
    // Builds up over the cases because the command appends: after both, the file holds "null" and
    // then the object, one per line and without the prefix used on stdout.
    expected_file += std::string(c.compact) + "\n";
  }
  EXPECT_EQ(read_file(tmp / "data/diagnostics/ui-selftest.jsonl"), expected_file);
  EXPECT_EQ(exits, (std::vector<int>{0, 0}));

  auto missing = call("ui_selftest_report", "{}");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().find("missing required key result") != std::string::npos);
  // Still two: a call refused for its arguments does not ask to exit.
  EXPECT_EQ(exits.size(), 2u);
}

TEST_F(ShellCommands, UiTraceAppendsTheMessageAsReceived) {
  EXPECT_EQ(call("ui_trace", R"({"msg": "rect:card:10,20,30,40"})").value(), "null");
  // The raw string passes backslash-n on as a JSON escape, so the message holds a real newline and
  // takes two lines in the log. The empty message leaves a blank line.
  EXPECT_EQ(call("ui_trace", R"({"msg": "a\nb"})").value(), "null");
  EXPECT_EQ(call("ui_trace", R"({"msg": ""})").value(), "null");
  EXPECT_EQ(read_file(tmp / "data/ui-trace.log"), "rect:card:10,20,30,40\na\nb\n\n");

  for (const char* bad : {"{}", R"({"msg": 3})", R"({"msg": null})"}) {
    auto r = call("ui_trace", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("invalid args `msg` for command `ui_trace`: ")) << r.error();
  }
}

TEST_F(ShellCommands, FileErrorsNeverFailTheCommands) {
  // The data folder is a regular file: nothing can be written below it.
  testing_support::write_file(tmp / "data", "not a folder");
  EXPECT_EQ(call("ui_trace", R"({"msg": "x"})").value(), "null");
  EXPECT_TRUE(call("boot_report"));
  ::testing::internal::CaptureStdout();
  // The record still reaches stdout when its file cannot be written.
  EXPECT_EQ(call("ui_selftest_report", R"({"result": 1})").value(), "null");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "UI_SELFTEST_RESULT 1\n");
}

}  // namespace
