// Version comparison, error shortening, the strict feed reader, the platform
// choice and the check cache's file form.
#include <gtest/gtest.h>

#include "updater/check.hpp"
#include "updater/feed.hpp"

namespace {

using updater::cmp_version;

TEST(UpdateVersionCompare, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want;  // -1, 0, 1
  };
  const Case cases[] = {
      {"v0.3", "0.2.1", 1},        {"1.10", "1.9", 1},      {"0.2.1", "0.2.1.0", 0},
      {"V0.2.1", "0.2.1", 0},      {"0.2.1-beta", "0.2.1", -1}, {"1..2", "1.0.2", -1},
      {"+1", "1", -1},              {"18446744073709551616", "1", -1}, {"18446744073709551615", "1", 1},
      {"", "0", -1},               {"  vv1 ", "1", 0},      {"1.a", "1.b", -1},
      {"1.-1", "1.0", -1},         {"2", "10", -1},         {"1_2+3", "1.2.3", 0},
  };
  for (const auto& c : cases) {
    auto o = cmp_version(c.a, c.b);
    int got = o == std::strong_ordering::less ? -1 : o == std::strong_ordering::greater ? 1 : 0;
    EXPECT_EQ(got, c.want) << c.a << " vs " << c.b;
  }
}

TEST(UpdateShortErr, LineFeedsAndLength) {
  std::string long_text;
  for (int i = 0; i < 10; ++i) long_text += "line " + std::to_string(i) + "xx\n";  // 10 x 9 = 90 chars
  std::string want60 = long_text.substr(0, 60);
  for (char& c : want60)
    if (c == '\n') c = ' ';
  EXPECT_EQ(updater::short_err(long_text), want60 + "…");
  std::string sixty(60, 'a');
  EXPECT_EQ(updater::short_err(sixty), sixty);
  std::string cjk;
  for (int i = 0; i < 61; ++i) cjk += "错";
  std::string want;
  for (int i = 0; i < 60; ++i) want += "错";
  EXPECT_EQ(updater::short_err(cjk), want + "…");
  EXPECT_EQ(updater::short_err("a\r\nb"), "a\r b");
}

TEST(UpdateFeedReader, StrictDocumentTable) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {R"({"version":"1.0"})", true},
      {R"(  {"version":"1.0","extra":[1,2]}  )", true},
      {R"({"version":"   "})", false},
      {R"({"released":"x"})", false},
      {R"({"version":"1.0","version":"1.1"})", false},
      {R"({"version":null})", false},
      {R"({"version":"1","notes":[1]})", false},
      {R"({"version":"1","notes":null})", false},
      {R"({"version":"1","platforms":{"linux-x86_64":{"url":"u"}}})", false},
      {R"({"version":"1","platforms":{"linux-x86_64":{"url":"u","sha256":"s","size":-1}}})", false},
      {R"({"version":"1","platforms":{"linux-x86_64":{"url":"u","sha256":"s","size":1.5}}})", false},
      {R"({"version":"1","platforms":{"linux-x86_64":{"url":"u","sha256":"s","url":"v"}}})", false},
      {R"({"version":"1"} x)", false},
      {"\xEF\xBB\xBF{\"version\":\"1\"}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::parse_manifest(c.text).has_value(), c.valid) << c.text;
}

TEST(UpdateFeedReader, DefaultsAndRepeatedPlatformKey) {
  auto m = updater::parse_manifest(
      R"({"version":"2.0","platforms":{"linux-x86_64":{"url":"a","sha256":"1"},"linux-x86_64":{"url":"b","sha256":"2","size":7,"format":"tar"}}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->released, "");
  EXPECT_TRUE(m->notes.empty());
  ASSERT_EQ(m->platforms.size(), 1u);
  const auto& a = m->platforms.begin()->second;
  EXPECT_EQ(a.url, "b");
  EXPECT_EQ(a.size, 7u);
  EXPECT_EQ(a.format, "tar");
  auto d = updater::parse_manifest(R"({"version":"2.0","platforms":{"linux-x86_64":{"url":"a","sha256":"1"}}})");
  EXPECT_EQ(d->platforms.begin()->second.size, 0u);
  EXPECT_EQ(d->platforms.begin()->second.format, "zip");
}

updater::Manifest doc_with(std::vector<std::string> keys, std::string version = "9.0") {
  updater::Manifest m;
  m.version = std::move(version);
  for (const auto& k : keys) m.platforms[k] = updater::Asset{"https://x/" + k, "00", 1, "zip"};
  return m;
}

TEST(UpdateCheckResult, PlatformChoiceAndFlags) {
  const std::string key = updater::platform_key();
  ASSERT_TRUE(key.starts_with("linux-"));
  // Exact key first; otherwise the same system's package for every CPU.
  auto r = updater::build_result(doc_with({"linux-aarch64", "linux-universal", key}), false, std::nullopt, 5);
  EXPECT_EQ(r["asset"]["url"], "https://x/" + key);
  r = updater::build_result(doc_with({"macos-aarch64", "linux-universal", "linux-zzz"}), false, std::nullopt, 5);
  EXPECT_EQ(r["asset"]["url"], "https://x/linux-universal");
  EXPECT_TRUE(r["has_update"]);
  // Another CPU's package is never offered, nor a key without a CPU part.
  for (const char* other : {"linux-arm64", "linux-aarch64x", "linux", "linux-universal2"}) {
    r = updater::build_result(doc_with({other, "macos-universal"}), false, std::nullopt, 5);
    EXPECT_TRUE(r["asset"].is_null()) << other;
  }
  r = updater::build_result(doc_with({"linuxx-arm64", "macos-aarch64"}), false, std::nullopt, 5);
  EXPECT_TRUE(r["asset"].is_null());
  EXPECT_TRUE(r["newer"]);
  EXPECT_FALSE(r["has_update"]);
  r = updater::build_result(doc_with({key}, "v0.2.1"), true, std::nullopt, 5);
  EXPECT_FALSE(r["newer"]);
  EXPECT_FALSE(r["has_update"]);
  EXPECT_EQ(r.dump(),
            R"({"asset":{"format":"zip","sha256":"00","size":1,"url":"https://x/)" + key +
                R"("},"checked_at":5,"current":"0.2.1","error":null,"from_cache":true,"has_update":false,"latest":"v0.2.1","newer":false,"notes":[],"platform":")" +
                key + R"(","released":""})");
  r = updater::build_result(std::nullopt, false, std::string("boom"), 0);
  EXPECT_EQ(r.dump(), R"({"asset":null,"checked_at":0,"current":"0.2.1","error":"boom","from_cache":false,"has_update":false,"latest":null,"newer":false,"notes":[],"platform":")" +
                          key + R"(","released":null})");
}

TEST(UpdateCheckCache, FileFormAndReading) {
  updater::CacheFile c;
  c.etag = "\"e1\"";
  c.checked_at = 7;
  c.manifest = doc_with({"z-1", "a-1"}, "1.0");
  const std::string text = updater::cache_text(c);
  EXPECT_TRUE(text.starts_with("{\n  \"etag\": \"\\\"e1\\\"\",\n  \"checked_at\": 7,\n  \"error_at\": 0,")) << text;
  EXPECT_LT(text.find("\"a-1\""), text.find("\"z-1\""));
  EXPECT_LT(text.find("\"url\""), text.find("\"sha256\""));
  EXPECT_NE(text.find("\"last_error\": null"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  auto back = updater::parse_cache(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->etag, c.etag);
  EXPECT_EQ(back->manifest->platforms.size(), 2u);
  // Missing members take their defaults; a wrong shape is no cache at all.
  auto partial = updater::parse_cache(R"({"checked_at": 3, "other": 1})");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->checked_at, 3);
  EXPECT_FALSE(partial->manifest);
  EXPECT_FALSE(updater::parse_cache(R"({"checked_at": "3"})"));
  EXPECT_FALSE(updater::parse_cache(R"({"manifest": {"released": "x"}})"));
  EXPECT_FALSE(updater::parse_cache("not json"));
}

}  // namespace
