// Saving, listing, pausing and deleting smart folders through the dispatcher.
#include <regex>

#include "commands/smart_folders.hpp"
#include "fixture.hpp"

namespace organize_test {
namespace {

using util::Json;

using OrganizeSmartFolders = Organize;

// Runs the smart-folder commands through the dispatcher and checks the outcome in three places:
// the reply, the smart_folder table and the log rows. Commands expected to succeed go through ok,
// ok_json or ok_raw, refused ones through err, which hands back the message text. Some cases
// change rows with plain SQL between two commands, so that columns a command keeps can be told
// from columns it writes. Exact log counts tie the two sides together: an accepted save, switch or
// delete adds one row, a refused command adds none.
Json save_args(const char* name, const char* rules) { return Json{{"name", name}, {"rulesJson", rules}}; }

TEST_F(OrganizeSmartFolders, CreateWithoutIdGivesAFreshActiveFolder) {
  const char* rules = R"({ "rules": [ {"field":"kind","op":"in","value":["image"]} ], "match": "any" })";
  Json f = ok_json("save_smart_folder", Json{{"name", "  图片  "}, {"rulesJson", rules}});
  const std::string id = f["id"];
  // Three characters of prefix `sf_` plus the 36 of a canonical UUID give 39.
  EXPECT_EQ(id.size(), 39u);
  // The fixed 4 is the UUID version digit and [89ab] holds the variant bits, so an id built from
  // plain random hex digits would fail here most of the time.
  EXPECT_TRUE(std::regex_match(id, std::regex("^sf_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")))
      << id;
  EXPECT_EQ(f["name"], "图片");
  EXPECT_EQ(f["icon"], "🧠");
  EXPECT_EQ(f["rules_json"], rules);  // stored byte for byte, blanks included
  EXPECT_EQ(f["enabled"], true);
  // Holds when one clock reading fills both columns; two separate readings could fall on different
  // ticks.
  EXPECT_EQ(f["created_at"], f["updated_at"]);

  // The reply is the record in its declared member order.
  const std::string text = ok("set_smart_folder_enabled", Json{{"id", id}, {"enabled", true}});
  // The second command moves updated_at to an instant the test can't know, so that value is taken
  // from the reply itself. created_at comes from the first reply and so also shows that switching
  // leaves it alone.
  const Json back = Json::parse(text);
  // Compares text, not parsed values, because a parsed comparison would not show the member order.
  // dump_compact turns the rules into a JSON string with its inner quotes escaped, as the reply
  // must carry them.
  EXPECT_EQ(text, R"({"id":")" + id + R"(","name":"图片","icon":"🧠","rules_json":)" + util::dump_compact(Json(rules)) +
                      R"(,"enabled":true,"created_at":)" + std::to_string(f["created_at"].get<int64_t>()) +
                      R"(,"updated_at":)" + std::to_string(back["updated_at"].get<int64_t>()) + "}");

  auto log = log_rows();
  // One row for the save and one for the switch. The assertion stops the test before log[0] could
  // index an empty list.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].entity, "smart_folder");
  EXPECT_EQ(log[0].entity_id, id);
  EXPECT_EQ(log[0].op, "set");
  // The payload records what the caller sent, not what was stored: `enabled` was left out, so it
  // is null here although the folder is active. The name is logged after trimming.
  EXPECT_EQ(log_payload_texts()[0], R"({"enabled":null,"name":"图片"})");
}

TEST_F(OrganizeSmartFolders, GivenIdIsUsedUnchangedAndDecidesCreateOrUpdate) {
  Json made = ok_json("save_smart_folder", Json{{"id", " mine "}, {"name", "A"}, {"rulesJson", "{}"}, {"enabled", false}});
  // The blanks around the id survive, unlike those around a name, so " mine " and "mine" would be
  // two ids.
  EXPECT_EQ(made["id"], " mine ");
  EXPECT_EQ(made["enabled"], false);
  // Old times and a foreign icon make it visible which columns the next save writes. Without this,
  // two saves within one clock tick would show equal times.
  exec("UPDATE smart_folder SET created_at = 10, updated_at = 10, icon = 'kept'");

  // Update under its own name with other rules: name, rules and time change;
  // icon and creation time stay; no `enabled` keeps the folder paused.
  Json upd = ok_json("save_smart_folder", Json{{"id", " mine "}, {"name", " A "}, {"rulesJson", "[1]"}, {"enabled", nullptr}});
  EXPECT_EQ(upd["rules_json"], "[1]");
  EXPECT_EQ(upd["icon"], "kept");
  EXPECT_EQ(upd["created_at"], 10);
  EXPECT_GT(upd["updated_at"].get<int64_t>(), 10);
  // An explicit null counts as "not given", so the false from the first save stays.
  EXPECT_EQ(upd["enabled"], false);
  EXPECT_EQ(ok_json("save_smart_folder", Json{{"id", " mine "}, {"name", "A"}, {"rulesJson", "{}"}, {"enabled", true}})["enabled"],
            true);
  // Three saves under one id leave a single row, so the later two were updates.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM smart_folder"), 1);
  // The three values of `enabled` mirror the three requests: false, null, true. The middle name
  // was sent as " A " and is logged trimmed.
  EXPECT_EQ(log_payload_texts(), (std::vector<std::string>{R"({"enabled":false,"name":"A"})",
                                                           R"({"enabled":null,"name":"A"})",
                                                           R"({"enabled":true,"name":"A"})"}));
}

TEST_F(OrganizeSmartFolders, NameClashIsRefusedAndChangesNothing) {
  ok("save_smart_folder", Json{{"id", "one"}, {"name", "A"}, {"rulesJson", "{}"}});
  ok("save_smart_folder", Json{{"id", "two"}, {"name", "B"}, {"rulesJson", "{}"}});
  // The clash is looked for after trimming, and the message quotes the trimmed name. Folder "two"
  // may not take the name that "one" holds.
  EXPECT_EQ(err("save_smart_folder", Json{{"id", "two"}, {"name", " A "}, {"rulesJson", "[]"}}), "已存在同名智能文件夹「A」");
  // The same check guards a create without an id; the existing folder is not handed back.
  EXPECT_EQ(err("save_smart_folder", save_args("A", "{}")), "已存在同名智能文件夹「A」");
  // Names differing in letter case are different names.
  ok("save_smart_folder", save_args("a", "{}"));
  // B still has {} and not the [] of the refused update, so no part of that save was written. The
  // lower-case name sorts last because the order goes by character code.
  EXPECT_EQ(column("SELECT name || ':' || rules_json FROM smart_folder ORDER BY name"),
            (std::vector<Json>{"A:{}", "B:{}", "a:{}"}));
  // Five saves were tried and two refused, which leaves three rows.
  EXPECT_EQ(log_rows().size(), 3u);
}

TEST_F(OrganizeSmartFolders, NameAndRulesAreValidatedInThatOrder) {
  // These pairs sit on both sides of the nesting limit: 64 levels are accepted, 65 are refused.
  const std::string deep64 = std::string(64, '[') + std::string(64, ']');
  const std::string deep65 = std::string(65, '[') + std::string(65, ']');
  // Far past the limit, this input would exhaust the stack of a parser that recursed without a
  // bound; the expected answer is the ordinary format error.
  const std::string very_deep = std::string(200000, '[') + std::string(200000, ']');
  // Eighty nested objects around the value 1 are well-formed JSON, so only their depth can get
  // them refused. This shows that the limit counts objects as well as arrays.
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += R"({"rules":)";
    s += "1";
    for (int i = 0; i < 80; ++i) s += "}";
    return s;
  }();
  struct Case {
    std::string name, rules;
    const char* error;  // nullptr: accepted and stored as sent
  } cases[] = {
      {"  ", "{", "智能文件夹名称不能为空"},
      {"", "{}", "智能文件夹名称不能为空"},
      {"n1", "{", "规则格式无效"},
      {"n2", "", "规则格式无效"},
      {"n3", "{} x", "规则格式无效"},
      {"n4", "{'a':1}", "规则格式无效"},
      {"n5", deep65, "规则格式无效"},
      {"n6", very_deep, "规则格式无效"},
      {"n7", deep_objects, "规则格式无效"},
      {"ok1", "42", nullptr},
      {"ok2", "[]", nullptr},
      {"ok3", "null", nullptr},
      {"ok4", " \"text\" ", nullptr},
      {"ok5", deep64, nullptr},
  };
  for (const auto& c : cases) {
    // Cutting the rules to 20 characters keeps a failure message readable, as one of the cases is
    // 400,000 characters long. Starting at position 0 is valid for the empty text too.
    SCOPED_TRACE(c.name + " " + c.rules.substr(0, 20));
    if (c.error) {
      // In the first case both arguments are wrong, a blank name and the broken rules "{", and the
      // name error is the one expected. That case is what fixes the order of the checks.
      EXPECT_EQ(err("save_smart_folder", Json{{"name", c.name}, {"rulesJson", c.rules}}), c.error);
    } else {
      // Any JSON value passes, not just an object, and it comes back as sent: " \"text\" " keeps
      // its outer blanks.
      EXPECT_EQ(ok_json("save_smart_folder", Json{{"name", c.name}, {"rulesJson", c.rules}})["rules_json"], c.rules);
    }
  }
  // Just ok1 to ok5 are stored; the nine refused cases leave neither a folder nor a log row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM smart_folder"), 5);
  EXPECT_EQ(log_rows().size(), 5u);
}

TEST_F(OrganizeSmartFolders, EnableAndDisable) {
  ok("save_smart_folder", Json{{"id", "f"}, {"name", "F"}, {"rulesJson", "{}"}});
  // Puts the time far back so that the check for a later one cannot fail on two commands within
  // the same tick.
  exec("UPDATE smart_folder SET updated_at = 1");
  // Setting the value the folder already has still counts: time moves, a row is logged.
  Json same = ok_json("set_smart_folder_enabled", Json{{"id", "f"}, {"enabled", true}});
  EXPECT_EQ(same["enabled"], true);
  EXPECT_GT(same["updated_at"].get<int64_t>(), 1);
  EXPECT_EQ(ok_json("set_smart_folder_enabled", Json{{"id", "f"}, {"enabled", false}})["enabled"], false);
  // An unknown id is an error here, whereas deleting an unknown folder succeeds. The count of
  // three below shows that it logs nothing.
  EXPECT_EQ(err("set_smart_folder_enabled", Json{{"id", "nope"}, {"enabled", false}}), "智能文件夹不存在");

  auto log = log_rows();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].op, "enable");
  EXPECT_EQ(log[2].op, "disable");
  EXPECT_EQ(log[2].entity_id, "f");
  // The new state is told by the op, enable or disable, so the payload stays an empty object.
  EXPECT_EQ(log_payload_texts()[2], "{}");
}

TEST_F(OrganizeSmartFolders, DeleteAlwaysLogs) {
  ok("save_smart_folder", Json{{"id", "f"}, {"name", "F"}, {"rulesJson", "{}"}});
  EXPECT_EQ(ok("delete_smart_folder", Json{{"id", "f"}}), "null");
  // The second delete finds no row and still answers null, so repeating the command is harmless to
  // the caller.
  EXPECT_EQ(ok("delete_smart_folder", Json{{"id", "f"}}), "null");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM smart_folder"), 0);
  auto log = log_rows();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].op, "remove");
  // The name belongs to the row being removed, so it has to be picked up no later than the delete
  // itself. The repeat has no row to read and logs null.
  EXPECT_EQ(log_payload_texts()[1], R"({"name":"F"})");
  EXPECT_EQ(log_payload_texts()[2], R"({"name":null})");
}

TEST_F(OrganizeSmartFolders, ListIsInCreationOrderAndSkipsUnreadableRows) {
  EXPECT_EQ(ok_raw("list_smart_folders", "{}"), "[]");
  // Inserted out of time order on purpose. The 7 must read as true, since a number other than zero
  // counts as enabled. SQLite keeps 'yes' as text even in an integer column, so that row can't be
  // read as a flag and drops out without failing the whole list.
  exec("INSERT INTO smart_folder(id, name, icon, rules_json, enabled, created_at, updated_at) VALUES"
       "('late', 'L', NULL, '{}', 0, 30, 30), ('early', 'E', '🧠', '[]', 7, 10, 11),"
       "('broken', 'B', NULL, '{}', 'yes', 20, 20)");
  // Arguments of null are accepted just like the empty object above. A NULL icon is reported as
  // null and not replaced by a default.
  EXPECT_EQ(ok_raw("list_smart_folders", "null"),
            R"([{"id":"early","name":"E","icon":"🧠","rules_json":"[]","enabled":true,"created_at":10,"updated_at":11},)"
            R"({"id":"late","name":"L","icon":null,"rules_json":"{}","enabled":false,"created_at":30,"updated_at":30}])");
}

TEST_F(OrganizeSmartFolders, ArgumentErrorsComeFirst) {
  EXPECT_NE(err("save_smart_folder", Json{{"id", 3}, {"name", "x"}, {"rulesJson", "{}"}}).find("`id`"), std::string::npos);
  // The rules travel as a string that holds JSON; an object in its place is a wrong argument type.
  EXPECT_NE(err("save_smart_folder", Json{{"name", "x"}, {"rulesJson", Json::object()}}).find("rulesJson"),
            std::string::npos);
  // The number 1 does not stand for true in an argument, although a stored number does when a row
  // is read.
  EXPECT_NE(err("save_smart_folder", Json{{"name", "x"}, {"rulesJson", "{}"}, {"enabled", 1}}).find("enabled"),
            std::string::npos);
  EXPECT_NE(err("set_smart_folder_enabled", Json{{"id", "x"}}).find("enabled"), std::string::npos);
  EXPECT_TRUE(log_rows().empty());
}

}  // namespace
}  // namespace organize_test
