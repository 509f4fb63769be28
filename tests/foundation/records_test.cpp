/*
 * Checks the JSON text written for the model records, the reading of node position updates, and
 * the text and number helpers below them. Records are compared as whole strings, so the order of
 * members, null values and number formats are all fixed here. Two writers are involved:
 * to_json_text keeps the declared order, while util::Json sorts the names. Several tests use one
 * as a check on the other or parse the output back.
 */
#include <gtest/gtest.h>

#include "models/models.hpp"
#include "util/json.hpp"
#include "util/numbers.hpp"
#include "util/utf8.hpp"

namespace {

using models::Asset;

// Leaves the measurements, colours and tags unset; tests fill in only what they are about.
Asset bare_asset() {
  Asset a;
  a.id = "edef25541f6bdc5e1c128e81";
  a.library_id = 3;
  a.rel_path = "photos/cat.jpg";
  a.name = "cat.jpg";
  a.ext = "jpg";
  a.kind = "image";
  a.size = 10;
  a.mtime = 1;
  a.ctime = 2;
  a.created_at = 3;
  return a;
}

// Members without a value are written as null and never left out, and an empty tag list is [].
TEST(Records, AssetWithoutMeasurementsHasNullMembers) {
  EXPECT_EQ(models::to_json_text(bare_asset()),
            R"({"id":"edef25541f6bdc5e1c128e81","library_id":3,"rel_path":"photos/cat.jpg","name":"cat.jpg",)"
            R"("ext":"jpg","kind":"image","size":10,"mtime":1,"ctime":2,"width":null,"height":null,)"
            R"("duration_ms":null,"favorite":false,"missing":false,"created_at":3,"tags":[],"color":null,)"
            R"("color_family":null})");
}

TEST(Records, AssetWithTagsAndMeasurements) {
  Asset a = bare_asset();
  a.width = 640;
  a.height = 480;
  a.favorite = true;
  a.color = "#aabbcc";
  a.color_family = "blue";
  a.tags.push_back({"t1", "Blue", "#0000ff", 0});
  a.tags.push_back({"t2", "cat", std::nullopt, 0});
  EXPECT_EQ(models::to_json_text(a),
            R"({"id":"edef25541f6bdc5e1c128e81","library_id":3,"rel_path":"photos/cat.jpg","name":"cat.jpg",)"
            R"("ext":"jpg","kind":"image","size":10,"mtime":1,"ctime":2,"width":640,"height":480,)"
            R"("duration_ms":null,"favorite":true,"missing":false,"created_at":3,"tags":[)"
            R"({"id":"t1","name":"Blue","color":"#0000ff","count":0},{"id":"t2","name":"cat","color":null,"count":0}],)"
            R"("color":"#aabbcc","color_family":"blue"})");
}

TEST(Records, OtherRecordsInDeclaredOrder) {
  models::Library lib{7, "/lib", "lib", 5, std::nullopt, true, 2};
  EXPECT_EQ(models::to_json_text(lib),
            R"({"id":7,"path":"/lib","name":"lib","added_at":5,"last_scanned_at":null,"active":true,"asset_count":2})");

  models::SmartFolder sf{"sf_1", "Big", "🧠", R"({"rules":[]})", false, 1, 2};
  EXPECT_EQ(models::to_json_text(sf),
            R"({"id":"sf_1","name":"Big","icon":"🧠","rules_json":"{\"rules\":[]}","enabled":false,)"
            R"("created_at":1,"updated_at":2})");

  // The kinds are given as video, image and come out as image, video: they are ordered by name,
  // whatever the order of insertion.
  models::ScanResult scan{5, 1, 2, 2, 0, 1, {{"video", 1}, {"image", 4}}};
  EXPECT_EQ(models::to_json_text(scan),
            R"({"total":5,"added":1,"updated":2,"unchanged":2,"moved":0,"missing":1,"by_kind":{"image":4,"video":1}})");
  // The same record through util::Json has its members sorted by name, so "added" comes before
  // "total".
  EXPECT_EQ(util::dump_compact(util::Json(scan)),
            R"({"added":1,"by_kind":{"image":4,"video":1},"missing":1,"moved":0,"total":5,"unchanged":2,"updated":2})");
  EXPECT_EQ(util::dump_compact(util::Json(models::Tag{"t", "n", std::nullopt, 3})),
            R"({"color":null,"count":3,"id":"t","name":"n"})");

  models::SearchResult sr;
  sr.total = 0;
  sr.elapsed_ms = 1.23;
  sr.elapsed_us = 1230;
  sr.query = "cat";
  sr.kinds = {"image"};
  EXPECT_EQ(models::to_json_text(sr),
            R"({"assets":[],"total":0,"elapsed_ms":1.23,"elapsed_us":1230,"query":"cat","kinds":["image"],"tag_ids":[]})");

  models::DuplicatesReport rep;
  rep.library_id = 1;
  rep.elapsed_ms = 2.0;
  // Two files of 10 bytes with one to spare waste 10. The report's own totals stay 0 in the
  // expected text, because the writer prints the stored fields and derives nothing from the
  // groups.
  rep.groups.push_back({std::string(64, 'a'), 10, 2, 10, {}});
  EXPECT_EQ(models::to_json_text(rep),
            R"({"library_id":1,"candidate_files":0,"group_count":0,"duplicate_files":0,"total_wasted":0,)"
            R"("elapsed_ms":2.0,"groups":[{"hash":")" + std::string(64, 'a') +
                R"(","size":10,"count":2,"wasted":10,"items":[]}]})");

  EXPECT_EQ(models::to_json_text(models::FolderInfo{"a/b", "b", 2, false}),
            R"({"rel_path":"a/b","name":"b","depth":2,"has_children":false})");
  EXPECT_EQ(models::to_json_text(models::CanvasNodeState{"root", 1.5, std::nullopt, true}),
            R"({"node_key":"root","x":1.5,"y":null,"collapsed":true})");
}

TEST(Records, InvalidUtf8AndControlCharactersSerialise) {
  Asset a = bare_asset();
  // Mixes two bytes that are never valid in UTF-8 with a newline, quotes and a control character.
  // Each bad byte becomes its own U+FFFD and the rest is escaped, so the text still parses.
  a.name = "bad\xff\xfe name\n\"q\"\x01";
  std::string text = models::to_json_text(a);
  EXPECT_NE(text.find(R"("name":"bad�� name\n\"q\"\u0001")"), std::string::npos) << text;
  EXPECT_TRUE(util::parse_json(text).has_value());
  // A lead byte with nothing after it, at the very end of the text, is replaced as well.
  util::Json j = {{"k", std::string("x\xc3")}};
  EXPECT_EQ(util::dump_compact(j), "{\"k\":\"x\xEF\xBF\xBD\"}");
}

// Texts are checked eight bytes at a time where they are plain ASCII: a byte
// that needs escaping or checking is found at every place in such a run.
TEST(Records, EscapesAtEveryPlaceOfALongText) {
  for (const std::string odd : {"\"", "\\", "\x01", "\x1f", "\n", "\x7f", "\xc3\xa9", "\xe6\xb5\xb7", "\xff"}) {
    // Places 0 to 17 put the odd text at each position of two eight-byte blocks and just past
    // them, with plain letters still following it.
    for (std::size_t at = 0; at <= 17; ++at) {
      std::string text(20, 'a');
      text.insert(at, odd);
      std::string out;
      util::append_json_string(out, text);
      // dump() throws on invalid UTF-8 by default, so the expected text for "\xff" is put together
      // by hand; the other cases rely on the library's own escaping.
      const std::string expected = odd == "\xff" ? "\"" + text.substr(0, at) + "\xEF\xBF\xBD" + text.substr(at + 1) + "\""
                                                  : util::Json(text).dump();
      // The label is dumped with the replace handler for the same reason, and in ASCII only, so
      // control characters stay readable in the message.
      EXPECT_EQ(out, expected) << at << " " << util::Json(odd).dump(-1, ' ', true, util::Json::error_handler_t::replace);
    }
  }
}

TEST(Records, DoublesAndRounding) {
  std::string out;
  for (double d : {1.23, 2.0, 0.1, -3.5, 1e21}) {
    // The function appends, so the earlier number has to be cleared first.
    out.clear();
    util::append_json_double(out, d);
    // Compares the parsed value and not the text, so what counts is that no precision is lost on
    // the way.
    EXPECT_EQ(util::parse_json(out)->get<double>(), d) << out;
  }
  out.clear();
  util::append_json_double(out, 2.0);
  // A whole number keeps its ".0", which marks it as a double in the JSON.
  EXPECT_EQ(out, "2.0");
  out.clear();
  util::append_json_double(out, std::nan(""));
  // JSON has no way to write NaN, so null takes its place.
  EXPECT_EQ(out, "null");
  EXPECT_DOUBLE_EQ(util::round2(1.005 * 1000) / 1000, 1.005);
  // The nearest double to 2.675 lies slightly below it, yet the result must be 2.68 and not 2.67.
  EXPECT_DOUBLE_EQ(util::round2(2.675), 2.68);
  // -1.125 is exact in binary, so this is a true half: it goes away from zero, to -1.13.
  EXPECT_DOUBLE_EQ(util::round2(-1.125), -1.13);
}

TEST(Records, NodePosUpdateForms) {
  auto parse = [](const char* text) {
    // The parser has to mark repeated names, because a plain JSON object keeps one value for each
    // name and the second "x" below would vanish unnoticed.
    auto j = util::parse_json_marking_duplicates(text);
    EXPECT_TRUE(j) << text;
    return models::node_pos_update_from_json(*j);
  };
  // The array form goes by position: key, x, y. The object form takes its members in any order and
  // ignores unknown ones, and a whole number such as 10 is accepted as a double.
  auto arr = parse(R"(["dir:a", 10, 20.5])");
  auto obj = parse(R"({"x": 10, "y": 20.5, "node_key": "dir:a", "extra": true})");
  ASSERT_TRUE(arr && obj);
  EXPECT_EQ(arr->node_key, obj->node_key);
  EXPECT_EQ(arr->x, 10.0);
  EXPECT_EQ(obj->y, 20.5);

  struct Case {
    const char* text;
    const char* error;
  };
  // The messages are compared in full, so their wording is part of what callers can rely on. Wrong
  // lengths, missing or repeated fields and wrong types each have their own.
  const Case bad[] = {
      {R"(["k", 1])", "invalid length 2, expected struct NodePosUpdate with 3 elements"},
      {R"(["k", 1, 2, 3])", "invalid length 4, expected struct NodePosUpdate with 3 elements"},
      {R"({"node_key": "k", "x": 1})", "missing field `y`"},
      {R"({"node_key": "k", "x": 1, "x": 2, "y": 3})", "duplicate field `x`"},
      {R"("k")", "invalid type: string, expected struct NodePosUpdate"},
      {R"(null)", "invalid type: null, expected struct NodePosUpdate"},
      {R"({"node_key": 5, "x": 1, "y": 2})", "invalid type: integer, expected a string"},
      {R"(["k", "1", 2])", "invalid type: string, expected f64"},
  };
  for (const auto& c : bad) {
    auto r = parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(Text, Utf8HelpersTable) {
  EXPECT_TRUE(util::is_valid_utf8("héllo 文件"));
  EXPECT_FALSE(util::is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(util::is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(util::is_valid_utf8("\xe6\x96"));      // truncated
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape before it. The two bytes of the cut-off character give one U+FFFD together.
  EXPECT_EQ(util::lossy_utf8("a\xe6\x96" "b"), "a\xEF\xBF\xBD" "b");  // one maximal subpart
  // Neither byte can start a character, so each is replaced separately.
  EXPECT_EQ(util::lossy_utf8("\xff\xfe"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // Lower-casing looks at the position in the word: the first capital sigma becomes σ, the one at
  // the end ς.
  EXPECT_EQ(util::to_lower("ÄBC Straße ΣΑΣ"), "äbc straße σας");
  EXPECT_EQ(util::to_lower("ABC"), "abc");
  // U+3000, the ideographic space, counts as white space here, as does the no-break space U+00A0
  // in the blank check below.
  EXPECT_EQ(util::trim("\u3000 name\t\n"), "name");
  EXPECT_EQ(util::trim(" a b "), "a b");
  EXPECT_TRUE(util::is_blank(" \u00a0\u3000"));
  // Leading and trailing spaces produce no empty words.
  EXPECT_EQ(util::split_whitespace(" cat\u3000dog  "), (std::vector<std::string>{"cat", "dog"}));
  // Counts characters, not bytes: the two Chinese characters take three bytes each, so the text is
  // 8 bytes long.
  EXPECT_EQ(util::char_count("文件ab"), 4u);
}

}  // namespace
