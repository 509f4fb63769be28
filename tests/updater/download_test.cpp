// The update download against a local HTTPS server: verified success with its
// progress reports, every way it can fail (no temporary file left behind),
// cancellation, and the background download behind the commands with its
// events.
#include <gtest/gtest.h>

#include <thread>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "updater/check.hpp"
#include "updater/download.hpp"
#include "updater/tls_server.hpp"
#include "util/sha256.hpp"

namespace updater_test {
namespace {

using testing_support::RecordingSink;

TEST(UpdateDownloadNames, FileNamesAndPercent) {
  struct Case {
    const char* url;
    const char* version;
    const char* want;
  };
  const Case cases[] = {
      {"https://h/a/Corvane-1.2.zip", "1.2", "Corvane-1.2.zip"},
      {"https://h/a/", "1.2", "Corvane-1.2.zip"},
      {"https://h/a/", "", "Corvane-.zip"},
      {"https://h/pkg%201.zip?sig=a+b", "1", "pkg_201.zip_sig_a+b"},
      {"https://h/é包.zip", "1", "__.zip"},
      {"no-slash", "1", "no-slash"},
      {"https://h/..", "../x", "Corvane-.._x.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::package_file_name(c.url, c.version), c.want) << c.url;
  EXPECT_EQ(updater::percent(100, 400), 25);
  EXPECT_EQ(updater::percent(1, 3), 33);
  EXPECT_EQ(updater::percent(1, 200), 1);
  EXPECT_EQ(updater::percent(5, 0), 0);
  EXPECT_EQ(updater::percent(500, 400), 100);
}

std::string payload(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

class UpdateDownload : public ::testing::Test {
 protected:
  UpdaterEnv env;
  std::optional<TlsServer> server;
  const std::string body = payload(300'000);
  const std::string body_sha = util::sha256_hex(body);
  std::string feed;

  void SetUp() override {
    updater::CANCEL = false;
    updater::BUSY = false;
    updater::LAST_DL.value.reset();
    server.emplace(env.dir.path() / "certs", [this](const Request& req) {
      Reply r;
      r.body = body;
      if (req.path == "/latest.json") {
        r.body = feed;
      } else if (req.path.starts_with("/slow/")) {
        r.chunk = 16384;
        r.delay = std::chrono::milliseconds(40);
      } else if (req.path.starts_with("/nolen/")) {
        r.content_length = false;
      } else if (req.path.starts_with("/short/")) {
        r.declared_length = body.size() + 100;
      } else if (req.path.starts_with("/missing/")) {
        r.status = 404;
        r.body = "no";
      }
      return r;
    });
    env.use(*server, "/latest.json");
  }

  updater::Asset package(const std::string& path, std::string sha, uint64_t size = 0) {
    return updater::Asset{server->url(path), std::move(sha), size, "zip"};
  }

  fs::path dl() const { return env.dir.path() / "data" / "update" / "download"; }

  bool download_folder_holds_only(const std::vector<std::string>& names) const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dl(), ec)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    std::vector<std::string> want = names;
    std::sort(want.begin(), want.end());
    return found == want;
  }

  void set_feed(const std::string& url, const std::string& sha) {
    feed = R"({"version":"9.0","platforms":{")" + updater::platform_key() + R"(":{"url":")" + url +
           R"(","sha256":")" + sha + R"(","size":)" + std::to_string(body.size()) + "}}}";
  }
};

TEST_F(UpdateDownload, VerifiedPackageWithProgress) {
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  std::string sha = "  " + body_sha + " ";
  for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto d = updater::download_sync(package("/pkg/Corvane-9.zip", sha), "9.0",
                                  [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); });
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->path, (dl() / "Corvane-9.zip").string());
  EXPECT_EQ(d->sha256, body_sha);
  EXPECT_EQ(d->size, body.size());
  EXPECT_EQ(d->version, "9.0");
  EXPECT_EQ(d->format, "zip");
  EXPECT_EQ(testing_support::read_file(d->path), body);
  EXPECT_TRUE(download_folder_holds_only({"Corvane-9.zip"}));
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front(), std::make_pair(uint64_t{0}, uint64_t{body.size()}));
  EXPECT_EQ(calls.back(), std::make_pair(uint64_t{body.size()}, uint64_t{body.size()}));
  EXPECT_EQ(updater::downloaded_pretty(*d),
            "{\n  \"path\": \"" + d->path + "\",\n  \"sha256\": \"" + body_sha + "\",\n  \"size\": 300000,\n" +
                "  \"version\": \"9.0\",\n  \"format\": \"zip\"\n}");
}

TEST_F(UpdateDownload, FailuresLeaveNoTemporaryFile) {
  const std::string n = std::to_string(body.size());
  struct Case {
    std::string path;
    std::string sha;
    uint64_t size;
    std::string want_prefix;
    std::string want_suffix;
  };
  const std::vector<Case> cases = {
      {"/pkg/a.zip", std::string(64, '0'), 0, "安装包校验失败（SHA-256 不一致），未安装，当前版本不受影响", ""},
      {"/pkg/a.zip", "", 0, "安装包校验失败（SHA-256 不一致），未安装，当前版本不受影响", ""},
      {"/missing/a.zip", body_sha, 0, "下载失败：更新源返回 HTTP 404", ""},
      {"/nolen/a.zip", body_sha, body.size() + 1, "下载不完整（" + n + "/" + std::to_string(body.size() + 1) + " 字节），已丢弃，请重试", ""},
      {"/nolen/a.zip", std::string(64, 'f'), 0, "安装包校验失败（SHA-256 不一致），未安装，当前版本不受影响", ""},
      {"/short/a.zip", body_sha, 0, "下载中断：", "（当前版本不受影响）"},
  };
  for (const auto& c : cases) {
    auto d = updater::download_sync(package(c.path, c.sha, c.size), "9.0", nullptr);
    ASSERT_FALSE(d) << c.path;
    EXPECT_TRUE(d.error().starts_with(c.want_prefix)) << c.path << ": " << d.error();
    EXPECT_TRUE(d.error().ends_with(c.want_suffix)) << c.path << ": " << d.error();
    if (c.want_suffix.empty() && c.want_prefix.ends_with("，请重试")) {
      EXPECT_EQ(d.error(), c.want_prefix);
    }
    EXPECT_TRUE(download_folder_holds_only({})) << c.path;
  }
  // Without Content-Length and with no size in the feed the total is unknown
  // and the length is not checked.
  std::vector<uint64_t> totals;
  auto d = updater::download_sync(package("/nolen/b.zip", body_sha, 0), "9.0",
                                  [&](uint64_t, uint64_t total) { totals.push_back(total); });
  ASSERT_TRUE(d) << d.error();
  for (auto t : totals) EXPECT_EQ(t, 0u);
}

TEST_F(UpdateDownload, TransportFailureAndCancelBeforeFirstRead) {
  auto d = updater::download_sync(updater::Asset{"http://127.0.0.1:9/x.zip", body_sha, 0, "zip"}, "9.0", nullptr);
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().starts_with("下载失败：")) << d.error();
  updater::CANCEL = true;
  int reports = 0;
  d = updater::download_sync(package("/pkg/c.zip", body_sha), "9.0", [&](uint64_t, uint64_t) { ++reports; });
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "CANCELLED");
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(download_folder_holds_only({}));
}

// Waits (bounded) for the background download's final event.
std::optional<util::Json> wait_done(const RecordingSink& sink, std::size_t nth = 1) {
  for (int i = 0; i < 400; ++i) {
    std::size_t seen = 0;
    for (const auto& [name, payload] : sink.events())
      if (name == "update-done" && ++seen == nth) return payload;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

TEST_F(UpdateDownload, BackgroundDownloadThroughCommands) {
  state::AppState state(std::move(*db::open_at(env.dir.path() / "x.sqlite")));
  RecordingSink sink;
  commands::Env cenv{state, sink, {}};
  EXPECT_EQ(*commands::dispatch(cenv, "update_downloaded", "{}"), "null");
  set_feed(server->url("/pkg/Corvane-9.zip"), body_sha);
  EXPECT_EQ(*commands::dispatch(cenv, "update_download", "{}"), R"({"started":true})");
  auto done = wait_done(sink);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, (util::Json{{"ok", true},
                              {"path", (dl() / "Corvane-9.zip").string()},
                              {"sha256", body_sha},
                              {"size", body.size()},
                              {"version", "9.0"}}));
  EXPECT_FALSE(updater::BUSY.load());
  auto progress = sink.events().front();
  EXPECT_EQ(progress.first, "update-progress");
  EXPECT_EQ(progress.second, (util::Json{{"downloaded", 0}, {"percent", 0}, {"phase", "download"}, {"total", body.size()}}));
  auto rec = util::Json::parse(*commands::dispatch(cenv, "update_downloaded", "{}"));
  EXPECT_EQ(rec, (util::Json{{"format", "zip"},
                             {"path", (dl() / "Corvane-9.zip").string()},
                             {"sha256", body_sha},
                             {"size", body.size()},
                             {"version", "9.0"}}));
}

TEST_F(UpdateDownload, BusyRefusalAndCancel) {
  state::AppState state(std::move(*db::open_at(env.dir.path() / "x.sqlite")));
  RecordingSink sink;
  commands::Env cenv{state, sink, {}};
  // A cancel with nothing running is harmless and cleared by the next start.
  EXPECT_EQ(*commands::dispatch(cenv, "update_cancel", "{}"), R"({"cancelled":true})");
  set_feed(server->url("/slow/s.zip"), body_sha);
  ASSERT_TRUE(commands::dispatch(cenv, "update_download", "{}"));
  auto second = commands::dispatch(cenv, "update_download", "{}");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "正在下载中");
  // Cancel once the transfer is under way.
  for (int i = 0; i < 200; ++i) {
    bool moving = false;
    for (const auto& [name, p] : sink.events())
      moving = moving || (name == "update-progress" && p.value("downloaded", 0) > 0);
    if (moving) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  commands::dispatch(cenv, "update_cancel", "{}");
  auto done = wait_done(sink);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, (util::Json{{"cancelled", true}, {"error", "已取消下载"}, {"ok", false}}));
  auto events = sink.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].second, (util::Json{{"error", "CANCELLED"}, {"phase", "idle"}}));
  EXPECT_TRUE(download_folder_holds_only({}));
  EXPECT_EQ(*commands::dispatch(cenv, "update_downloaded", "{}"), "null");

  // A feed without a package for this platform (the cached one is dropped,
  // or the unforced check would still answer from it).
  fs::remove(updater::cache_path());
  feed = R"({"version":"9.0","platforms":{"other-os":{"url":"https://x/y","sha256":"00"}}})";
  ASSERT_TRUE(commands::dispatch(cenv, "update_download", "{}"));
  done = wait_done(sink, 2);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, (util::Json{{"cancelled", false}, {"error", "当前系统暂无可用更新包"}, {"ok", false}}));
  events = sink.events();
  EXPECT_EQ(events[events.size() - 2].second, (util::Json{{"error", "当前系统暂无可用更新包"}, {"phase", "error"}}));
}

}  // namespace
}  // namespace updater_test
