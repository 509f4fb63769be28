// Stored canvas positions and collapsed flags per library and node key.
#include <algorithm>

#include "commands/canvas.hpp"
#include "fixture.hpp"

namespace organize_test {
namespace {

using util::Json;

using OrganizeCanvas = Organize;

// The state of a library, sorted by key (the reply has no order of its own).
Json sorted_state(const Json& reply) {
  // Copied into a vector for sorting. The node key is enough to fix the order, as a library has
  // one row per key.
  std::vector<Json> rows(reply.begin(), reply.end());
  std::sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) { return a["node_key"] < b["node_key"]; });
  return Json(rows);
}

TEST_F(OrganizeCanvas, PositionsAndCollapsedFlagsAreIndependent) {
  EXPECT_EQ(ok("get_canvas_state", Json{{"libraryId", 1}}), "[]");
  // The flag is set before any position exists, so the row is created with null coordinates.
  ok("set_canvas_collapsed", Json{{"libraryId", 1}, {"nodeKey", "dir:a"}, {"collapsed", true}});
  EXPECT_EQ(ok("get_canvas_state", Json{{"libraryId", 1}}),
            R"([{"node_key":"dir:a","x":null,"y":null,"collapsed":true}])");

  // Both accepted forms of an update, in one list; the later one of a key wins.
  ok_raw("save_canvas_positions",
     R"({"libraryId":1,"updates":[["dir:a",10,20.5],{"z":0,"y":2,"x":1,"node_key":"root"},["root",3.25,-4]]})");
  // Switching the flag on and off again must leave the position saved before it alone.
  ok("set_canvas_collapsed", Json{{"libraryId", 1}, {"nodeKey", "root"}, {"collapsed", true}});
  ok("set_canvas_collapsed", Json{{"libraryId", 1}, {"nodeKey", "root"}, {"collapsed", false}});
  // dir:a keeps the flag set before its position was saved. root was sent twice in one list, first
  // as 1,2 and then as 3.25,-4, and the second stands. The extra member "z" is ignored.
  EXPECT_EQ(sorted_state(ok_json("get_canvas_state", Json{{"libraryId", 1}})),
            Json::parse(R"([{"node_key":"dir:a","x":10.0,"y":20.5,"collapsed":true},
                            {"node_key":"root","x":3.25,"y":-4.0,"collapsed":false}])"));
  // Keys are compared exactly and belong to one library.
  EXPECT_EQ(ok("get_canvas_state", Json{{"libraryId", 2}}), "[]");

  auto log = log_rows();
  ASSERT_EQ(log.size(), 1u);  // only position saves are logged
  EXPECT_EQ(log[0].entity, "canvas");
  EXPECT_EQ(log[0].entity_id, "1");
  EXPECT_EQ(log[0].op, "move");
  // The count is the number of updates sent, three, not the number of different keys, two.
  EXPECT_EQ(log_payload_texts()[0], R"({"count":3})");
}

TEST_F(OrganizeCanvas, OneSaveStampsEveryRowWithOneInstant) {
  // No library row with this id exists, so positions can be saved without one, even under a
  // negative id.
  ok_raw("save_canvas_positions", R"({"libraryId":-7,"updates":[["a",1,1],["b",2,2],["c",3,3]]})");
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT updated_at) FROM canvas_state WHERE library_id = -7"), 1);
  // An empty list is accepted: it leaves the three rows in place and is still logged, with a count
  // of 0.
  ok_raw("save_canvas_positions", R"({"libraryId":-7,"updates":[]})");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM canvas_state"), 3);
  EXPECT_EQ(log_payload_texts().back(), R"({"count":0})");
}

TEST_F(OrganizeCanvas, ClearForgetsPositionsOfOneLibraryOnly) {
  ok_raw("save_canvas_positions", R"({"libraryId":1,"updates":[["root",1,2],["asset:x",3,4]]})");
  ok_raw("save_canvas_positions", R"({"libraryId":2,"updates":[["root",5,6]]})");
  ok("set_canvas_collapsed", Json{{"libraryId", 1}, {"nodeKey", "asset:x"}, {"collapsed", true}});
  // Gives the rows a known stamp, so that a clear which rewrote updated_at would show up in the
  // check below.
  exec("UPDATE canvas_state SET updated_at = 42");
  const size_t logs_before = log_rows().size();

  EXPECT_EQ(ok("clear_canvas_positions", Json{{"libraryId", 1}}), "null");
  // Clearing sets the coordinates to null and keeps the rows. Deleting them would lose the
  // collapsed flag of asset:x.
  EXPECT_EQ(sorted_state(ok_json("get_canvas_state", Json{{"libraryId", 1}})),
            Json::parse(R"([{"node_key":"asset:x","x":null,"y":null,"collapsed":true},
                            {"node_key":"root","x":null,"y":null,"collapsed":false}])"));
  EXPECT_EQ(ok("get_canvas_state", Json{{"libraryId", 2}}), R"([{"node_key":"root","x":5.0,"y":6.0,"collapsed":false}])");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM canvas_state WHERE updated_at <> 42"), 0);
  // Clearing, unlike saving, adds nothing to the operation log.
  EXPECT_EQ(log_rows().size(), logs_before);
}

// Most lists begin with a valid entry for "ok", so the empty table at the end proves that the
// arguments are checked in full before the first row is written. A repeated member, such as x
// given twice, is refused and not settled by taking the last.
TEST_F(OrganizeCanvas, MalformedUpdatesStoreNothing) {
  const char* bad[] = {
      R"({"libraryId":1,"updates":[["ok",1,2],["k",1]]})",
      R"({"libraryId":1,"updates":[["ok",1,2],{"node_key":"k","x":null,"y":1}]})",
      R"({"libraryId":1,"updates":[["ok",1,2],{"node_key":"k","y":1}]})",
      R"({"libraryId":1,"updates":[["ok",1,2],{"node_key":"k","x":1,"x":2,"y":1}]})",
      R"({"libraryId":1,"updates":[["ok",1,2],"k"]})",
      R"({"libraryId":1,"updates":{"node_key":"k","x":1,"y":1}})",
      R"({"libraryId":1})",
      R"({"libraryId":"1","updates":[]})",
  };
  for (const char* args : bad) {
    SCOPED_TRACE(args);
    auto r = call_raw("save_canvas_positions", args);
    ASSERT_FALSE(r);
    // The message names the command, so a caller can tell which request was malformed.
    EXPECT_NE(r.error().find("save_canvas_positions"), std::string::npos) << r.error();
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM canvas_state"), 0);
  EXPECT_TRUE(log_rows().empty());
}

TEST_F(OrganizeCanvas, FailingRowRollsBackTheWholeSave) {
  ok_raw("save_canvas_positions", R"({"libraryId":1,"updates":[["a",1,1]]})");
  // Makes SQLite itself refuse one key, which lets the save fail after its arguments have passed
  // every check.
  exec("CREATE TRIGGER no_bad BEFORE INSERT ON canvas_state WHEN NEW.node_key = 'bad' "
       "BEGIN SELECT RAISE(ABORT, 'canvas row refused'); END");
  // a and new come before the failing entry, so both have been handled by the time it aborts. The
  // rollback must put a back from 9,9 to 1,1 and remove new.
  EXPECT_EQ(err("save_canvas_positions", Json::parse(R"({"libraryId":1,"updates":[["a",9,9],["new",2,2],["bad",3,3]]})")),
            "canvas row refused");
  EXPECT_EQ(ok("get_canvas_state", Json{{"libraryId", 1}}), R"([{"node_key":"a","x":1.0,"y":1.0,"collapsed":false}])");
  // The one entry is from the first save, so the log entry of a failed save does not stay behind
  // either.
  EXPECT_EQ(log_rows().size(), 1u);
}

TEST_F(OrganizeCanvas, LongListIsStored) {
  Json updates = Json::array();
  // y is half the index, so the last entry, 19999, must read back as 9999.5. That shows the end of
  // the long list was stored with its own values.
  for (int i = 0; i < 20000; ++i) updates.push_back(Json::array({"asset:" + std::to_string(i), i, i * 0.5}));
  ok("save_canvas_positions", Json{{"libraryId", 3}, {"updates", updates}});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM canvas_state WHERE library_id = 3"), 20000);
  EXPECT_EQ(column("SELECT y FROM canvas_state WHERE node_key = 'asset:19999'"), (std::vector<Json>{9999.5}));
  EXPECT_EQ(log_payload_texts().back(), R"({"count":20000})");
}

TEST_F(OrganizeCanvas, UnreadableRowsAreLeftOut) {
  // The text 'left' cannot be read as a number, so that row is dropped without failing the reply.
  // In the good row a lone null coordinate is kept, and a collapsed value of 2 reads as true.
  exec("INSERT INTO canvas_state(library_id, node_key, x, y, collapsed, updated_at) VALUES"
       "(1, 'good', 1, NULL, 2, 1), (1, 'bad', 'left', 0, 0, 1)");
  EXPECT_EQ(ok("get_canvas_state", Json{{"libraryId", 1}}), R"([{"node_key":"good","x":1.0,"y":null,"collapsed":true}])");
}

// These strings are what the node_key column holds, so changing a builder would leave rows already
// saved under keys that no longer match.
TEST(OrganizeCanvasKeys, Builders) {
  EXPECT_STREQ(commands::kRootNodeKey, "root");
  EXPECT_EQ(commands::dir_node_key("a/b"), "dir:a/b");
  EXPECT_EQ(commands::group_node_key("a/b", "image"), "grp:a/b|image");
  EXPECT_EQ(commands::group_node_key("", "video"), "grp:|video");
  // The closing bar keeps the prefix to one directory: "grp:a|" matches "grp:a|image" but not
  // "grp:a/b|image".
  EXPECT_EQ(commands::group_node_key_prefix("a"), "grp:a|");
  EXPECT_EQ(commands::asset_node_key("0123abcd"), "asset:0123abcd");
}

}  // namespace
}  // namespace organize_test
