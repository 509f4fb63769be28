// The read commands through the dispatcher: argument handling, reply shapes,
// the search's performance line, and failures that must not pass as results.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "commands/dispatch.hpp"
#include "commands/list_stream.hpp"
#include "index_fixture.hpp"
#include "util/texts.hpp"

namespace {

using util::Json;
using namespace query_test;

// Seeds a small library in SetUp, then runs commands on it through the dispatcher and checks their
// replies and the performance log. Tests write further rows or alter the schema first, because the
// first command moves the database connection into the application state, which keeps it for the
// rest of the test. Parsed replies come through call(); tests that compare exact text or streamed
// pieces go to the commands directly.
class ReadCommands : public IndexTest {
 protected:
  void SetUp() override {
    lib = add_library("lib");
    add_tag("tA", "Animals");
    // The modification times set the expected list order, newest first: cat.jpg (5000) before
    // a.pdf (4000).
    cat = add_asset(lib, {.rel_path = "photos/cat.jpg", .size = 10, .mtime = 5000});
    add_asset(lib, {.rel_path = "docs/a.pdf", .kind = "pdf", .size = 20, .mtime = 4000});
    // The newest row, but missing: it would head each list if missing assets were not left out. It
    // shares tag tA and size 10 with cat.jpg, so tag counts and duplicate candidates would show it
    // too.
    gone = add_asset(lib, {.rel_path = "gone.jpg", .size = 10, .mtime = 9000, .missing = true});
    link(cat, "tA");
    link(gone, "tA");
    testing_support::write_file(root("lib") / "photos/cat.jpg", std::string(10, 'c'));
    testing_support::write_file(root("lib") / "docs/a.pdf", std::string(20, 'p'));
  }

  // Hands the connection to the application state; rows are written before.
  commands::Env& env() {
    // Built on first use, not in SetUp, so that a test can still add rows through conn. After this
    // move conn must not be used for further setup.
    if (!state) {
      state = std::make_unique<state::AppState>(std::move(conn));
      environment = std::make_unique<commands::Env>(commands::Env{*state, sink, {"corvane"}});
    }
    return *environment;
  }

  // Keeps the command's error text unchanged for the tests to compare. Parsing drops the reply's
  // exact bytes, so the byte-exact tests call dispatch themselves.
  Result<Json> call(const std::string& name, const std::string& args) {
    auto r = commands::dispatch(env(), name, args);
    if (!r) return fail(r.error());
    return Json::parse(*r);
  }

  // Returns the whole log in written order, not just what is new since the last call. No file
  // means that nothing was logged, which is an empty result and not an error.
  std::vector<Json> perf_lines() const {
    std::vector<Json> out;
    const auto file = tmp_ / "data/diagnostics/perf.jsonl";
    if (!std::filesystem::exists(file)) return out;
    std::string text = testing_support::read_file(file);
    for (std::size_t pos = 0; pos < text.size();) {
      auto end = text.find('\n', pos);
      out.push_back(Json::parse(text.substr(pos, end - pos)));
      pos = end + 1;
    }
    return out;
  }

  int64_t lib = 0;
  std::string cat, gone;
  // The sink and the state are declared before the environment built from them, so members are
  // destroyed in the reverse order and the environment goes first.
  testing_support::RecordingSink sink;
  std::unique_ptr<state::AppState> state;
  std::unique_ptr<commands::Env> environment;
};

TEST_F(ReadCommands, QueryAssetsRepliesWithAssetRecords) {
  const std::string lib_arg = std::to_string(lib);
  auto all = call("query_assets", R"({"libraryId":)" + lib_arg + R"(,"rules":null})");
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 2u);
  const Json& first = (*all)[0];
  EXPECT_EQ(first["rel_path"], "photos/cat.jpg");
  // Inside an asset record a tag's count is 0 even though tA is in use; list_tags is the command
  // that gives the real number.
  EXPECT_EQ(first["tags"], Json::parse(R"([{"id":"tA","name":"Animals","color":null,"count":0}])"));
  // Pins the number of members, so a field added to or dropped from the record fails here.
  EXPECT_EQ(first.size(), 18u);

  auto pdfs = call("query_assets", R"({"libraryId":)" + lib_arg +
                                       R"(,"rules":{"rules":[{"field":"kind","op":"in","value":["pdf"]}]}})");
  ASSERT_TRUE(pdfs);
  ASSERT_EQ(pdfs->size(), 1u);
  EXPECT_EQ((*pdfs)[0]["kind"], "pdf");

  // A number in quotes is not converted. The error has to name the argument that was wrong.
  auto bad = call("query_assets", R"({"libraryId":"1"})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("libraryId"), std::string::npos) << bad.error();
}

TEST_F(ReadCommands, SearchWritesOneLinePerSuccess) {
  // The reply echoes the cleaned-up arguments: " cat " comes back trimmed and "IMAGE" in lower
  // case, and the search matches with them.
  auto r = call("search_assets", R"({"libraryId":)" + std::to_string(lib) +
                                     R"(,"query":" cat ","kinds":["IMAGE"],"tagIds":["tA"],"sort":{"field":"size","dir":"asc"}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["total"], 1);
  EXPECT_EQ((*r)["query"], "cat");
  EXPECT_EQ((*r)["kinds"], Json::parse(R"(["image"])"));
  EXPECT_EQ((*r)["tag_ids"], Json::parse(R"(["tA"])"));
  EXPECT_TRUE((*r)["elapsed_ms"].is_number_float());
  EXPECT_TRUE((*r)["elapsed_us"].is_number_integer());

  ASSERT_TRUE(call("search_assets", R"({"libraryId":31337})"));  // no such library: still a search
  auto lines = perf_lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : l.items()) keys.push_back(k);
    // The key list is exact, so a log line carries the counts and times but not the query text,
    // kinds or tags.
    EXPECT_EQ(keys, (std::vector<std::string>{"elapsed_ms", "kind", "library_id", "total", "ts"}));
    EXPECT_EQ(l["kind"], "search");
    EXPECT_TRUE(l["elapsed_ms"].is_number());
  }
  EXPECT_EQ(lines[0]["library_id"], lib);
  EXPECT_EQ(lines[0]["total"], 1);
  EXPECT_EQ(lines[1]["library_id"], 31337);
  EXPECT_EQ(lines[1]["total"], 0);

  // Wrong argument types fail before the database is touched; no line.
  for (const char* args : {R"({"libraryId":1,"kinds":"image"})", R"({"libraryId":1,"query":5})",
                           R"({"libraryId":1,"tagIds":[1]})", R"({"query":"x"})"})
    EXPECT_FALSE(call("search_assets", args)) << args;
  // Still the two lines from before: none of the four refused calls added one.
  EXPECT_EQ(perf_lines().size(), 2u);
}

TEST_F(ReadCommands, FailedSearchWritesNoLine) {
  // The search has no tag filter, yet it needs this table, so dropping it makes a well-formed
  // search fail inside the database. The error expected below is the database's own text, without
  // a prefix.
  exec("DROP TABLE asset_tag");
  auto r = call("search_assets", R"({"libraryId":)" + std::to_string(lib) + R"(,"query":"cat"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no such table: asset_tag");
  EXPECT_TRUE(perf_lines().empty());
}

// The reply texts themselves, byte for byte: member order, nulls, escapes,
// replaced invalid UTF-8 and the name order of each asset's tags.
TEST_F(ReadCommands, ListRepliesAreByteExact) {
  add_tag("tb", "b", "#ff0000");
  add_tag("tc", "c");
  add_tag("tA2", "A");
  // Linked in an order other than the name order, so the sorted tags in the reply cannot come from
  // the order of linking.
  for (const char* t : {"tc", "tb", "tA2"}) link(cat, t);
  // Modification time 4500 places this row between cat.jpg (5000) and a.pdf (4000) in the expected
  // list.
  const std::string odd = add_asset(lib, {.rel_path = "odd/x.png", .size = 7, .mtime = 4500, .width = 640,
                                          .height = 480, .favorite = true, .color_family = "red"});
  // Casting a blob to text stores the bytes as they are, including FF, which cannot occur in valid
  // UTF-8. Only the name is changed; the path stays ordinary.
  exec("UPDATE asset SET name = CAST(X'71223C5C09015CC3A9FF2E706E67' AS TEXT), duration_ms = 1500, "
       "color = '#a1b2c3' WHERE id = '" + odd + "'");
  auto text = [&](const std::string& name, const std::string& args) {
    auto r = commands::dispatch(env(), name, args);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::string();
  };
  const std::string l = std::to_string(lib);
  const std::string all = text("query_assets", R"({"libraryId":)" + l + "}");
  // The ids can be written out because an asset's id is derived from its library and relative
  // path, so it is the same on every run.
  const std::string cat_json =
      R"({"id":"17ba1c1c808a2e5d4beb4f3e","library_id":1,"rel_path":"photos/cat.jpg","name":"cat.jpg","ext":"jpg","kind":"image","size":10)"
      R"(,"mtime":5000,"ctime":5000,"width":null,"height":null,"duration_ms":null,"favorite":false,"missing":false,"created_at":1000)"
      R"(,"tags":[{"id":"tA2","name":"A","color":null,"count":0},{"id":"tA","name":"Animals","color":null,"count":0},{"id":"tb","name":"b","color":"#ff0000","count":0},{"id":"tc","name":"c","color":null,"count":0}])"
      R"(,"color":null,"color_family":null})";
  // The control characters are escaped, the valid two-byte character stays as it is, and the
  // invalid byte turns into the replacement character EF BF BD. Those bytes sit in an ordinary
  // literal because a raw string does not interpret \x escapes.
  const std::string odd_json =
      R"({"id":"fa339f3adb1ef1db7205728d","library_id":1,"rel_path":"odd/x.png","name":"q\"<\\\t\u0001\\)" "\xC3\xA9\xEF\xBF\xBD" R"(.png","ext":"png","kind":"image","size":7)"
      R"(,"mtime":4500,"ctime":4500,"width":640,"height":480,"duration_ms":1500,"favorite":true,"missing":false,"created_at":1000)"
      R"(,"tags":[])"
      R"(,"color":"#a1b2c3","color_family":"red"})";
  const std::string pdf_json =
      R"({"id":"6f1ed1755721bc2bb3900f66","library_id":1,"rel_path":"docs/a.pdf","name":"a.pdf","ext":"pdf","kind":"pdf","size":20)"
      R"(,"mtime":4000,"ctime":4000,"width":null,"height":null,"duration_ms":null,"favorite":false,"missing":false,"created_at":1000)"
      R"(,"tags":[])"
      R"(,"color":null,"color_family":null})";
  EXPECT_EQ(all, "[" + cat_json + "," + odd_json + "," + pdf_json + "]");
  // Only odd/x.png has an "x" in its path. The kind " Image" must be trimmed and lowered before it
  // matches.
  std::string found = text("search_assets", R"({"libraryId":)" + l + R"(,"query":"x","kinds":[" Image"]})");
  // The two times differ on every run, so they are set to zero before the texts are compared; all
  // other bytes must match.
  found = std::regex_replace(found, std::regex(R"("elapsed_ms":[0-9.e+-]+,"elapsed_us":[0-9]+)"),
                             R"("elapsed_ms":0.0,"elapsed_us":0)");
  EXPECT_EQ(found, R"({"assets":[)" + odd_json +
                       R"(],"total":1,"elapsed_ms":0.0,"elapsed_us":0,"query":"x","kinds":["image"],"tag_ids":[]})");
}

TEST_F(ReadCommands, GetAssetListTagsAndDuplicates) {
  // A missing asset is left out of the lists but can still be fetched by its id, with its tags.
  auto a = call("get_asset", R"({"assetId":")" + gone + R"("})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ((*a)["missing"], true);
  EXPECT_EQ((*a)["tags"].size(), 1u);
  auto unknown = call("get_asset", R"({"assetId":"nope"})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), texts::kNoRows);
  EXPECT_FALSE(call("get_asset", R"({"assetId":7})"));

  auto tags = call("list_tags", R"({"libraryId":)" + std::to_string(lib) + "}");
  ASSERT_TRUE(tags) << tags.error();
  // Both cat.jpg and gone.jpg carry tA, but the count is 1 because the missing one is not counted.
  EXPECT_EQ(*tags, Json::parse(R"([{"id":"tA","name":"Animals","color":null,"count":1}])"));

  auto dups = call("find_duplicates", R"({"libraryId":)" + std::to_string(lib) + "}");
  ASSERT_TRUE(dups) << dups.error();
  std::vector<std::string> keys;
  for (const auto& [k, v] : dups->items()) keys.push_back(k);
  // cat.jpg and gone.jpg have the same size, 10, but one is missing; a.pdf has 20. So no two
  // present files could be equal.
  EXPECT_EQ((*dups)["candidate_files"], 0);
  EXPECT_EQ((*dups)["groups"], Json::array());
  // An unknown library is an error here, whereas search_assets answers it with a total of 0.
  auto none = call("find_duplicates", R"({"libraryId":999})");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), texts::kNoRows);
}

// A database that fails while rows are read: the asset table becomes a view
// whose library_id cannot be computed for one row.
TEST_F(ReadCommands, AnErrorWhileReadingRowsFailsInsteadOfCuttingTheListShort) {
  // Gives the failing row a tag, so that list_tags has to read it as well.
  link(models::asset_id(lib, "docs/a.pdf"), "tA");
  exec("ALTER TABLE asset RENAME TO asset_rows");
  // The smallest 64-bit integer has no positive counterpart, so SQLite's abs() raises "integer
  // overflow" when it is evaluated. The CASE limits this to the a.pdf row: the statement prepares
  // normally and fails only while it is being stepped.
  exec("CREATE VIEW asset AS SELECT id, CASE WHEN rel_path = 'docs/a.pdf' THEN abs(-9223372036854775807 - 1) "
       "ELSE library_id END AS library_id, rel_path, name, ext, kind, size, mtime, ctime, width, height, favorite, "
       "missing, created_at, duration_ms, color, color_family FROM asset_rows");
  const std::string l = std::to_string(lib);
  const std::pair<const char*, std::string> cases[] = {
      {"query_assets", R"({"libraryId":)" + l + "}"},
      {"search_assets", R"({"libraryId":)" + l + "}"},
      {"list_tags", R"({"libraryId":)" + l + "}"},
      {"find_duplicates", R"({"libraryId":)" + l + "}"},
  };
  for (const auto& [name, args] : cases) {
    auto r = call(name, args);
    ASSERT_FALSE(r) << name << " returned " << r->dump().substr(0, 200);
    EXPECT_EQ(r.error(), "integer overflow") << name;
  }
  EXPECT_TRUE(perf_lines().empty());
}

// The streamed list, joined, is the query_assets reply byte for byte, across
// its pieces; a failure mid-way ends it with the error the command answers.
TEST_F(ReadCommands, StreamedListJoinsToTheQueryReply) {
  add_tag("tb", "b", "#ff0000");
  link(cat, "tb");
  // Only seven different modification times for 250 rows, so the stream and the query must also
  // agree on the order of ties.
  for (int i = 0; i < 250; ++i)
    add_asset(lib, {.rel_path = "many/f" + std::to_string(i) + ".png", .mtime = 100 + i % 7, .favorite = i % 3 == 0});
  exec("UPDATE asset SET name = CAST(X'71223C5C0901FF2E706E67' AS TEXT) WHERE rel_path = 'many/f7.png'");
  auto stream = [&](const Json& args) {
    std::vector<std::string> pieces;
    commands::stream_asset_list(env(), args, [&](std::string&& p) {
      pieces.push_back(std::move(p));
      return true;
    });
    return pieces;
  };
  const std::string whole = *commands::dispatch(env(), "query_assets", R"({"libraryId":)" + std::to_string(lib) + "}");
  const auto pieces = stream(Json{{"libraryId", lib}});
  ASSERT_GT(pieces.size(), 2u);  // the first screenful goes out on its own
  std::string text;
  // Each piece ends at a line end, so a record is never split between two pieces.
  for (const auto& p : pieces) {
    ASSERT_TRUE(p.ends_with("\n"));
    text += p;
  }
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  // 252 is the 250 new rows plus cat.jpg and a.pdf; the missing file is not in the total.
  ASSERT_EQ(lines.back(), R"({"end":true,"total":252})");
  lines.pop_back();
  std::string joined = "[";
  // The streamed lines hold the records without separators, so adding the commas and brackets must
  // rebuild the reply exactly.
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "," : "") + lines[i];
  EXPECT_EQ(joined + "]", whole);

  // Arguments refused as query_assets refuses them, and a library without rows.
  for (const Json& args : {Json::object(), Json{{"libraryId", "1"}}, Json{{"libraryId", 1.5}}}) {
    auto refused = commands::dispatch(env(), "query_assets", args.dump());
    ASSERT_FALSE(refused);
    // A refused stream is one error line and no end line, with the same text that query_assets
    // gives.
    const std::vector<std::string> expected{Json{{"error", refused.error()}}.dump() + "\n"};
    EXPECT_EQ(stream(args), expected) << args;
  }
  const std::vector<std::string> empty{"{\"end\":true,\"total\":0}\n"};
  EXPECT_EQ(stream(Json{{"libraryId", 999}}), empty);

  // A receiver that goes away ends the reading; nothing more is sent.
  int sent = 0;
  // The receiver returns false on its first call, since 1 < 1 does not hold. A second call would
  // raise sent to 2.
  commands::stream_asset_list(env(), Json{{"libraryId", lib}}, [&](std::string&&) { return ++sent < 1; });
  EXPECT_EQ(sent, 1);
}

// The first rows are the whole list's first records, byte for byte, with
// many equal modification times around every cut.
TEST_F(ReadCommands, FirstAssetsAreThePrefixOfTheWholeList) {
  add_tag("tb", "b", "#ff0000");
  for (int i = 0; i < 250; ++i) {
    // 37 and 250 have no common factor, so each name from f0 to f249 occurs once, in scrambled
    // order: i = 1 gives f37, i = 7 gives f9. The order of ties therefore cannot pass by following
    // the order of insertion.
    auto id = add_asset(lib, {.rel_path = "many/f" + std::to_string((i * 37) % 250) + ".png", .mtime = 100 + i % 3});
    if (i % 4 == 0) link(id, "tb");
  }
  const auto records = [](const std::string& array) {
    std::vector<std::string> out;
    auto parsed = Json::parse(array);
    for (const auto& r : parsed) out.push_back(r.dump());
    return out;
  };
  const std::string l = std::to_string(lib);
  const auto whole = records(*commands::dispatch(env(), "query_assets", R"({"libraryId":)" + l + "}"));
  ASSERT_EQ(whole.size(), 252u);
  // The cuts cover nothing, one row, the two newest rows, a run of ties, one short of the end, the
  // exact end and beyond it. After cat.jpg and a.pdf come 83 rows with time 102, so 90 cuts five
  // rows into those with time 101.
  for (std::size_t count : {0, 1, 2, 90, 251, 252, 400}) {
    auto first = commands::dispatch(env(), "get_first_assets",
                                    R"({"libraryId":)" + l + R"(,"count":)" + std::to_string(count) + "}");
    ASSERT_TRUE(first) << first.error();
    const std::vector<std::string> expected(whole.begin(), whole.begin() + std::min(count, whole.size()));
    EXPECT_EQ(records(*first), expected) << count;
  }
  // An unknown library gives an empty list, not an error, while a missing or negative count is
  // refused.
  EXPECT_EQ(*commands::dispatch(env(), "get_first_assets", R"({"libraryId":999,"count":5})"), "[]");
  for (const char* args : {R"({"count":5})", R"({"libraryId":1})", R"({"libraryId":1,"count":-1})"})
    EXPECT_FALSE(commands::dispatch(env(), "get_first_assets", args)) << args;
}

TEST_F(ReadCommands, StreamEndsWithTheErrorOfAFailingRead) {
  // Times falling from 10000 make f0 to f149 the newest rows in that order, so the failing f120 is
  // the 121st record of the list, well past its start.
  for (int i = 0; i < 150; ++i) add_asset(lib, {.rel_path = "f" + std::to_string(i) + ".png", .mtime = 10000 - i});
  exec("ALTER TABLE asset RENAME TO asset_rows");
  exec("CREATE VIEW asset AS SELECT id, CASE WHEN rel_path = 'f120.png' THEN abs(-9223372036854775807 - 1) "
       "ELSE library_id END AS library_id, rel_path, name, ext, kind, size, mtime, ctime, width, height, favorite, "
       "missing, created_at, duration_ms, color, color_family FROM asset_rows");
  std::string text;
  commands::stream_asset_list(env(), Json{{"libraryId", lib}}, [&](std::string&& p) {
    text += p;
    return true;
  });
  ASSERT_TRUE(text.ends_with("{\"error\":\"integer overflow\"}\n")) << text.substr(0, 300);
  // Whatever came before it are whole records.
  text.resize(text.rfind("{\"error\""));
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    EXPECT_TRUE(Json::parse(text.substr(at, nl - at)).contains("id"));
}

// The search's elapsed time is the statement's, not the writing of its
// records: names that take far longer to write (every byte escaped) than to
// read must not show in it.
TEST_F(ReadCommands, SearchTimeLeavesOutWritingTheRecords) {
  const std::string heavy(std::size_t(1) << 20, '\x01');
  for (int i = 0; i < 12; ++i) {
    const auto id = add_asset(lib, {.rel_path = "h" + std::to_string(i) + ".png"});
    auto st = conn.prepare("UPDATE asset SET name = ?1 WHERE id = ?2");
    st->bind(1, heavy).bind(2, id);
    ASSERT_TRUE(st->run());
  }
  // Writing always takes most of the wall time when it is counted, so one
  // run of a few under the bound proves it is not; several runs keep a
  // busy machine's pauses inside the statement from failing the test.
  std::int64_t elapsed_us = 0, last_wall_us = 0;
  Json tail;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = commands::dispatch(env(), "search_assets", R"({"libraryId":)" + std::to_string(lib) + "}");
    const auto wall_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(r) << r.error();
    // The shift applies to the product: 12 names of 6 MiB each are 72 MiB. A smaller reply would
    // mean the names were not written in full and the timing proved nothing.
    ASSERT_GT(r->size(), std::size_t(12) * 6 << 20);
    // Parses only the end of the huge reply. The offset skips "]," and the added brace turns the
    // rest into an object that starts with "total".
    tail = Json::parse(r->substr(r->rfind("],\"total\"") + 2).insert(0, "{"));
    EXPECT_EQ(tail["total"], 14);
    elapsed_us = tail["elapsed_us"].get<int64_t>();
    last_wall_us = wall_us;
    // Stops at the first run whose reported time is under a third of the wall time; otherwise the
    // fifth run's values are the ones judged.
    if (elapsed_us < wall_us / 3) break;
  }
  EXPECT_LT(elapsed_us, last_wall_us / 3) << "wall " << last_wall_us << " us";
  // The log's last line belongs to the last run, as tail does, so the logged time must equal the
  // one in the reply.
  EXPECT_EQ(perf_lines().back()["elapsed_ms"], tail["elapsed_ms"]);
}

}  // namespace
