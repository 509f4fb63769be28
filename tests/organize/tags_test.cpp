// Creating, renaming and deleting tags through the dispatcher.
#include <regex>

#include "fixture.hpp"

namespace organize_test {
namespace {

using util::Json;

// Exercises create_tag, rename_tag and delete_tag, with set_asset_tags supplying links, and
// compares replies, tables and log rows. Create and rename apply the same name checks: trim,
// refuse a blank, refuse an ASCII comma. They differ on a taken name, as create hands back the
// stored tag while rename refuses the name of another tag. Delete takes the links along with the
// tag and logs even for an unknown id. Where set-up calls also write to the log, cases compare
// against an earlier count or read from the end.
const std::regex kUuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

using OrganizeTags = Organize;

TEST_F(OrganizeTags, CreateTrimsAndReturnsTheExistingTagOfTheSameName) {
  // The name is wrapped in a blank, the ideographic space U+3000 and a tab, so trimming has to
  // know Unicode spaces and not just ASCII ones.
  Json first = ok_json("create_tag", Json{{"name", " \u3000红色\t "}});
  EXPECT_TRUE(std::regex_match(first["id"].get<std::string>(), kUuidV4)) << first;
  EXPECT_EQ(first["name"], "红色");
  // No colour was given and no tag was stored, which selects the first colour of the palette.
  EXPECT_EQ(first["color"], "#4f6ef7");
  EXPECT_EQ(first["count"], 0);

  // Same trimmed name, other colour: the stored tag comes back, nothing is written.
  Json again = ok_json("create_tag", Json{{"name", "红色"}, {"color", "#000000"}});
  // Equal to the first reply in all members, so the colour #000000 of the second request was
  // dropped.
  EXPECT_EQ(again, first);
  // Other letter case is another tag.
  Json upper = ok_json("create_tag", Json{{"name", "Red"}});
  Json lower = ok_json("create_tag", Json{{"name", "red"}});
  EXPECT_NE(upper["id"], lower["id"]);

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tag"), 3);
  auto log = log_rows();
  // Four creates gave three tags; the one that found an existing tag logged nothing.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].entity, "tag");
  EXPECT_EQ(log[0].entity_id, first["id"]);
  EXPECT_EQ(log[0].op, "add");
  EXPECT_EQ(log_payload_texts()[0], R"({"name":"红色"})");
}

TEST_F(OrganizeTags, ReplyMembersComeInRecordOrder) {
  const std::string reply = ok("create_tag", Json{{"name", "a"}, {"color", nullptr}});
  // Matches the raw reply, since parsing it would lose the order of the members. A null colour
  // behaves like a missing one and takes the palette's first entry.
  EXPECT_TRUE(std::regex_match(reply, std::regex(R"(^\{"id":"[0-9a-f-]{36}","name":"a","color":"#4f6ef7","count":0\}$)")))
      << reply;
}

TEST_F(OrganizeTags, NamesAreValidatedOnCreateAndRename) {
  // A stored tag for the rename checks to aim at; without it they would have no valid id.
  const std::string id = ok_json("create_tag", Json{{"name", "keep"}})["id"];
  struct Case {
    const char* name;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"", "标签名不能为空"},
      {"   ", "标签名不能为空"},
      {"\u3000\u2003\n", "标签名不能为空"},
      {"a,b", "标签名不能包含逗号"},
      {" , ", "标签名不能包含逗号"},
      {"a，b", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error) {
      EXPECT_EQ(err("create_tag", Json{{"name", c.name}}), c.error);
      // Rename must give the same message as create. For " , " that is the comma message, because
      // trimming leaves "," and not a blank.
      EXPECT_EQ(err("rename_tag", Json{{"tagId", id}, {"name", c.name}}), c.error);
      // A blank name is reported before the id is looked up.
      EXPECT_EQ(err("rename_tag", Json{{"tagId", "no-such-tag"}, {"name", c.name}}), c.error);
    } else {
      // Only the ASCII comma is refused; the full-width one is part of an ordinary name.
      EXPECT_EQ(ok_json("create_tag", Json{{"name", c.name}})["name"], c.name);
    }
  }
  // "keep" still has its name after all the refused renames, and of the creates only the accepted
  // one left a tag.
  EXPECT_EQ(column("SELECT name FROM tag ORDER BY name"), (std::vector<Json>{"a，b", "keep"}));
}

TEST_F(OrganizeTags, PaletteFollowsTheNumberOfStoredTags) {
  std::vector<std::string> colors;
  // The colour index is the number of stored tags modulo the eight palette entries. The ninth tag,
  // t8, finds eight stored and gets 8 mod 8 = 0, the first colour again.
  for (int i = 0; i < 9; ++i) colors.push_back(ok_json("create_tag", Json{{"name", "t" + std::to_string(i)}})["color"]);
  EXPECT_EQ(colors, (std::vector<std::string>{"#4f6ef7", "#f59e0b", "#10b981", "#ef4444", "#8b5cf6", "#ec4899",
                                              "#14b8a6", "#6366f1", "#4f6ef7"}));
  // After a deletion the count is 8 again, so the next tag repeats index 0.
  const std::string t1 = column("SELECT id FROM tag WHERE name = 't1'")[0];
  // Removing t1 frees #f59e0b, but the palette does not look for unused colours. Eight tags
  // remain, so t9 shares index 0 with t0 and t8.
  ok("delete_tag", Json{{"tagId", t1}});
  EXPECT_EQ(ok_json("create_tag", Json{{"name", "t9"}})["color"], "#4f6ef7");
  // A given colour is stored as given, without a format check.
  EXPECT_EQ(ok_json("create_tag", Json{{"name", "c"}, {"color", "tomato"}})["color"], "tomato");
  EXPECT_EQ(column("SELECT color FROM tag WHERE name = 'c'"), (std::vector<Json>{"tomato"}));
}

TEST_F(OrganizeTags, RenameChecksAndReply) {
  const int64_t lib1 = add_library("/l1");
  const int64_t lib2 = add_library("/l2");
  const std::string a = add_asset(lib1, "a.jpg");
  const std::string b = add_asset(lib2, "b.jpg", /*missing=*/true);
  const std::string id = ok_json("create_tag", Json{{"name", "旧"}, {"color", "#123456"}})["id"];
  // Created without a colour while one tag is stored, so it gets palette index 1, #f59e0b, which
  // is checked after its rename. The given colour of the first tag doesn't matter; only the count
  // does.
  const std::string other = ok_json("create_tag", Json{{"name", "别的"}})["id"];
  ok("set_asset_tags", Json{{"assetIds", Json::array({a, b})}, {"tagId", id}, {"add", true}});
  // Leaves the two creates and the attachment out of the count that follows.
  const size_t logs_before = log_rows().size();

  // The own name (after trimming) changes nothing and logs nothing.
  EXPECT_EQ(ok("rename_tag", Json{{"tagId", id}, {"name", "  旧 "}}),
            R"({"id":")" + id + R"(","name":"旧","color":"#123456","count":2})");
  EXPECT_EQ(log_rows().size(), logs_before);

  // The name is trimmed before it is compared and quoted. A clash with another tag is an error,
  // while the tag's own name just above is not.
  EXPECT_EQ(err("rename_tag", Json{{"tagId", id}, {"name", " 别的 "}}), "已存在同名标签「别的」");
  EXPECT_EQ(err("rename_tag", Json{{"tagId", "no-such-tag"}, {"name", "x"}}), "标签不存在或已被删除");
  EXPECT_EQ(column("SELECT name FROM tag ORDER BY name"), (std::vector<Json>{"别的", "旧"}));

  // The count covers links in every library, missing assets included.
  EXPECT_EQ(ok("rename_tag", Json{{"tagId", id}, {"name", " 新 "}}),
            R"({"id":")" + id + R"(","name":"新","color":"#123456","count":2})");
  EXPECT_EQ(ok_json("rename_tag", Json{{"tagId", other}, {"name", "OTHER"}})["color"], "#f59e0b");
  auto log = log_rows();
  // Only the two renames that changed a name add rows; the unchanged one and the two refused ones
  // add none.
  ASSERT_EQ(log.size(), logs_before + 2);
  EXPECT_EQ(log[logs_before].op, "rename");
  EXPECT_EQ(log[logs_before].entity_id, id);
  // The payload needs the old name, so it has to be known before the update replaces it. Both
  // names are logged trimmed.
  EXPECT_EQ(log_payload_texts()[logs_before], R"({"from":"旧","to":"新"})");
  // Links refer to the tag by its id, so renaming leaves them in place.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM asset_tag"), 2);
}

TEST_F(OrganizeTags, RenameReplyShowsNullColour) {
  // create_tag picks a palette colour when none is given, so a tag without a colour is put in with
  // SQL.
  exec("INSERT INTO tag(id, name, color, created_at) VALUES('plain', 'plain', NULL, 1)");
  EXPECT_EQ(ok("rename_tag", Json{{"tagId", "plain"}, {"name", "p2"}}),
            R"({"id":"plain","name":"p2","color":null,"count":0})");
}

TEST_F(OrganizeTags, DeleteRemovesLinksInEveryLibraryAndAlwaysLogs) {
  const int64_t lib1 = add_library("/l1");
  const int64_t lib2 = add_library("/l2");
  const std::string a = add_asset(lib1, "a.jpg");
  const std::string b = add_asset(lib2, "b.jpg");
  const std::string id = ok_json("create_tag", Json{{"name", "t"}})["id"];
  const std::string keep = ok_json("create_tag", Json{{"name", "keep"}})["id"];
  ok("set_asset_tags", Json{{"assetIds", Json::array({a, b})}, {"tagId", id}, {"add", true}});
  ok("set_asset_tags", Json{{"assetIds", Json::array({a})}, {"tagId", keep}, {"add", true}});

  EXPECT_EQ(ok("delete_tag", Json{{"tagId", id}}), "null");
  // Asset a carried both tags and loses only the link to the deleted one.
  EXPECT_EQ(column("SELECT tag_id FROM asset_tag"), (std::vector<Json>{keep}));
  EXPECT_EQ(column("SELECT id FROM tag"), (std::vector<Json>{keep}));

  EXPECT_EQ(ok("delete_tag", Json{{"tagId", "never-was"}}), "null");
  auto texts = log_payload_texts();
  auto log = log_rows();
  // The last two rows belong to the two deletes, so they are addressed from the end and the set-up
  // rows before them need no counting. At least two must exist for size() - 2 not to wrap around.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].op, "remove");
  EXPECT_EQ(log[log.size() - 2].entity_id, id);
  // `affected` counts the links that were removed, one in each library, not the tags.
  EXPECT_EQ(texts[texts.size() - 2], R"({"affected":2,"name":"t"})");
  EXPECT_EQ(log.back().entity_id, "never-was");
  // An unknown id answers null like a real one; the log tells them apart by zero links and a null
  // name.
  EXPECT_EQ(texts.back(), R"({"affected":0,"name":null})");
}

TEST_F(OrganizeTags, FailedDeleteKeepsTheLinks) {
  const int64_t lib = add_library("/l");
  const std::string a = add_asset(lib, "a.jpg");
  const std::string id = ok_json("create_tag", Json{{"name", "t"}})["id"];
  ok("set_asset_tags", Json{{"assetIds", Json::array({a})}, {"tagId", id}, {"add", true}});
  // The trigger refuses the tag row but not the removal of links, so links taken out earlier in
  // the same command can come back only through a rollback.
  exec("CREATE TRIGGER no_tag_delete BEFORE DELETE ON tag BEGIN SELECT RAISE(ABORT, 'tag delete refused'); END");
  const size_t logs_before = log_rows().size();

  EXPECT_EQ(err("delete_tag", Json{{"tagId", id}}), "tag delete refused");
  // The surviving link shows that links and tag are deleted in one transaction.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM asset_tag"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tag"), 1);
  EXPECT_EQ(log_rows().size(), logs_before);
}

TEST_F(OrganizeTags, ArgumentErrorsNameTheKeyAndChangeNothing) {
  EXPECT_NE(err("create_tag", Json::object()).find("name"), std::string::npos);
  EXPECT_NE(err("create_tag", Json{{"name", 5}}).find("`name`"), std::string::npos);
  // The name is valid here, so a tag created before the colour was checked would show in the count
  // below.
  EXPECT_NE(err("create_tag", Json{{"name", "x"}, {"color", 7}}).find("`color`"), std::string::npos);
  EXPECT_NE(err("rename_tag", Json{{"name", "x"}}).find("tagId"), std::string::npos);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tag"), 0);
  EXPECT_TRUE(log_rows().empty());
}

}  // namespace
}  // namespace organize_test
