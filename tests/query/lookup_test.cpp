// One asset by id, tags attached to lists of assets, and tag counts.
#include <gtest/gtest.h>

#include <map>

#include "db/db.hpp"

#include "index_fixture.hpp"
#include "query/lookup.hpp"
#include "query/rules.hpp"
#include "query/search.hpp"
#include "query/statement.hpp"
#include "util/texts.hpp"

namespace {

using namespace query_test;
using util::Json;

class Lookup : public IndexTest {};

std::vector<std::string> tag_names(const std::vector<models::Tag>& tags) {
  std::vector<std::string> out;
  for (const auto& t : tags) out.push_back(t.name);
  return out;
}

TEST_F(Lookup, AssetTagsComeInNocaseOrderWithZeroCounts) {
  const auto lib = add_library("lib");
  const auto a = add_asset(lib, {.rel_path = "a.jpg"});
  const auto plain = add_asset(lib, {.rel_path = "plain.jpg"});
  add_tag("t1", "b");
  add_tag("t2", "A", "#112233");
  add_tag("t3", "c");
  add_tag("t4", "Ä");
  for (auto t : {"t1", "t2", "t3", "t4"}) link(a, t);

  auto got = query::get_asset(conn, a);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(tag_names(got->tags), (std::vector<std::string>{"A", "b", "c", "Ä"}));
  EXPECT_EQ(got->tags[0].color, "#112233");
  for (const auto& t : got->tags) EXPECT_EQ(t.count, 0);
  auto bare = query::get_asset(conn, plain);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->tags.empty());
  EXPECT_NE(models::to_json_text(*bare).find("\"tags\":[]"), std::string::npos);
}

TEST_F(Lookup, GetAssetFindsMissingAssetsAndReportsUnknownOrBadRows) {
  const auto lib = add_library("lib");
  const auto gone = add_asset(lib, {.rel_path = "gone.jpg", .missing = true});
  add_tag("t1", "x");
  link(gone, "t1");
  auto got = query::get_asset(conn, gone);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->missing);
  EXPECT_EQ(tag_names(got->tags), (std::vector<std::string>{"x"}));

  auto unknown = query::get_asset(conn, "no-such-id");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), texts::kNoRows);

  const auto bad = add_asset(lib, {.rel_path = "bad.jpg"});
  exec("UPDATE asset SET size = 'big' WHERE id = '" + bad + "'");
  auto broken = query::get_asset(conn, bad);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("Invalid column type Text at index: 6"), std::string::npos) << broken.error();
  // In a list the unreadable row is left out.
  auto all = query::query_assets(conn, lib, std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
}

TEST_F(Lookup, AttachTagsGivesARepeatedIdItsTagsOnce) {
  const auto lib = add_library("lib");
  const auto a = add_asset(lib, {.rel_path = "a.jpg"});
  add_tag("t1", "x");
  link(a, "t1");
  auto one = query::get_asset(conn, a);
  ASSERT_TRUE(one);
  models::Tag stale{"old", "stale", std::nullopt, 9};
  one->tags = {stale};
  std::vector<models::Asset> list = {*one, *one};
  ASSERT_TRUE(query::attach_tags(conn, lib, list));
  // The first place gets the stored tags in place of what it had; the repeat
  // keeps its own list.
  EXPECT_EQ(tag_names(list[0].tags), std::vector<std::string>{"x"});
  EXPECT_EQ(tag_names(list[1].tags), std::vector<std::string>{"stale"});
  // Links are read for the given library only.
  std::vector<models::Asset> again = {*one};
  again[0].tags.clear();
  ASSERT_TRUE(query::attach_tags(conn, lib + 1, again));
  EXPECT_TRUE(again[0].tags.empty());
}

TEST_F(Lookup, ShortAndLongListsGetTheSameTags) {
  // The first assets of a list are read one by one, the rest from one pass
  // over the links; both must give every asset the same tags in the same order.
  const auto lib = add_library("lib");
  const auto other = add_library("other");
  add_tag("t1", "beta");
  add_tag("t2", "Alpha");
  add_tag("t3", "gamma");
  std::vector<std::string> ids;
  for (int i = 0; i < 400; ++i) {
    ids.push_back(add_asset(lib, {.rel_path = "f" + std::to_string(i) + ".jpg"}));
    if (i % 3 == 0) link(ids.back(), "t1");
    if (i % 5 == 0) link(ids.back(), "t2");
    if (i % 7 == 0) link(ids.back(), "t3");
  }
  const auto foreign = add_asset(other, {.rel_path = "f0.jpg"});
  link(foreign, "t1");
  std::vector<models::Asset> all;
  for (const auto& id : ids) all.push_back(*query::get_asset(conn, id));
  all.push_back(*query::get_asset(conn, foreign));
  for (auto& a : all) a.tags.clear();
  std::vector<models::Asset> few(all.begin(), all.begin() + 10);
  few.push_back(all.back());
  ASSERT_TRUE(query::attach_tags(conn, lib, all));
  ASSERT_TRUE(query::attach_tags(conn, lib, few));
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(tag_names(few[i].tags), tag_names(all[i].tags)) << i;
  EXPECT_EQ(tag_names(all[0].tags), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(tag_names(all[105].tags), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  // The other library's asset gets no tags when asked for this library.
  EXPECT_TRUE(all.back().tags.empty());
  EXPECT_TRUE(few.back().tags.empty());

  // The reply written while the rows are read says the same as the list.
  auto listed = query::query_assets(conn, lib, std::nullopt);
  ASSERT_TRUE(listed) << listed.error();
  util::JsonWriter w;
  auto written = query::write_query_assets(conn, lib, std::nullopt, w);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, 400);
  EXPECT_EQ(w.str(), models::to_json_text(*listed));
}

TEST_F(Lookup, ListsReadInGroupsGetTheSameTagsAsOneByOne) {
  // A list's rows are stepped in groups whose links are read in one
  // statement, until the list calls for one pass over every link: every
  // asset must get the tags the one-by-one reads give it, in their order.
  const auto lib = add_library("lib");
  const auto other = add_library("other");
  constexpr int kTags = 12;
  for (int t = 0; t < kTags; ++t) add_tag("t" + std::to_string(t), std::string(t % 2 ? "b" : "B") + std::to_string(t % 5) + (t >= 10 ? "x" : ""));
  exec("BEGIN");
  const int count = static_cast<int>(query::AssetRows::kGroupRows) * 2 + 52;
  for (int i = 0; i < count; ++i) {
    const auto id = add_asset(lib, {.rel_path = "f" + std::to_string(i) + ".jpg", .mtime = 1000 + i % 97});
    if (i % 50 == 0) continue;  // some without a tag
    for (int t = 0; t < kTags; ++t)
      if ((i + t) % 3) link(id, "t" + std::to_string(t));
  }
  for (int i = 0; i < 500; ++i) {
    const auto id = add_asset(other, {.rel_path = "f" + std::to_string(i) + ".jpg"});
    for (int t = 0; t < kTags; ++t) link(id, "t" + std::to_string(t));
  }
  exec("COMMIT");
  // The first group's links are too few for one pass over all of them, the
  // second group's are not.
  const int64_t links = static_cast<int64_t>(count) * kTags * 2 / 3 + 500 * kTags;
  ASSERT_FALSE(query::AssetTags::reads_every_link(query::AssetRows::kGroupRows, links));
  ASSERT_TRUE(query::AssetTags::reads_every_link(2 * query::AssetRows::kGroupRows, links));

  const Json sort = Json::parse(R"({"field":"mtime","dir":"asc"})");
  auto listed = query::search_assets(conn, lib, "", {"image"}, {}, sort);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->total, count);
  util::JsonWriter w;
  auto written = query::write_search(conn, lib, "", {"image"}, {}, sort, w);
  ASSERT_TRUE(written) << written.error();
  const Json reply = Json::parse(w.str());
  ASSERT_EQ(reply["assets"].size(), static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < listed->assets.size(); ++i) {
    auto one = query::get_asset(conn, listed->assets[i].id);
    ASSERT_TRUE(one);
    ASSERT_EQ(reply["assets"][i], Json::parse(models::to_json_text(*one))) << i;
  }

  // A group read ahead answers for its own assets, those without a tag and
  // an id given twice included; an asset of another library gets none.
  std::vector<models::Asset> few;
  for (int i : {0, 1, 2, 50, 2}) few.push_back(listed->assets[static_cast<std::size_t>(i)]);
  auto foreign = query::get_asset(conn, add_asset(other, {.rel_path = "x.jpg"}));
  ASSERT_TRUE(foreign);
  link(foreign->id, "t0");
  few.push_back(*foreign);
  std::vector<std::string_view> ids;
  for (const auto& a : few) ids.push_back(a.id);
  query::AssetTags grouped(conn, lib);
  ASSERT_TRUE(grouped.prefetch(ids));
  for (auto& a : few) {
    models::Asset fresh = a;
    fresh.tags.clear();
    a.tags.clear();
    query::AssetTags one(conn, lib);
    auto by_group = grouped.fill(a);
    auto by_one = one.fill(fresh);
    ASSERT_TRUE(by_group && by_one);
    EXPECT_EQ(*by_group, *by_one) << a.id;
    EXPECT_EQ(tag_names(a.tags), tag_names(fresh.tags)) << a.id;
  }
  EXPECT_TRUE(few.back().tags.empty());
}

TEST_F(Lookup, AListsTagsComeFromTheStateItsRowsComeFrom) {
  // A commit made while a list is read outside any transaction must not
  // reach the tags of its later rows: the statement's snapshot would end at
  // its last step, before the last group's tags are read.
  const auto lib = add_library("lib");
  add_tag("t", "late");
  exec("BEGIN");
  const int count = static_cast<int>(query::AssetRows::kGroupRows) + 100;
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(add_asset(lib, {.rel_path = "f" + std::to_string(i) + ".jpg", .mtime = i}));
  // Enough links that each group's are read on their own, not in one pass.
  for (int t = 0; t < 18; ++t) add_tag("many" + std::to_string(t), "many" + std::to_string(t));
  exec("INSERT INTO asset_tag(asset_id, tag_id, added_at) SELECT a.id, t.id, 1 FROM asset a, tag t WHERE t.id != 't'");
  exec("COMMIT");
  ASSERT_FALSE(query::AssetTags::reads_every_link(count, int64_t{count} * 18));
  auto other = db::Conn::open_file(db::db_path().string());
  ASSERT_TRUE(other);
  const auto s = query::search_statement(lib, "", {"image"}, {}, Json::parse(R"({"field":"mtime","dir":"asc"})"));
  std::map<std::string, std::string> tags_of;
  auto n = query::for_each_asset(conn, lib, s.sql, s.params, [&](const models::AssetFields& a, std::string_view tags) -> Status {
    if (tags_of.empty()) {
      if (auto ok = other->exec("INSERT INTO asset_tag(asset_id, tag_id, added_at) VALUES('" + ids.back() + "', 't', 1)"); !ok)
        return ok;
    }
    tags_of[std::string(a.id)] = tags;
    return {};
  });
  ASSERT_TRUE(n) << n.error();
  ASSERT_EQ(*n, count);
  EXPECT_EQ(tags_of[ids.back()].find("late"), std::string::npos) << tags_of[ids.back()];
  // A list read afterwards sees the link.
  auto again = query::get_asset(conn, ids.back());
  ASSERT_TRUE(again);
  ASSERT_FALSE(again->tags.empty());
  EXPECT_EQ(again->tags.front().name, "late");
}

TEST_F(Lookup, ListTagsCountsPresentAssetsOfTheLibrary) {
  auto empty = query::list_tags(conn, 1);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  const auto lib = add_library("lib");
  const auto other = add_library("other");
  const auto a = add_asset(lib, {.rel_path = "a.jpg"});
  const auto b = add_asset(lib, {.rel_path = "b.jpg"});
  const auto gone = add_asset(lib, {.rel_path = "gone.jpg", .missing = true});
  const auto far = add_asset(other, {.rel_path = "a.jpg"});
  add_tag("t-two", "two");
  add_tag("t-gone", "Gone only");
  add_tag("t-far", "elsewhere");
  add_tag("t-none", "unused", "#abcdef");
  link(a, "t-two");
  link(b, "t-two");
  link(gone, "t-two");
  link(gone, "t-gone");
  link(far, "t-far");
  link(far, "t-two");

  auto got = query::list_tags(conn, lib);
  ASSERT_TRUE(got) << got.error();
  std::vector<std::pair<std::string, int64_t>> counts;
  for (const auto& t : *got) counts.emplace_back(t.name, t.count);
  EXPECT_EQ(counts, (std::vector<std::pair<std::string, int64_t>>{
                        {"elsewhere", 0}, {"Gone only", 0}, {"two", 2}, {"unused", 0}}));
  EXPECT_EQ(got->back().color, "#abcdef");

  auto nowhere = query::list_tags(conn, 777);
  ASSERT_TRUE(nowhere);
  ASSERT_EQ(nowhere->size(), 4u);
  for (const auto& t : *nowhere) EXPECT_EQ(t.count, 0);
}

}  // namespace
