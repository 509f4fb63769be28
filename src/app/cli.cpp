/*
 * Runs the command-line modes and turns their outcome into a process exit code. select_mode finds
 * the switch and takes up to two following arguments as its values; run_mode then carries it out.
 * Results go to standard output, errors and progress lines to standard error, so a calling script
 * can parse the first undisturbed. The helpers at the end prepare the input and progress text of
 * the update modes.
 */
#include "app/cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <limits>
#include <thread>

#include "app-config/identity.hpp"
#include "app-config/platform.hpp"
#include "app/crash_hook.hpp"
#include "commands/reports.hpp"
#include "db/db.hpp"
#include "diagnostics/export.hpp"
#include "selftest/selftest.hpp"
#include "updater/check.hpp"
#include "updater/download.hpp"
#include "updater/install.hpp"
#include "util/json.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace app {
namespace {

struct SwitchDef {
  Mode mode;
  const char* text;
  bool update;  // ignored in a relaunched process
};

// In the order they are tried.
constexpr SwitchDef kSwitches[] = {
    {Mode::CrashProbe, "--crash-probe", false},
    {Mode::PortableInfo, "--portable-info", false},
    {Mode::ExportDiagnostics, "--export-diagnostics", false},
    {Mode::SearchBench, "--search-bench", false},
    {Mode::AddLibrary, "--add-library", false},
    {Mode::Selftest, "--selftest", false},
    {Mode::Version, "--version", false},
    {Mode::UpdateCheck, "--update-check", true},
    {Mode::UpdateDownload, "--update-download", true},
    {Mode::UpdateInstall, "--update-install", true},
};

// Modes whose work lives in a part of the application this build lacks.
int not_available(const ModeCall& call) {
  std::string line = "the " + call.switch_text + " mode is not available in this build\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

void print_out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void print_error(std::string_view prefix, std::string_view text) {
  std::string line = std::string(prefix) + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int run_export_diagnostics(const ModeCall& call) {
  auto conn = db::open();
  if (!conn) {
    print_error("DB ERROR: ", conn.error());
    return 1;
  }
  auto reply = diagnostics::export_package(call.value, *conn);
  if (!reply) {
    print_error("EXPORT ERROR: ", reply.error());
    return 1;
  }
  print_out(util::dump_pretty(*reply) + "\n");
  return 0;
}

// The exit code is 0 whatever the check found; the outcome is in the printed JSON.
int run_update_check() {
  print_out(util::dump_pretty(updater::check_impl(true)) + "\n");
  return 0;
}

// Returns 1 when the check yields no package and 2 when the download fails, so a script can tell
// them apart.
int run_update_download() {
  if (auto ms = parse_cancel_ms(std::getenv("CORVANE_UPDATE_CANCEL_MS"))) {
    // The timer starts before the check, so the delay includes the time the check takes. The
    // thread is detached because the mode may finish before it fires, and nothing waits for it.
    std::thread([ms = *ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      updater::CANCEL.store(true);
    }).detach();
  }
  util::Json result = updater::check_impl(true);
  auto package = updater::asset_of_result(result);
  if (!package) {
    print_error("UPDATE ERROR: ", texts::kUpdateNoPackage);
    return 1;
  }
  ProgressLines lines;
  auto downloaded = updater::download_sync(*package, updater::version_of_result(result), [&](uint64_t done, uint64_t total) {
    if (auto line = lines.on_progress(done, total)) {
      *line += "\n";
      std::fwrite(line->data(), 1, line->size(), stderr);
    }
  });
  if (!downloaded) {
    print_error("UPDATE DOWNLOAD ERROR: ", downloaded.error());
    return 2;
  }
  print_out(updater::downloaded_pretty(*downloaded) + "\n");
  return 0;
}

int run_update_install(const ModeCall& call) {
  InstallRequest req = install_request(call.value, call.value2);
  std::string error = updater::install_sync(updater::Downloaded{req.path, req.sha256, 0, "", req.format});
  // An empty string means success here, unlike the Result values of the other modes.
  if (!error.empty()) {
    print_error("UPDATE INSTALL ERROR: ", error);
    return 3;
  }
  print_out("{\"installed\":true}\n");
  return 0;
}

// A mode of the self-test module: its report on standard output, or its
// error after the mode's prefix on standard error.
int run_report_mode(const Result<std::string>& report, std::string_view error_prefix) {
  if (!report) {
    print_error(error_prefix, report.error());
    return 1;
  }
  print_out(*report + "\n");
  return 0;
}

}  // namespace

// The table's order decides, not that of the arguments: for "app --version --selftest x" the
// result is Selftest with the value "x", because its entry comes first.
std::optional<ModeCall> select_mode(const std::vector<std::string>& args, bool relaunched) {
  for (const auto& s : kSwitches) {
    // A relaunched process may still carry the update switch among its arguments; skipping it
    // keeps the update from running again.
    if (s.update && relaunched) continue;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] != s.text) continue;
      ModeCall call{s.mode, s.text, "", ""};
      // The following arguments are taken unchecked, even if they look like switches; absent ones
      // stay empty.
      if (i + 1 < args.size()) call.value = args[i + 1];
      if (i + 2 < args.size()) call.value2 = args[i + 2];
      return call;
    }
  }
  return std::nullopt;
}

bool relaunched_from_env() {
  const char* v = std::getenv("CORVANE_RELAUNCHED");
  // Only presence and valid UTF-8 count, so an empty value also marks the process as relaunched.
  return v && util::is_valid_utf8(v);
}

std::string version_line() {
  return std::string(app_config::kProductName) + " " + app_config::kVersion + " (" + app_config::kPlatformKey + ")";
}

int run_mode(const ModeCall& call) {
  switch (call.mode) {
    case Mode::CrashProbe:
      // Fails on purpose under the hook, so the crash log and its index line
      // appear in the diagnostics folder.
      install_panic_hook();
      panic(texts::kCrashProbe);
    case Mode::Version: {
      std::string line = version_line() + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      return 0;
    }
    case Mode::PortableInfo: {
      std::string report = util::dump_pretty(commands::portable_info_value()) + "\n";
      std::fwrite(report.data(), 1, report.size(), stdout);
      return 0;
    }
    case Mode::ExportDiagnostics:
      return run_export_diagnostics(call);
    case Mode::SearchBench:
      return run_report_mode(selftest::run_search_bench(call.value), "SEARCH BENCH ERROR: ");
    case Mode::AddLibrary:
      return run_report_mode(selftest::run_add_library(call.value), "ADD LIBRARY ERROR: ");
    case Mode::Selftest:
      return run_report_mode(selftest::run(call.value), "SELFTEST ERROR: ");
    case Mode::UpdateCheck:
      return run_update_check();
    case Mode::UpdateDownload:
      return run_update_download();
    case Mode::UpdateInstall:
      return run_update_install(call);
  }
  // Reached only by a mode that has no case above.
  return not_available(call);
}

std::optional<std::string> ProgressLines::on_progress(uint64_t done, uint64_t total) {
  // The first and last reports always pass; others must be more than kStep beyond the last one
  // printed. If kStep were 100 and last_ 500, then 600 would stay silent and 601 would print.
  if (done != 0 && done != total && done <= last_ + kStep) return std::nullopt;
  last_ = done;
  return "progress " + std::to_string(done) + "/" + std::to_string(total);
}

InstallRequest install_request(const std::string& path, const std::string& sha256) {
  InstallRequest r;
  r.path = path;
  r.sha256 = sha256;
  // Lowers ASCII letters only, whatever the locale: "AB12" becomes "ab12".
  for (char& c : r.sha256)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  r.format = path.size() >= 4 && path.ends_with(".exe") ? "exe" : "zip";
  return r;
}

// Accepts decimal digits with an optional leading plus, so "+250" gives 250, while "", "+", "-5",
// "2.5" and " 5" give nothing.
std::optional<uint64_t> parse_cancel_ms(const char* text) {
  if (!text) return std::nullopt;
  std::string_view s(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so v cannot wrap. With v at 1844674407370955161, a final digit 5
    // gives exactly the 64-bit maximum and is accepted; a 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace app
