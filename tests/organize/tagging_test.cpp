// Attaching and detaching tags and the favourite mark over lists of assets:
// every list is applied whole or not at all.
#include "fixture.hpp"

namespace organize_test {
namespace {

using util::Json;

using OrganizeTagging = Organize;

// Calls set_asset_tags and set_favorite with lists of asset ids and reads asset_tag, asset and the
// log back to see what a list did. The tag ids are bare texts such as t1 with no tag created
// first, and some asset ids have no asset row either. One call writes one log row, however long
// its list, with the ids as they were sent. The failure case plants SQLite triggers that abort
// partway through a list and then compares links, marks and log with the state before.
TEST_F(OrganizeTagging, AttachKeepsFirstLinkAndDetachIgnoresAbsentLinks) {
  const int64_t lib = add_library("/l");
  const std::string a = add_asset(lib, "a.jpg");
  const std::string b = add_asset(lib, "b.jpg");
  // Asset a is named twice and gives one link, while "ghost" has no asset row and is linked all
  // the same.
  EXPECT_EQ(ok("set_asset_tags", Json{{"assetIds", Json::array({a, a, "ghost"})}, {"tagId", "t1"}, {"add", true}}),
            "null");
  // Backdates both links, so one that was written anew would show up with a time other than 5.
  exec("UPDATE asset_tag SET added_at = 5");
  // Attaching again keeps the existing link and its instant.
  ok("set_asset_tags", Json{{"assetIds", Json::array({a, b})}, {"tagId", "t1"}, {"add", true}});
  // The link of b is new and carries the current time, so the filter leaves it out; the count
  // below includes it.
  EXPECT_EQ(column("SELECT asset_id || ':' || added_at FROM asset_tag WHERE added_at = 5 ORDER BY asset_id"),
            (std::vector<Json>{a + ":5", "ghost:5"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM asset_tag"), 3);

  // Detaching: an absent link is no error, other tags stay.
  ok("set_asset_tags", Json{{"assetIds", Json::array({a})}, {"tagId", "t2"}, {"add", true}});
  // Takes the t1 links of b and a. "none" has no link and is passed over, "ghost" is not named and
  // keeps its t1.
  ok("set_asset_tags", Json{{"assetIds", Json::array({b, a, "none"})}, {"tagId", "t1"}, {"add", false}});
  EXPECT_EQ(column("SELECT asset_id || '/' || tag_id FROM asset_tag ORDER BY 1"),
            (std::vector<Json>{a + "/t2", "ghost/t1"}));

  // An empty list changes nothing and still logs.
  ok("set_asset_tags", Json{{"assetIds", Json::array()}, {"tagId", "t2"}, {"add", false}});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM asset_tag"), 2);

  auto log = log_rows();
  auto texts = log_payload_texts();
  // Five calls, five rows: three attachments, then the detachment at index 3 and the empty list at
  // index 4.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].entity, "asset_tag");
  EXPECT_EQ(log[0].entity_id, "t1");
  EXPECT_EQ(log[0].op, "add");
  // The log holds the list as sent, with the repeated id and the unknown one, not the links that
  // were really added.
  EXPECT_EQ(texts[0], R"({"asset_ids":[")" + a + R"(",")" + a + R"(","ghost"]})");
  EXPECT_EQ(log[3].op, "remove");
  EXPECT_EQ(texts[4], R"({"asset_ids":[]})");
}

TEST_F(OrganizeTagging, FavoriteAcrossLibrariesMissingRowsIncluded) {
  const int64_t lib1 = add_library("/l1");
  const int64_t lib2 = add_library("/l2");
  const std::string a = add_asset(lib1, "a.jpg");
  const std::string b = add_asset(lib2, "b.jpg", /*missing=*/true);
  add_asset(lib2, "c.jpg");  // never named: stays unmarked
  EXPECT_EQ(ok("set_favorite", Json{{"assetIds", Json::array({a, b, "nobody"})}, {"favorite", true}}), "null");
  // Ordered by path, the values belong to a, b and c. The unknown id "nobody" is no error and adds
  // no row.
  EXPECT_EQ(column("SELECT favorite FROM asset ORDER BY rel_path"), (std::vector<Json>{1, 1, 0}));
  ok("set_favorite", Json{{"assetIds", Json::array({b})}, {"favorite", false}});
  EXPECT_EQ(column("SELECT favorite FROM asset ORDER BY rel_path"), (std::vector<Json>{1, 0, 0}));

  auto log = log_rows();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].entity, "asset");
  // A favourite change has an empty entity id; the assets it concerns stand in the payload.
  EXPECT_EQ(log[0].entity_id, "");
  EXPECT_EQ(log[0].op, "favorite");
  EXPECT_EQ(log_payload_texts()[1], R"({"asset_ids":[")" + b + R"("],"favorite":false})");
}

// A statement that fails in the middle of a list leaves none of the list's
// changes behind and writes no log row.
TEST_F(OrganizeTagging, FailureInsideTheListChangesNothing) {
  const int64_t lib = add_library("/l");
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(add_asset(lib, "f" + std::to_string(i) + ".jpg"));
  // The third id needs an old link, or the delete trigger further down would have no row to fire
  // on.
  ok("set_asset_tags", Json{{"assetIds", Json::array({ids[0], ids[2], ids[4]})}, {"tagId", "old"}, {"add", true}});
  // Taken after the set-up call, so the later comparison sees only what the failing calls add.
  const size_t logs_before = log_rows().size();
  // Triggers take no parameters; the asset id is our own hexadecimal text.
  const std::string third = ids[2];
  // The refused id stands third of five, so two items come before it and would remain if the list
  // were not undone as a whole.
  exec("CREATE TRIGGER boom_ins BEFORE INSERT ON asset_tag WHEN NEW.asset_id = '" + third +
       "' BEGIN SELECT RAISE(ABORT, 'insert refused'); END");
  exec("CREATE TRIGGER boom_del BEFORE DELETE ON asset_tag WHEN OLD.asset_id = '" + third +
       "' BEGIN SELECT RAISE(ABORT, 'delete refused'); END");
  exec("CREATE TRIGGER boom_fav BEFORE UPDATE ON asset WHEN NEW.id = '" + third +
       "' BEGIN SELECT RAISE(ABORT, 'update refused'); END");

  const Json all = Json(ids);
  // The text given to RAISE comes back as the command's error. ABORT undoes only the statement
  // that failed, so links added by earlier statements go away only if the command rolls its
  // transaction back.
  EXPECT_EQ(err("set_asset_tags", Json{{"assetIds", all}, {"tagId", "new"}, {"add", true}}), "insert refused");
  EXPECT_EQ(err("set_asset_tags", Json{{"assetIds", all}, {"tagId", "old"}, {"add", false}}), "delete refused");
  EXPECT_EQ(err("set_favorite", Json{{"assetIds", all}, {"favorite", true}}), "update refused");

  // Three rows, all "old": no "new" link was left by the first call and no old link was lost to
  // the second.
  EXPECT_EQ(column("SELECT tag_id FROM asset_tag ORDER BY asset_id"), (std::vector<Json>(3, "old")));
  // A partial run would have left the first two assets marked.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM asset WHERE favorite = 1"), 0);
  EXPECT_EQ(log_rows().size(), logs_before);
  // The connection is usable again: no transaction was left open.
  ok("set_favorite", Json{{"assetIds", Json::array({ids[0]})}, {"favorite", true}});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM asset WHERE favorite = 1"), 1);
}

TEST_F(OrganizeTagging, LongListsAreAppliedInOneCall) {
  Json ids = Json::array();
  for (int i = 0; i < 20000; ++i) ids.push_back("id" + std::to_string(i));
  ok("set_asset_tags", Json{{"assetIds", ids}, {"tagId", "t"}, {"add", true}});
  // The ids have no asset rows and are all different, so the number of links must equal the length
  // of the list.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM asset_tag WHERE tag_id = 't'"), 20000);
  ok("set_asset_tags", Json{{"assetIds", ids}, {"tagId", "t"}, {"add", false}});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM asset_tag"), 0);
  // 40,000 link changes came from two calls, hence two rows.
  EXPECT_EQ(log_rows().size(), 2u);
}

TEST_F(OrganizeTagging, ArgumentsAreCheckedBeforeAnythingRuns) {
  EXPECT_NE(err("set_asset_tags", Json{{"assetIds", Json::array({1})}, {"tagId", "t"}, {"add", true}}).find("assetIds"),
            std::string::npos);
  // The list is empty and valid, so only the text "yes" in place of a boolean can cause the error.
  EXPECT_NE(err("set_asset_tags", Json{{"assetIds", Json::array()}, {"tagId", "t"}, {"add", "yes"}}).find("`add`"),
            std::string::npos);
  EXPECT_NE(err("set_favorite", Json{{"assetIds", Json::array()}}).find("favorite"), std::string::npos);
  EXPECT_TRUE(log_rows().empty());
}

}  // namespace
}  // namespace organize_test
