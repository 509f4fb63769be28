// Quick search: normalisation of the inputs, what tokens, kinds and tags
// match, the order, and the timing arithmetic.
#include <gtest/gtest.h>

#include "index_fixture.hpp"
#include "query/search.hpp"

namespace {

using util::Json;
using namespace query_test;

// The five present assets have mtimes falling from 5000 to 1000, so newest first is the order they
// are added in, while their sizes (1000, 2000, 3000, 500, 4000) and their paths sort differently.
class Search : public IndexTest {
 protected:
  void SetUp() override {
    lib = add_library("lib");
    add_tag("tA", "Animals");
    add_tag("tB", "best_of");
    const auto cat = add_asset(lib, {.rel_path = "photos/cat.jpg", .size = 1000, .mtime = 5000});
    const auto dog = add_asset(lib, {.rel_path = "photos/dog.png", .size = 2000, .mtime = 4000});
    add_asset(lib, {.rel_path = "docs/50%_off.pdf", .kind = "pdf", .size = 3000, .mtime = 3000});
    const auto rep = add_asset(lib, {.rel_path = "docs/report_v2.doc", .kind = "doc", .size = 500, .mtime = 2000});
    add_asset(lib, {.rel_path = "设计/海报A.png", .size = 4000, .mtime = 1000});
    // Has the newest mtime, 9000, and carries tag tA, so it would head the default list and show
    // up under that tag if missing assets were let through.
    const auto gone = add_asset(lib, {.rel_path = "photos/gone.jpg", .mtime = 9000, .missing = true});
    link(cat, "tA");
    link(dog, "tA");
    link(dog, "tB");
    link(rep, "tB");
    link(gone, "tA");
  }

  // Runs the query against the fixture's library. An error fails the test but still yields an
  // empty result, so the caller goes on to its own checks.
  models::SearchResult search(const std::string& text, std::vector<std::string> kinds = {},
                              std::vector<std::string> tags = {}, std::optional<Json> sort = std::nullopt) {
    auto r = query::search_assets(conn, lib, text, kinds, tags, sort);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : models::SearchResult{};
  }

  int64_t lib = 0;
};

TEST_F(Search, EmptySearchGivesEveryPresentAssetNewestFirst) {
  auto r = search("");
  EXPECT_EQ(paths_of(r.assets), (std::vector<std::string>{"photos/cat.jpg", "photos/dog.png", "docs/50%_off.pdf",
                                                          "docs/report_v2.doc", "设计/海报A.png"}));
  EXPECT_EQ(r.total, 5);
  EXPECT_EQ(r.query, "");
  EXPECT_TRUE(r.kinds.empty());
  EXPECT_TRUE(r.tag_ids.empty());
  EXPECT_GE(r.elapsed_us, 0);
  // Stops the test on a wrong count, since the next line indexes into the tags; the dog comes
  // second and has both links.
  ASSERT_EQ(r.assets[1].tags.size(), 2u);
  EXPECT_EQ(r.assets[1].tags[0].name, "Animals");

  // A library id that was never added is answered with an empty result, not an error.
  auto nowhere = query::search_assets(conn, 4242, "", {}, {}, std::nullopt);
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->total, 0);
}

TEST_F(Search, InputsAreNormalised) {
  // The text is trimmed only at its ends, so the inner run of spaces and tab is echoed as typed
  // although it separates two tokens. Kinds are trimmed and lower-cased, blanks are dropped and
  // duplicates stay, so four entries become two.
  auto r = search("  cat \t  jpg  ", {" Image ", "", "  ", "IMAGE"}, {" tA ", "  "});
  EXPECT_EQ(r.query, "cat \t  jpg");
  EXPECT_EQ(r.kinds, (std::vector<std::string>{"image", "image"}));
  EXPECT_EQ(r.tag_ids, (std::vector<std::string>{"tA"}));
  EXPECT_EQ(paths_of(r.assets), (std::vector<std::string>{"photos/cat.jpg"}));

  // The ideographic space and the no-break space are trimmed too; stripping ASCII blanks alone
  // would fail here.
  auto wide = search("\u3000海报\u00a0");
  EXPECT_EQ(wide.query, "海报");
  EXPECT_EQ(paths_of(wide.assets), (std::vector<std::string>{"设计/海报A.png"}));
}

// Several kinds are alternatives, while several tags must all be present: pdf and doc together
// give two files, but tA and tB together give only the dog.
TEST_F(Search, TokensKindsAndTagsSelect) {
  using S = std::set<std::string>;
  struct Case {
    const char* text;
    std::vector<std::string> kinds, tags;
    S want;
  };
  // Declared before the cases because one of them keeps a pointer into it.
  const std::string long_text(20'000, 'z');
  // Percent and underscore stand for themselves, not for wildcards as in SQL LIKE. The text "t_"
  // finds report_v2 and, through best_of, the dog, but not cat.jpg, where a wildcard would accept
  // the dot after the t.
  const Case cases[] = {
      {"photos", {}, {}, {"photos/cat.jpg", "photos/dog.png"}},  // folder part of the path
      {"CAT", {}, {}, {"photos/cat.jpg"}},                         // ASCII letters ignore case
      {"best", {}, {}, {"photos/dog.png", "docs/report_v2.doc"}},  // only in a tag name
      {"cat dog", {}, {}, {}},                                     // every token is required
      {"docs v2", {}, {}, {"docs/report_v2.doc"}},
      {"%", {}, {}, {"docs/50%_off.pdf"}},
      {"_", {}, {}, {"docs/50%_off.pdf", "docs/report_v2.doc", "photos/dog.png"}},  // tag "best_of"
      {"t_", {}, {}, {"docs/report_v2.doc", "photos/dog.png"}},
      {"0%_o", {}, {}, {"docs/50%_off.pdf"}},
      {"gone", {}, {}, {}},  // missing assets never match
      {"' OR 1=1 --", {}, {}, {}},
      {long_text.c_str(), {}, {}, {}},
      {"", {"pdf", "doc"}, {}, {"docs/50%_off.pdf", "docs/report_v2.doc"}},
      {"", {"PDF"}, {}, {"docs/50%_off.pdf"}},
      {"", {"image"}, {"tA"}, {"photos/cat.jpg", "photos/dog.png"}},
      {"", {}, {"tA", "tB"}, {"photos/dog.png"}},
      {"", {}, {"tA", "nope"}, {}},
      {"", {}, {"ta"}, {}},  // tag ids are not lower-cased
      {"off", {"pdf"}, {}, {"docs/50%_off.pdf"}},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters so that the 20,000-character case does not flood a failure message.
    SCOPED_TRACE(std::string(c.text).substr(0, 40));
    auto r = search(c.text, c.kinds, c.tags);
    EXPECT_EQ(path_set(r.assets), c.want);
    EXPECT_EQ(r.total, static_cast<int64_t>(r.assets.size()));
  }
}

TEST_F(Search, SortFieldsAndDirections) {
  const std::vector<std::string> newest = {"photos/cat.jpg", "photos/dog.png", "docs/50%_off.pdf",
                                           "docs/report_v2.doc", "设计/海报A.png"};
  EXPECT_EQ(paths_of(search("", {}, {}, Json::parse(R"({"field":"size","dir":"asc"})")).assets),
            (std::vector<std::string>{"docs/report_v2.doc", "photos/cat.jpg", "photos/dog.png", "docs/50%_off.pdf",
                                      "设计/海报A.png"}));
  EXPECT_EQ(paths_of(search("", {}, {}, Json::parse(R"({"field":"rel_path","dir":"asc"})")).assets),
            (std::vector<std::string>{"docs/50%_off.pdf", "docs/report_v2.doc", "photos/cat.jpg", "photos/dog.png",
                                      "设计/海报A.png"}));
  EXPECT_EQ(paths_of(search("", {}, {}, Json::parse(R"({"field":"mtime","dir":"asc"})")).assets),
            (std::vector<std::string>(newest.rbegin(), newest.rend())));
  // A sort that is JSON null, is not an object or names no field falls back to newest first
  // instead of failing.
  for (const char* sort : {"null", R"("size")", "[1]", R"({"dir":"desc"})"})
    EXPECT_EQ(paths_of(search("", {}, {}, Json::parse(sort)).assets), newest) << sort;
  // Only "asc" in lower case ascends.
  EXPECT_EQ(paths_of(search("", {}, {}, Json::parse(R"({"field":"size","dir":"ASC"})")).assets).front(),
            "设计/海报A.png");
}

TEST(SearchTiming, WholeMicrosecondsAndTwoDecimals) {
  // Microseconds are cut off, milliseconds rounded: 1,234,567 ns gives 1234 and 1.23. The 125,000
  // ns case is exactly 0.125 ms, a tie that must go up to 0.13; rounding ties to even would give
  // 0.12.
  const std::tuple<int64_t, int64_t, double> cases[] = {
      {1'234'567, 1234, 1.23}, {125'000, 125, 0.13}, {0, 0, 0.0}, {999, 0, 0.0}, {5'000'000'000, 5'000'000, 5000.0}};
  for (const auto& [ns, us, ms] : cases) {
    auto [got_us, got_ms] = query::elapsed_from_ns(ns);
    EXPECT_EQ(got_us, us) << ns;
    EXPECT_DOUBLE_EQ(got_ms, ms) << ns;
  }
}

}  // namespace
