// The crash hook: records every abnormal failure of the process on disk, so a
// user can send it with the diagnostics package. Each failure leaves one crash
// log "crash-<ms>.log" and one line in "crash-index.jsonl" in the diagnostics
// folder, and one "[corvane] panic captured -> <log>" line on standard error.
//
// Abnormal failures are: app::panic, an exception nobody caught
// (std::terminate), a fatal signal, and an exception escaping a command
// handler (caught at the dispatcher, which keeps the window running). All but
// the last end the process with kFailureExitCode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr int kFailureExitCode = 101;
inline constexpr const char* kUnknownPanic = "unknown panic";
// Where C++ gives no source location (exceptions, signals).
inline constexpr const char* kUnknownLocation = "<unknown>:0:0";

struct CrashReport {
  int64_t ts = 0;
  std::string thread;
  std::string message;
  std::string location;
  std::vector<std::string> args;
  std::string backtrace;  // one frame per line, no final line feed
};

// The crash log's text.
std::string render_crash_log(const CrashReport& r);
// ["a", "b\"c"]: each argument quoted with backslash escapes.
std::string render_args(const std::vector<std::string>& args);

// Names the calling thread in crash reports; unnamed threads report
// "unnamed", the main thread "main".
void set_thread_name(std::string_view name);
std::string thread_name();

// The process arguments, read afresh (invalid UTF-8 replaced).
std::vector<std::string> process_args();

// Writes the crash log and the index line and prints the standard-error line.
// Never fails: every file error is ignored. Returns the log's path.
std::filesystem::path record_failure(std::string_view message, std::string_view location);

// Before the hook (the command-line modes): an exception nobody caught is
// reported on standard error only, and the process ends with code 101.
void install_plain_failure_report();

// Installs the hook process-wide (terminate handler, fatal signals, the
// dispatcher's failure reporter). Call once per process, from the main thread.
void install_panic_hook();
bool panic_hook_installed();

// An unrecoverable failure: recorded by the hook when it is installed (else a
// plain report on standard error), then the process ends with code 101.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// Flushes the standard streams and ends the process at once, without running
// static destructors (detached threads may still be running).
[[noreturn]] void end_process(int code);

}  // namespace app
