// add_library and scan_library as the page's test transport reaches them:
// through the corvane-bridge executable over HTTP. Skipped when the build
// has no bridge.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "support/support.hpp"
#include "util/json.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// A bridge started for one test, stopped (SIGTERM, reaped) when destroyed.
class Bridge {
 public:
  explicit Bridge(const fs::path& exe) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string prog = exe.string();
    char* argv[] = {prog.data(), nullptr};
    if (posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
    char line[512];
    if (pid_ > 0 && out_ && std::fgets(line, sizeof line, out_)) {
      std::istringstream in(line);
      std::string tag;
      in >> tag >> url_ >> token_;
    }
  }
  ~Bridge() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_) std::fclose(out_);
  }
  bool ready() const { return !url_.empty() && !token_.empty(); }

  util::Json invoke(const std::string& name, const util::Json& args) {
    std::string body = util::dump_compact(args), reply;
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("X-Corvane-Token: " + token_).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    const std::string url = url_ + "/invoke/" + name;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t n, size_t m, void* s) {
      static_cast<std::string*>(s)->append(p, n * m);
      return n * m;
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK) return util::Json{{"transport", curl_easy_strerror(rc)}};
    return util::parse_json(reply).value_or(util::Json{{"unreadable", reply}});
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string url_, token_;
};

TEST(Bridge, AddAndScanALibrary) {
  const fs::path exe = fs::path(CORVANE_BINARY_DIR) / "corvane-bridge";
  if (!fs::exists(exe)) GTEST_SKIP() << "no bridge in this build";
  TempDir tmp;
  ScopedEnv data("CORVANE_DATA_DIR", (tmp / "data").string());
  write_file(tmp / "lib/a.txt", "a");
  write_file(tmp / "lib/sub/b.md", "b");
  write_file(tmp / "lib/.hidden", "h");
  Bridge bridge(exe);
  ASSERT_TRUE(bridge.ready());

  auto added = bridge.invoke("add_library", {{"path", (tmp / "lib").string()}});
  ASSERT_EQ(added["ok"], true) << added.dump();
  EXPECT_EQ(added["value"]["name"], "lib");
  EXPECT_EQ(added["value"]["active"], true);
  const int64_t id = added["value"]["id"].get<int64_t>();

  auto scanned = bridge.invoke("scan_library", {{"libraryId", id}});
  ASSERT_EQ(scanned["ok"], true) << scanned.dump();
  EXPECT_EQ(scanned["value"]["total"], 2);
  EXPECT_EQ(scanned["value"]["added"], 2);
  EXPECT_EQ(scanned["value"]["by_kind"], (util::Json{{"doc", 2}}));

  auto listed = bridge.invoke("list_libraries", util::Json::object());
  ASSERT_EQ(listed["ok"], true);
  EXPECT_EQ(listed["value"][0]["asset_count"], 2);

  auto missing = bridge.invoke("scan_library", {{"libraryId", id + 1}});
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"], "library not found: Query returned no rows");
}

}  // namespace
