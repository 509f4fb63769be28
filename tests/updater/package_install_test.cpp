// The update package made by scripts/package, installed with
// "--update-install" over a copy of an install folder; and the same
// installation killed at each of its file-system calls (strace fault
// injection): every kill must leave an install folder whose executable starts
// and answers "--version".
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>

#include "support/support.hpp"
#include "updater/check.hpp"
#include "updater/feed.hpp"
#include "util/json.hpp"
#include "util/process.hpp"
#include "util/sha256.hpp"

namespace updater_test {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;

const fs::path kExe = fs::path(CORVANE_BINARY_DIR) / "corvane";
const fs::path kPackageScript = fs::path(CORVANE_SOURCE_DIR) / "scripts" / "package";

// Children never see a display: the relaunched new version then ends at once
// instead of opening a window.
util::ProcessOptions quiet_options(const fs::path& data) {
  util::ProcessOptions o;
  o.timeout = std::chrono::seconds(60);
  o.drop_env = {"CORVANE_RELAUNCHED", "DISPLAY", "WAYLAND_DISPLAY"};
  o.extra_env = {{"CORVANE_DATA_DIR", data.string()}};
  return o;
}

// One package made by the script for the whole suite.
class PackagedUpdate : public ::testing::Test {
 protected:
  static inline std::unique_ptr<TempDir> dir;
  static inline fs::path zip;
  static inline std::string sha;
  static inline util::Json feed;

  static void SetUpTestSuite() {
    if (!fs::exists(kExe)) return;
    dir = std::make_unique<TempDir>();
    auto made = util::run_process(
        {kPackageScript.string(), "--exe", kExe.string(), "--out", (dir->path() / "dist").string(), "--url-base",
         "https://example.test/u/"},
        quiet_options(dir->path() / "data"));
    ASSERT_TRUE(made) << made.error();
    ASSERT_EQ(made->exit_code, 0) << made->out << made->err;
    zip = dir->path() / "dist" / ("Corvane-" + updater::current_version() + "-" + updater::platform_key() + ".zip");
    sha = *util::sha256_file(zip);
    feed = util::Json::parse(read_file(dir->path() / "dist" / "latest.json"));
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    if (!fs::exists(kExe)) GTEST_SKIP() << "the executable is not built";
  }

  // A fresh install folder holding a copy of the build's executable, a data
  // directory and the package, below root.
  struct Case {
    fs::path apps, install, exe, data, package;
  };
  static Case fresh_case(const fs::path& root) {
    Case c{root / "apps", root / "apps" / "Corvane.app", root / "apps" / "Corvane.app" / "corvane", root / "data",
           root / "pkg.zip"};
    fs::create_directories(c.install);
    fs::copy_file(master_exe(), c.exe);
    fs::create_hard_link(zip, c.package);
    return c;
  }
  // The old version: a copy of the build's executable, made once.
  static fs::path master_exe() {
    const fs::path m = dir->path() / "master-corvane";
    if (!fs::exists(m)) fs::copy_file(kExe, m);
    return m;
  }

  static util::ProcessOutput run(std::vector<std::string> argv, const fs::path& data) {
    auto r = util::run_process(argv, quiet_options(data));
    EXPECT_TRUE(r) << r.error();
    return r ? *r : util::ProcessOutput{};
  }

  static std::string version_line() { return "Corvane " + updater::current_version() + " (" + updater::platform_key() + ")\n"; }

  static std::vector<std::string> entries(const fs::path& d) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PackagedUpdate, ScriptMakesAPackageTheUpdaterInstalls) {
  // The feed document the check reads, offering the package for this platform.
  auto doc = updater::parse_manifest(read_file(dir->path() / "dist" / "latest.json"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->version, updater::current_version());
  auto asset = updater::choose_asset(*doc, updater::platform_key());
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->url, "https://example.test/u/" + zip.filename().string());
  EXPECT_EQ(asset->sha256, sha);
  EXPECT_EQ(asset->size, fs::file_size(zip));
  EXPECT_EQ(asset->format, "zip");
  EXPECT_EQ(read_file(zip.string() + ".sha256"), sha + "  " + zip.filename().string() + "\n");

  TempDir t;
  Case c = fresh_case(t.path());
  testing_support::write_file(c.install / "old-only", "x");
  auto out = run({c.exe.string(), "--update-install", c.package.string(), sha}, c.data);
  EXPECT_EQ(out.exit_code, 0) << out.err;
  // The install folder is now the packaged one, whose executable starts and
  // answers.
  EXPECT_EQ(entries(c.install), std::vector<std::string>{"corvane"});
  EXPECT_EQ(entries(c.apps), std::vector<std::string>{"Corvane.app"});
  EXPECT_FALSE(fs::exists(c.package));
  out = run({c.exe.string(), "--version"}, c.data);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.out, version_line());
}

// A start of the application drops a backup beside its install folder once
// the install itself runs.
TEST_F(PackagedUpdate, StartDropsALeftoverBackup) {
  TempDir t;
  Case c = fresh_case(t.path());
  fs::create_directories(c.apps / ".Corvane-updating-1700000000000.old");
  fs::copy_file(master_exe(), c.apps / ".Corvane-updating-1700000000000.old" / "corvane");
  auto out = run({c.exe.string(), "--version"}, c.data);
  EXPECT_EQ(out.out, version_line());
  EXPECT_EQ(entries(c.apps), std::vector<std::string>{"Corvane.app"});
}

bool have_strace() {
  auto r = util::run_process({"strace", "-V"});
  return r && r->exit_code == 0;
}

// The K values (per process, as strace counts them) at which the installing
// process itself makes `call` on a path below root, from a traced run's log.
std::map<std::string, std::vector<int>> calls_below(const std::string& log, const std::vector<std::string>& calls,
                                                    const std::string& root) {
  std::map<std::string, std::vector<int>> out;
  std::map<std::string, int> seen;
  std::istringstream in(log);
  std::string line;
  std::string main_pid;
  const std::regex head(R"(^(\d+)\s+([a-z0-9_]+)\()");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, head)) continue;  // "<... resumed>" and signal lines
    if (main_pid.empty()) main_pid = m[1];
    if (m[1] != main_pid) continue;
    const std::string call = m[2];
    if (std::find(calls.begin(), calls.end(), call) == calls.end()) continue;
    const int k = ++seen[call];
    const bool waits = call == "wait4" || call == "poll" || call.starts_with("clone");
    if (waits || line.find(root) != std::string::npos) out[call].push_back(k);
  }
  return out;
}

// At most n of the values, first and last included, spread between.
std::vector<int> spread(const std::vector<int>& ks, std::size_t n) {
  if (ks.size() <= n) return ks;
  std::vector<int> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(ks[i * (ks.size() - 1) / (n - 1)]);
  return out;
}

TEST_F(PackagedUpdate, KillAtAnyFileSystemCallLeavesAnInstallThatAnswers) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::string> calls = {"openat", "mkdir",  "mkdirat", "rename", "renameat", "renameat2", "unlink",
                                          "unlinkat", "rmdir", "write",   "fchmod", "clone",    "clone3",    "vfork",
                                          "wait4",  "poll"};
  std::string call_list;
  for (const auto& c : calls) call_list += (call_list.empty() ? "" : ",") + c;

  // One traced run that completes shows where the installation touches the
  // install's and the data directory's folders.
  TempDir record_dir;
  Case rec = fresh_case(record_dir.path());
  const fs::path log = record_dir / "strace.log";
  auto out = run({"strace", "-f", "-qq", "-y", "-o", log.string(), "-e", "trace=" + call_list, "-e", "signal=none",
                  rec.exe.string(), "--update-install", rec.package.string(), sha},
                 rec.data);
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const auto points = calls_below(read_file(log), calls, record_dir.path().string());
  for (const char* needed : {"openat", "unlinkat", "mkdir"})
    ASSERT_TRUE(points.contains(needed)) << "the traced run made no " << needed << " below its folder";
  ASSERT_TRUE(points.contains("rename") || points.contains("renameat2")) << "the traced run renamed nothing";

  struct Kill {
    std::vector<std::string> strace_args;
    std::string what;
  };
  std::vector<Kill> kills;
  for (const auto& [call, ks] : points)
    for (int k : spread(ks, call == "write" || call == "poll" ? 3 : 6))
      kills.push_back({{"-e", "trace=" + call, "-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(k)},
                       call + ":" + std::to_string(k)});
  // The start of the new version once it is in place: started through a
  // link, so only that execve names the install's executable.
  kills.push_back({{"-P", "INSTALL_EXE", "-e", "trace=execve", "-e", "inject=execve:signal=SIGKILL:when=1"},
                   "execve of the new version"});

  int killed = 0;
  for (const auto& kill : kills) {
    TempDir t;
    Case c = fresh_case(t.path());
    fs::create_symlink(c.exe, c.apps / "start");
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", "/dev/null"};
    for (const auto& a : kill.strace_args) argv.push_back(a == "INSTALL_EXE" ? c.exe.string() : a);
    for (const auto& a : {(c.apps / "start").string(), std::string("--update-install"), c.package.string(), sha})
      argv.push_back(a);
    auto traced = run(argv, c.data);
    if (traced.signaled || traced.exit_code == 128 + 9) ++killed;
    // The install folder's executable starts (and repairs what it must).
    auto answer = run({c.exe.string(), "--version"}, c.data);
    EXPECT_EQ(answer.exit_code, 0) << kill.what;
    EXPECT_EQ(answer.out, version_line()) << kill.what << "\n" << answer.err;
    for (const auto& e : entries(c.apps))
      EXPECT_FALSE(e.ends_with(".old")) << kill.what << ": backup " << e << " left after a start";
  }
  EXPECT_GE(killed, static_cast<int>(kills.size()) / 2) << "most injections must have killed the installation";
}

}  // namespace
}  // namespace updater_test
