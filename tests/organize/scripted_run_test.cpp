// One session as the page drives it through the dispatcher: tags, tagging, a
// favourite, a smart folder and canvas positions, each reply compared with
// its expected JSON text (member order included).
#include "fixture.hpp"

namespace organize_test {
namespace {

using util::Json;

// Sends a sequence of commands through the dispatcher against one library with two assets, which
// SetUp writes directly as rows, so no files are needed on disk. The first test checks each reply
// as it goes and ends by comparing the whole operation log. Adding, dropping or moving a logged
// call there therefore changes the expected list at its end. The second test tags one image
// through tag_the_image() and checks what the read commands report about it.
class OrganizeScript : public Organize {
 protected:
  void SetUp() override {
    // The base must run first: it opens the state that add_library and add_asset write through.
    Organize::SetUp();
    lib_ = add_library("/srv/素材");
    img_ = add_asset(lib_, "photos/a.jpg");
    other_ = add_asset(lib_, "b.jpg");
  }
  // Tags "b", "A", "c" on the image, then a favourite; returns the tag ids.
  std::vector<std::string> tag_the_image() {
    // The ids are kept in creation order, b, A, c, which differs from the name order that the
    // listing uses.
    std::vector<std::string> ids;
    for (const char* name : {"b", "A", "c"}) ids.push_back(ok_json("create_tag", Json{{"name", name}})["id"]);
    // Tags the first asset and leaves other_ alone, so each tag's count is 1.
    for (const auto& id : ids) ok("set_asset_tags", Json{{"assetIds", Json::array({img_})}, {"tagId", id}, {"add", true}});
    ok("set_favorite", Json{{"assetIds", Json::array({img_})}, {"favorite", true}});
    return ids;
  }
  int64_t lib_ = 0;
  std::string img_, other_;
};

TEST_F(OrganizeScript, OrganizeALibraryAndReadItBack) {
  EXPECT_REPLY(ok_raw("create_tag", R"({"name":" 风景 "})"), R"({"id":"<id>","name":"风景","color":"#4f6ef7","count":0})");
  EXPECT_REPLY(ok_raw("create_tag", R"({"name":"人物","color":"#112233"})"),
               R"({"id":"<id>","name":"人物","color":"#112233","count":0})");
  // The reply was matched against a pattern for its id, so the actual value is fetched from the
  // table for the calls that follow.
  const std::string scenery = column("SELECT id FROM tag WHERE name = '风景'")[0];
  EXPECT_EQ(ok("set_asset_tags", Json{{"assetIds", Json::array({img_, other_})}, {"tagId", scenery}, {"add", true}}),
            "null");
  EXPECT_EQ(ok("set_favorite", Json{{"assetIds", Json::array({img_})}, {"favorite", true}}), "null");
  // A rename keeps the id and the colour. The count is 2 because both assets carry the tag.
  EXPECT_REPLY(ok("rename_tag", Json{{"tagId", scenery}, {"name", "山水"}}),
               R"({"id":")" + scenery + R"(","name":"山水","color":"#4f6ef7","count":2})");

  const char* rules = R"({"rules":[{"field":"tag","op":"has_any","value":["山水"]}],"match":"all"})";
  // An id given by the caller is used as it is. The save below passes none and gets a generated
  // one.
  EXPECT_REPLY(ok("save_smart_folder", Json{{"id", "sf_script"}, {"name", "山水图"}, {"rulesJson", rules}}),
               R"({"id":"sf_script","name":"山水图","icon":"🧠","rules_json":)" + util::dump_compact(Json(rules)) +
                   R"(,"enabled":true,"created_at":<ts>,"updated_at":<ts>})");
  // An empty object is accepted as rules, and enabled can be set to false in the same call that
  // creates the folder.
  EXPECT_REPLY(ok_raw("save_smart_folder", R"({"name":"全部","rulesJson":"{}","enabled":false})"),
               R"({"id":"sf_<id>","name":"全部","icon":"🧠","rules_json":"{}","enabled":false,"created_at":<ts>,"updated_at":<ts>})");
  EXPECT_REPLY(ok_raw("set_smart_folder_enabled", R"({"id":"sf_script","enabled":false})"),
               R"({"id":"sf_script","name":"山水图","icon":"🧠","rules_json":)" + util::dump_compact(Json(rules)) +
                   R"(,"enabled":false,"created_at":<ts>,"updated_at":<ts>})");
  // Fixed times, and a fixed id for the second folder, allow an exact comparison of the list. The
  // order follows created_at, 100 before 300, whereas sorting by id would put sf_all first. The
  // new id also serves the delete further down.
  exec("UPDATE smart_folder SET created_at = 100, updated_at = 200 WHERE id = 'sf_script'");
  exec("UPDATE smart_folder SET created_at = 300, updated_at = 300, id = 'sf_all' WHERE name = '全部'");
  EXPECT_EQ(ok_raw("list_smart_folders", "{}"),
            R"([{"id":"sf_script","name":"山水图","icon":"🧠","rules_json":)" + util::dump_compact(Json(rules)) +
                R"(,"enabled":false,"created_at":100,"updated_at":200},)"
                R"({"id":"sf_all","name":"全部","icon":"🧠","rules_json":"{}","enabled":false,"created_at":300,"updated_at":300}])");

  const std::string lib = std::to_string(lib_);
  // One list mixes both accepted forms of an update, the array for root and the object for the
  // image.
  EXPECT_EQ(ok_raw("save_canvas_positions", R"({"libraryId":)" + lib +
                                            R"(,"updates":[["root",123.5,45.25],{"node_key":"asset:)" + img_ +
                                            R"(","x":-10,"y":0.125}]})"),
            "null");
  EXPECT_EQ(ok_raw("set_canvas_collapsed", R"({"libraryId":)" + lib + R"(,"nodeKey":"dir:photos","collapsed":true})"), "null");
  // Two saved positions and one collapsed directory without a position make three rows.
  EXPECT_EQ(ok_json("get_canvas_state", Json{{"libraryId", lib_}}).size(), 3u);
  // The reply keeps record order within each row.
  const std::string raw = ok("get_canvas_state", Json{{"libraryId", lib_}});
  // The rows come in no fixed order, so each is looked for on its own, while its text still fixes
  // the member order. The whole number -10 sent for the image comes back as -10.0.
  EXPECT_NE(raw.find(R"({"node_key":"root","x":123.5,"y":45.25,"collapsed":false})"), std::string::npos) << raw;
  EXPECT_NE(raw.find(R"({"node_key":"asset:)" + img_ + R"(","x":-10.0,"y":0.125,"collapsed":false})"), std::string::npos)
      << raw;
  EXPECT_NE(raw.find(R"({"node_key":"dir:photos","x":null,"y":null,"collapsed":true})"), std::string::npos) << raw;

  EXPECT_EQ(ok_raw("delete_smart_folder", R"({"id":"sf_all"})"), "null");
  // The tag is still attached to both assets when it is deleted, which is where "affected":2 in
  // the log comes from.
  EXPECT_EQ(ok("delete_tag", Json{{"tagId", scenery}}), "null");

  // The operation log tells the same story, payloads with keys ascending.
  std::vector<std::string> trail;
  for (const auto& row : log_rows()) trail.push_back(row.entity + " " + row.op + " " + util::dump_compact(row.payload));
  // set_canvas_collapsed and the direct SQL edits leave no entry. The first folder save did not
  // mention enabled, so null is logged although the folder was created enabled. The tag's removal
  // is logged under its new name.
  EXPECT_EQ(trail, (std::vector<std::string>{
                       R"(tag add {"name":"风景"})",
                       R"(tag add {"name":"人物"})",
                       R"(asset_tag add {"asset_ids":[")" + img_ + R"(",")" + other_ + R"("]})",
                       R"(asset favorite {"asset_ids":[")" + img_ + R"("],"favorite":true})",
                       R"(tag rename {"from":"风景","to":"山水"})",
                       R"(smart_folder set {"enabled":null,"name":"山水图"})",
                       R"(smart_folder set {"enabled":false,"name":"全部"})",
                       R"(smart_folder disable {})",
                       R"(canvas move {"count":2})",
                       R"(smart_folder remove {"name":"全部"})",
                       R"(tag remove {"affected":2,"name":"山水"})",
                   }));
}

// The read side shows what was written: tags in name order without regard to
// case, the per-library counts and the favourite mark.
TEST_F(OrganizeScript, ReadCommandsShowTagsAndFavourite) {
  const auto ids = tag_the_image();
  auto probe = call("list_tags", Json{{"libraryId", lib_}});
  // A dispatcher that reports list_tags as not available skips this test, while any other error
  // goes on to fail the comparison below.
  if (!probe && probe.error().find("not available") != std::string::npos) GTEST_SKIP() << probe.error();
  // By name the order is A, b, c, which is ids[1], ids[0], ids[2]. The tags were created without a
  // colour, and each got a different default.
  EXPECT_EQ(ok("list_tags", Json{{"libraryId", lib_}}),
            R"([{"id":")" + ids[1] + R"(","name":"A","color":"#f59e0b","count":1},)"
            R"({"id":")" + ids[0] + R"(","name":"b","color":"#4f6ef7","count":1},)"
            R"({"id":")" + ids[2] + R"(","name":"c","color":"#10b981","count":1}])");
  const std::string asset = ok("get_asset", Json{{"assetId", img_}});
  EXPECT_NE(asset.find(R"("favorite":true)"), std::string::npos) << asset;
  // The same tags in the same order, but inside an asset their count is given as 0, not the 1 that
  // list_tags reports.
  EXPECT_NE(asset.find(R"("tags":[{"id":")" + ids[1] + R"(","name":"A","color":"#f59e0b","count":0},)"
                       R"({"id":")" + ids[0] + R"(","name":"b","color":"#4f6ef7","count":0},)"
                       R"({"id":")" + ids[2] + R"(","name":"c","color":"#10b981","count":0}])"),
            std::string::npos)
      << asset;
}

}  // namespace
}  // namespace organize_test
