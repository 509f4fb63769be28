// The update check against a local HTTPS feed: freshness of the cache,
// revalidation with the entity tag, failures recorded next to the cached
// document, the body cap, verification of the server's certificate, and the
// two check commands.
#include <gtest/gtest.h>

#include "app/maintenance.hpp"
#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "updater/check.hpp"
#include "updater/tls_server.hpp"

namespace updater_test {
namespace {

using testing_support::write_file;

const std::string kFeed = R"({"version":"9.1","released":"2027-01-01","notes":["a","b"],"platforms":{")" +
                          updater::platform_key() + R"(":{"url":"https://x/p.zip","sha256":"ab","size":3}}})";

class UpdateCheck : public ::testing::Test {
 protected:
  UpdaterEnv env;
  std::optional<TlsServer> server;
  std::string body = kFeed;
  int status = 200;
  std::string etag = "\"v1\"";

  void SetUp() override {
    updater::LAST_CHECK.result.reset();
    server.emplace(env.dir.path() / "certs", [this](const Request& req) {
      Reply r;
      if (req.path == "/big") {
        r.body = std::string(10'485'761, ' ');
        return r;
      }
      if (req.path == "/exact") {
        r.body = kFeed + std::string(10'485'760 - kFeed.size(), ' ');
        return r;
      }
      if (req.path.starts_with("/loop")) {
        r.status = 302;
        r.headers.emplace_back("Location", "/loop" + std::to_string(req.path.size()));
        return r;
      }
      auto inm = req.headers.find("if-none-match");
      if (inm != req.headers.end() && inm->second == etag) {
        r.status = 304;
        return r;
      }
      r.status = status;
      r.body = body;
      r.headers.emplace_back("ETag", etag);
      return r;
    });
    env.use(*server, "/latest.json");
  }

  void seed_cache(int64_t checked_at, std::optional<std::string> tag = std::nullopt) {
    updater::CacheFile c;
    c.checked_at = checked_at;
    c.etag = std::move(tag);
    c.manifest = updater::parse_manifest(R"({"version":"5.0","notes":["old"]})");
    updater::save_cache(c);
  }
};

TEST_F(UpdateCheck, AcceptsTheFeedAndCachesIt) {
  auto r = updater::check_impl(true);
  EXPECT_TRUE(r["error"].is_null()) << r.dump();
  EXPECT_FALSE(r["from_cache"]);
  EXPECT_EQ(r["latest"], "9.1");
  EXPECT_EQ(r["notes"], util::Json::array({"a", "b"}));
  EXPECT_EQ(r["released"], "2027-01-01");
  EXPECT_TRUE(r["has_update"]);
  EXPECT_EQ(r["asset"]["size"], 3);
  auto c = updater::load_cache();
  EXPECT_EQ(c.etag, etag);
  EXPECT_EQ(c.checked_at, r["checked_at"].get<int64_t>());
  EXPECT_EQ(c.manifest->version, "9.1");
  ASSERT_EQ(server->seen().size(), 1u);
  EXPECT_EQ(server->seen()[0].headers.at("user-agent"), "Corvane-Updater/0.2.1 (" + updater::platform_key() + ")");
  EXPECT_EQ(server->seen()[0].headers.count("if-none-match"), 0u);
  EXPECT_EQ(updater::last_check(), r);
}

TEST_F(UpdateCheck, FreshCacheAnswersWithoutNetwork) {
  const int64_t now = db::now_ms();
  seed_cache(now - 23 * 3'600'000LL);
  auto r = updater::check_impl(false);
  EXPECT_EQ(server->requests(), 0);
  EXPECT_TRUE(r["from_cache"]);
  EXPECT_EQ(r["latest"], "5.0");
  EXPECT_EQ(r["checked_at"], now - 23 * 3'600'000LL);
  // A check time in the future still counts as fresh.
  seed_cache(now + 1'000'000);
  updater::check_impl(false);
  EXPECT_EQ(server->requests(), 0);
  // 24 hours old: the feed is asked.
  seed_cache(now - 86'400'000LL - 10);
  r = updater::check_impl(false);
  EXPECT_EQ(server->requests(), 1);
  EXPECT_EQ(r["latest"], "9.1");
}

TEST_F(UpdateCheck, ForcedCheckRevalidatesWithEntityTag) {
  seed_cache(1000, etag);
  const int64_t before = db::now_ms();
  auto r = updater::check_impl(true);
  ASSERT_EQ(server->seen().size(), 1u);
  EXPECT_EQ(server->seen()[0].headers.at("if-none-match"), etag);
  EXPECT_TRUE(r["from_cache"]);
  EXPECT_TRUE(r["error"].is_null());
  EXPECT_EQ(r["latest"], "5.0");
  EXPECT_GE(r["checked_at"].get<int64_t>(), before);
  auto c = updater::load_cache();
  EXPECT_EQ(c.checked_at, r["checked_at"].get<int64_t>());
  EXPECT_EQ(c.etag, etag);
  EXPECT_EQ(c.error_at, 0);
}

TEST_F(UpdateCheck, HttpErrorKeepsTheCachedDocument) {
  status = 404;
  seed_cache(1234);
  auto r = updater::check_impl(true);
  EXPECT_EQ(r["error"], "更新源返回 HTTP 404，稍后再试");
  EXPECT_EQ(r["latest"], "5.0");
  EXPECT_TRUE(r["from_cache"]);
  EXPECT_EQ(r["checked_at"], 1234);
  auto c = updater::load_cache();
  EXPECT_EQ(c.last_error, "更新源返回 HTTP 404，稍后再试");
  EXPECT_GT(c.error_at, 0);
  EXPECT_EQ(c.checked_at, 1234);
  EXPECT_EQ(c.manifest->version, "5.0");
}

TEST_F(UpdateCheck, HttpErrorWithoutCache) {
  status = 500;
  auto r = updater::check_impl(true);
  EXPECT_EQ(r["error"], "更新源返回 HTTP 500，稍后再试");
  EXPECT_TRUE(r["latest"].is_null());
  EXPECT_EQ(r["notes"], util::Json::array());
  EXPECT_FALSE(r["from_cache"]);
  EXPECT_EQ(r["checked_at"], 0);
}

TEST_F(UpdateCheck, InvalidFeedIsIgnored) {
  seed_cache(1234);
  for (const char* bad : {R"({"version":"  "})", R"({"notes":[]})", R"({"version":"1","platforms":{"k":{"url":"u"}}})"}) {
    body = bad;
    auto r = updater::check_impl(true);
    EXPECT_EQ(r["error"], "更新清单格式无效，已忽略") << bad;
    EXPECT_EQ(r["latest"], "5.0");
  }
  // The next good answer clears the error.
  body = kFeed;
  updater::check_impl(true);
  auto c = updater::load_cache();
  EXPECT_FALSE(c.last_error);
  EXPECT_EQ(c.error_at, 0);
}

TEST_F(UpdateCheck, BodyCapAtTenMebibytes) {
  env.use(*server, "/exact");
  auto r = updater::check_impl(true);
  EXPECT_TRUE(r["error"].is_null()) << r["error"];
  env.use(*server, "/big");
  r = updater::check_impl(true);
  ASSERT_TRUE(r["error"].is_string());
  EXPECT_TRUE(r["error"].get<std::string>().starts_with("读取更新清单失败：")) << r["error"];
  EXPECT_EQ(r["latest"], "9.1");  // the document of the good answer is kept
}

TEST_F(UpdateCheck, TransportFailures) {
  auto starts = [](const util::Json& r, const char* prefix) {
    return r["error"].is_string() && r["error"].get<std::string>().starts_with(prefix) &&
           r["error"].get<std::string>().ends_with("）");
  };
  // A certificate from a CA the client does not trust.
  env.ca.emplace("CORVANE_UPDATE_CA_FILE", server->self_signed_file().string());
  auto r = updater::check_impl(true);
  EXPECT_TRUE(starts(r, "连接不上更新源，请检查网络后再试（")) << r.dump();
  EXPECT_EQ(server->requests(), 0);
  env.use(*server, "/loop");  // more than five redirects
  r = updater::check_impl(true);
  EXPECT_TRUE(starts(r, "连接不上更新源，请检查网络后再试（")) << r.dump();
  // Plain HTTP is refused, so the feed can never be read without TLS.
  env.url.emplace("CORVANE_UPDATE_URL", "  http://127.0.0.1:9/latest.json  ");
  r = updater::check_impl(true);
  EXPECT_TRUE(starts(r, "连接不上更新源，请检查网络后再试（")) << r.dump();
  auto c = updater::load_cache();
  EXPECT_GT(c.error_at, 0);
  EXPECT_EQ(c.checked_at, 0);
}

TEST_F(UpdateCheck, Commands) {
  state::AppState state(std::move(*db::open_at(env.dir.path() / "x.sqlite")));
  state::NullEventSink sink;
  commands::Env cenv{state, sink, {}};
  // Before any check: built from the cache file, its last error not reported.
  updater::CacheFile c;
  c.checked_at = 77;
  c.last_error = "old failure";
  updater::save_cache(c);
  auto last = commands::dispatch(cenv, "update_last_check", "{}");
  ASSERT_TRUE(last);
  auto j = util::Json::parse(*last);
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_TRUE(j["from_cache"]);
  EXPECT_TRUE(j["latest"].is_null());
  EXPECT_EQ(j["checked_at"], 77);

  seed_cache(db::now_ms());
  // force false allows the cache; absent or null forces the check.
  auto reply = commands::dispatch(cenv, "update_check", R"({"force":false})");
  EXPECT_EQ(util::Json::parse(*reply)["latest"], "5.0");
  EXPECT_EQ(server->requests(), 0);
  reply = commands::dispatch(cenv, "update_check", R"({"force":null})");
  EXPECT_EQ(util::Json::parse(*reply)["latest"], "9.1");
  reply = commands::dispatch(cenv, "update_check", "{}");
  EXPECT_EQ(server->requests(), 2);
  EXPECT_FALSE(commands::dispatch(cenv, "update_check", R"({"force":"yes"})"));
  last = commands::dispatch(cenv, "update_last_check", "{}");
  EXPECT_EQ(*last, *reply);
}

TEST_F(UpdateCheck, MaintenanceRunsTheUnforcedCheck) {
  testing_support::RecordingSink sink;
  app::Maintenance m = app::default_maintenance(sink);
  ASSERT_TRUE(m.check && m.load_cache);
  EXPECT_FALSE(m.load_cache().has_document);
  app::run_maintenance(m);
  EXPECT_EQ(server->requests(), 1);
  auto info = m.load_cache();
  EXPECT_TRUE(info.has_document);
  EXPECT_GT(info.checked_at, 0);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "update-available");
  EXPECT_EQ(events[0].second["latest"], "9.1");
  // Within 24 hours of that answer nothing more is asked.
  app::run_maintenance(m);
  EXPECT_EQ(server->requests(), 1);
}

}  // namespace
}  // namespace updater_test
