// The crash record: log text, index line and standard-error line.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "app/crash_hook.hpp"
#include "commands/dispatch.hpp"
#include "support/support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

TEST(CrashLog, TemplateLineByLine) {
  app::CrashReport r;
  r.ts = 1700000000123;
  r.thread = "main";
  r.message = "boom";
  r.location = "src/x.cpp:12:5";
  r.args = {"corvane", "--selftest"};
  // The backtrace is passed without a final newline, and the rendered log is expected to add one.
  r.backtrace = "  0: a\n  1: b";
  EXPECT_EQ(app::render_crash_log(r),
            "time_ms: 1700000000123\nversion: 0.2.1\nthread: main\nmessage: boom\nlocation: src/x.cpp:12:5\n"
            "args: [\"corvane\", \"--selftest\"]\n\nbacktrace:\n  0: a\n  1: b\n");
}

TEST(CrashLog, ArgumentsAreQuotedAndEscaped) {
  struct Case {
    std::vector<std::string> args;
    const char* text;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{"a"}, "[\"a\"]"},
      {{"say \"hi\"", "C:\\dir"}, "[\"say \\\"hi\\\"\", \"C:\\\\dir\"]"},
      {{"line\nbreak", "tab\t", std::string("\x01", 1)}, "[\"line\\nbreak\", \"tab\\t\", \"\\u{1}\"]"},
      {{"素材"}, "[\"素材\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::render_args(c.args), c.text);
}

TEST(CrashLog, ThreadNames) {
  EXPECT_EQ(app::thread_name(), "main");  // gtest runs tests on the main thread
  std::string unnamed, named;
  // join() ends the thread before the captured string is read, so no lock is needed. The name
  // belongs to the thread that set it: a thread without one reports "unnamed", not "main".
  std::thread([&] { unnamed = app::thread_name(); }).join();
  std::thread([&] {
    app::set_thread_name("worker");
    named = app::thread_name();
  }).join();
  EXPECT_EQ(unnamed, "unnamed");
  EXPECT_EQ(named, "worker");
}

TEST(CrashLog, ProcessArgumentsAreReadAfresh) {
  auto args = app::process_args();
  ASSERT_FALSE(args.empty());
  // The first argument is the path of the running test binary, so only part of it is compared.
  EXPECT_NE(args[0].find("test_app"), std::string::npos) << args[0];
}

TEST(RecordFailure, CreatesTheDiagnosticsFolderAndWritesBothRecords) {
  testing_support::TempDir tmp;
  // Neither "fresh" nor "data" exists yet, so record_failure has to create the whole chain of
  // folders.
  testing_support::ScopedEnv data("CORVANE_DATA_DIR", (tmp / "fresh/data").string());
  ::testing::internal::CaptureStderr();
  fs::path log = app::record_failure("格式化的消息 42", "src/app/x.cpp:7:9");
  std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(log.parent_path(), tmp / "fresh/data/diagnostics");
  EXPECT_EQ(err, "[corvane] panic captured -> " + log.string() + "\n");
  std::string name = log.filename().string();
  ASSERT_TRUE(name.starts_with("crash-") && name.ends_with(".log")) << name;
  // Cuts the digits out of the file name: "crash-" is 6 characters and ".log" is 4, together 10.
  // For crash-1700000000123.log, 23 characters long, that leaves the 13 digits.
  std::string ts = name.substr(6, name.size() - 10);

  std::string text = read_file(log);
  EXPECT_TRUE(text.starts_with("time_ms: " + ts + "\nversion: 0.2.1\nthread: main\nmessage: 格式化的消息 42\n"
                               "location: src/app/x.cpp:7:9\nargs: [\""))
      << text;
  // The frames themselves vary from build to build, so only the start of a numbered list is
  // required.
  EXPECT_NE(text.find("\n\nbacktrace:\n  0: "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n"));

  std::string index = read_file(tmp / "fresh/data/diagnostics/crash-index.jsonl");
  // The whole line is compared, which fixes the key order and keeps ts a bare number. The same ts
  // must appear in the file name, the log text and here.
  EXPECT_EQ(index, R"({"file":")" + log.string() + R"(","location":"src/app/x.cpp:7:9","message":"格式化的消息 42","ts":)" +
                       ts + "}\n");

  // A second failure adds its own line to the index.
  app::record_failure("again", "b:1:1");
  auto index2 = read_file(tmp / "fresh/data/diagnostics/crash-index.jsonl");
  // The earlier line must still be there, so the index is appended to and not rewritten.
  EXPECT_EQ(std::count(index2.begin(), index2.end(), '\n'), 2);
}

TEST(RecordFailure, UnwritableFolderStillTellsStandardError) {
  testing_support::TempDir tmp;
  // A regular file in place of the data folder makes creating anything below it fail.
  testing_support::write_file(tmp / "data", "a file where the data folder should be");
  testing_support::ScopedEnv data("CORVANE_DATA_DIR", (tmp / "data").string());
  ::testing::internal::CaptureStderr();
  fs::path log = app::record_failure("x", "y:1:1");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[corvane] panic captured -> " + log.string() + "\n");
  // The returned path is the one the log would have had; standard error names it although nothing
  // was written.
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace

// ---- The installed hook, in a child process each ----

namespace {

// Base for failures that end a process. EXPECT_EXIT runs the failing code in a forked child, which
// inherits CORVANE_DATA_DIR, and the parent then reads the files the child left in tmp. data is
// declared after tmp because its value is built from it.
struct InstalledHook : ::testing::Test {
  testing_support::TempDir tmp;
  testing_support::ScopedEnv data{"CORVANE_DATA_DIR", (tmp / "data").string()};

  // "fast" forks without re-running the test, so the child writes into this
  // fixture's folder.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  // The one crash log the child left.
  std::string only_log() {
    std::vector<fs::path> logs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp / "data/diagnostics", ec))
      if (e.path().extension() == ".log") logs.push_back(e.path());
    // The ASSERT macros need a function that returns void, so this one only records the failure,
    // and the empty case is handled again at the return.
    EXPECT_EQ(logs.size(), 1u);
    std::string index = read_file(tmp / "data/diagnostics/crash-index.jsonl");
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 1) << index;
    return logs.empty() ? "" : read_file(logs[0]);
  }
};

[[noreturn]] void throw_runtime_error() { throw std::runtime_error("escaped: 7"); }
// Nothing may leave a noexcept function: the exception goes to std::terminate
// on this thread, past any handler further up.
void call_without_handler() noexcept { throw_runtime_error(); }

TEST_F(InstalledHook, UncaughtExceptionOnTheMainThread) {
  // The hook is installed inside the child's block, so the handlers of the test process itself
  // stay untouched.
  EXPECT_EXIT(
      {
        app::install_panic_hook();
        call_without_handler();
      },
      ::testing::ExitedWithCode(101), "\\[corvane\\] panic captured -> .*crash-[0-9]+\\.log");
  std::string log = only_log();
  // A caught exception carries its text but not the place it was thrown from, so the location is
  // the fixed placeholder.
  EXPECT_NE(log.find("\nthread: main\nmessage: escaped: 7\nlocation: <unknown>:0:0\n"), std::string::npos) << log;
}

// The thrown int is no std::exception and has no what() text, so the record falls back to "unknown
// panic". The thread was never named either, which gives the second placeholder.
TEST_F(InstalledHook, ExceptionEscapingAnUnnamedThread) {
  EXPECT_EXIT(
      {
        app::install_panic_hook();
        std::thread([] { throw 5; }).join();
      },
      ::testing::ExitedWithCode(101), "panic captured");
  std::string log = only_log();
  EXPECT_NE(log.find("\nthread: unnamed\nmessage: unknown panic\n"), std::string::npos) << log;
}

// The signal must be turned into a normal exit with code 101; a child killed by SIGSEGV would not
// satisfy ExitedWithCode. The thread is renamed first to show that the record uses the name
// current at the time of the failure.
TEST_F(InstalledHook, FatalSignal) {
  EXPECT_EXIT(
      {
        app::install_panic_hook();
        app::set_thread_name("painter");
        std::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(101), "panic captured");
  std::string log = only_log();
  EXPECT_NE(log.find("\nversion: 0.2.1\nthread: painter\nmessage: fatal signal 11 (SIGSEGV)\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("\nargs: [\""), std::string::npos) << log;
  EXPECT_NE(log.find("\n\nbacktrace:\n"), std::string::npos) << log;
  auto line = util::parse_json(read_file(tmp / "data/diagnostics/crash-index.jsonl"));
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["message"], "fatal signal 11 (SIGSEGV)");
  EXPECT_EQ((*line)["location"], "<unknown>:0:0");
}

TEST_F(InstalledHook, PanicCarriesItsSourceLocation) {
  EXPECT_EXIT(
      {
        app::install_panic_hook();
        app::panic("formatted " + std::to_string(3));
      },
      ::testing::ExitedWithCode(101), "panic captured");
  std::string log = only_log();
  EXPECT_NE(log.find("\nmessage: formatted 3\nlocation: "), std::string::npos) << log;
  // The location must point to the caller of panic, here this very file. The line number is left
  // out so that edits above do not break the test.
  EXPECT_NE(log.find("crash_hook_test.cpp:"), std::string::npos) << log;
}

// Runs a command whose handler throws; ends with 0 when the reply was the error.
[[noreturn]] void dispatch_failing_command() {
  app::install_panic_hook();
  // A default connection is enough, because the handler throws before it touches the state.
  state::AppState state{db::Conn{}};
  state::NullEventSink sink;
  commands::Env env{state, sink, {}};
  commands::Registry reg;
  reg.add("scan_library",
          [](commands::Env&, const commands::Args&) -> Result<std::string> { throw std::runtime_error("boom"); });
  // dispatch has to catch the exception and return it as an error that names the command.
  auto r = commands::dispatch(reg, env, "scan_library", "{}");
  // The exit code carries the verdict to the parent. Testing !r first means error() is read only
  // when there is one.
  std::exit(!r && r.error() == "command scan_library failed: boom" ? 0 : 1);
}

TEST_F(InstalledHook, CommandFailureIsRecordedAndTheProcessGoesOn) {
  // Exit code 0 is reachable only after dispatch has returned, so it proves that the process
  // survived the failure it recorded.
  EXPECT_EXIT(dispatch_failing_command(), ::testing::ExitedWithCode(0), "panic captured");
  EXPECT_NE(only_log().find("\nmessage: command scan_library failed: boom\n"), std::string::npos);
}

TEST_F(InstalledHook, WithoutTheHookPanicLeavesNoRecord) {
  // Without the hook the message still reaches standard error and the exit code is the same, but
  // no diagnostics folder appears.
  EXPECT_EXIT(app::panic("plain"), ::testing::ExitedWithCode(101), "plain");
  EXPECT_FALSE(fs::exists(tmp / "data/diagnostics"));
}

}  // namespace

namespace {

// Runs in the child with only the plain report installed, and leaves through std::terminate in
// call_without_handler.
void plain_then_uncaught() {
  app::install_plain_failure_report();
  call_without_handler();
}

TEST_F(InstalledHook, BeforeTheHookAnUncaughtExceptionIsReportedPlainly) {
  EXPECT_EXIT(plain_then_uncaught(), ::testing::ExitedWithCode(101), "fatal error in thread 'main'.*escaped: 7");
  // The plain report writes to standard error alone, so the data folder must stay untouched.
  EXPECT_FALSE(fs::exists(tmp / "data/diagnostics"));
}

}  // namespace
