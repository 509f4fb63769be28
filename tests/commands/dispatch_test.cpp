// The dispatcher's protocol: exact name matching, typed arguments with their
// error texts, and the poisoned lock after an abrupt failure. Handlers here
// are stand-ins registered in a local table, so the protocol is tested apart
// from what each command does.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "support/support.hpp"
#include "util/texts.hpp"

namespace {

using commands::Args;
using commands::Env;
using commands::Registry;

// Members are built from top to bottom and destroyed in reverse: data needs tmp's path, and env is
// built from state and sink, so those stay above it. Each test gets a new fixture, hence an empty
// reg, a lock count of zero and a lock that no earlier test has poisoned.
struct Dispatch : ::testing::Test {
  testing_support::TempDir tmp;
  testing_support::ScopedEnv data{"CORVANE_DATA_DIR", tmp.path().string()};
  // A default-built connection with no database opened is enough here, because the handlers put in
  // reg ignore the db::Conn they are given.
  state::AppState state{db::Conn{}};
  state::NullEventSink sink;
  Env env{state, sink, {"corvane"}};
  Registry reg;
  int locks = 0;  // how often a handler got the database

  // Passes the fixture's own table, so a name is answered by what the test registered in reg and
  // not by the program's handlers.
  Result<std::string> call(std::string_view name, std::string_view args) {
    return commands::dispatch(reg, env, name, args);
  }
  // A handler that reads its arguments and then takes the database.
  template <class Read>
  void add(std::string_view name, Read read) {
    // The order inside the handler is what the tests lean on: read runs first and its error
    // returns before with_db is reached, so bad arguments leave locks unchanged. The lambda keeps
    // its own copy of read but points back to the fixture through this.
    reg.add(name, [this, read](Env& e, const Args& a) -> Result<std::string> {
      auto v = read(a);
      if (!v) return fail(v.error());
      return commands::with_db(e, [&](db::Conn&) -> Result<std::string> {
        // Counted inside the callback, so a call that with_db turns away, as on a poisoned lock,
        // does not add to it.
        ++locks;
        return commands::json_reply(*v);
      });
    });
  }
};

TEST(CommandTable, HoldsTheSixtyTwoNamesOnce) {
  auto names = commands::all_command_names();
  // The set folds equal names together, so 62 in both the list and the set means that no name is
  // listed twice.
  std::set<std::string_view> unique(names.begin(), names.end());
  EXPECT_EQ(names.size(), 62u);
  EXPECT_EQ(unique.size(), 62u);
  for (const char* n : {"app_info", "scan_library", "save_canvas_positions", "update_install", "create_file",
                        "ensure_cover", "import_paths", "portable_info", "ui_trace", "log_client_error"})
    EXPECT_TRUE(unique.count(n)) << n;
}

// reg stays empty in this test, so the names come from the command table alone. A listed name
// without a handler gets "is not available in this build", while a name outside the table gets
// "not found", as the next test shows.
TEST_F(Dispatch, EveryTableNameIsKnownAndUnbuiltOnesSayNotAvailable) {
  for (auto name : commands::all_command_names()) {
    auto r = call(name, "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "command " + std::string(name) + " is not available in this build");
  }
}

TEST_F(Dispatch, NamesMatchExactly) {
  reg.add("list_tags", [](Env&, const Args&) -> Result<std::string> { return "[]"; });
  EXPECT_EQ(call("list_tags", "{}").value(), "[]");
  // The variants differ from list_tags by case, an outer space or one letter, and the last is
  // empty. The error quotes the name untrimmed, so the empty one gives "command  not found" with
  // two spaces.
  for (const char* name : {"List_tags", "LIST_TAGS", "list_tags ", " list_tags", "list_tag", "list_tagss", ""}) {
    auto r = call(name, "{}");
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "command " + std::string(name) + " not found");
  }
}

TEST_F(Dispatch, ArgumentObjectForms) {
  // Echoes the parsed argument object, which makes visible what the dispatcher hands to a handler.
  reg.add("app_info", [](Env&, const Args& a) -> Result<std::string> { return commands::json_reply(a.object()); });
  // Empty text and a JSON null both count as an empty object. An array or a cut-off object is an
  // error instead of a reply.
  EXPECT_EQ(call("app_info", "").value(), "{}");
  EXPECT_EQ(call("app_info", "null").value(), "{}");
  EXPECT_EQ(call("app_info", R"({"unused": [1, 2]})").value(), R"({"unused":[1,2]})");
  EXPECT_FALSE(call("app_info", "[1]"));
  EXPECT_FALSE(call("app_info", "{"));
}

TEST_F(Dispatch, ArgumentErrorsNameKeyAndCommandAndRunNothing) {
  add("get_asset", [](const Args& a) { return a.str("assetId"); });
  add("set_active_library", [](const Args& a) { return a.i64("libraryId"); });
  // Reads assetId before maxChars and returns at the first error, so the order of the reads
  // decides which key is reported, not the order of keys in the request.
  add("get_doc_text", [](const Args& a) -> Result<util::Json> {
    auto id = a.str("assetId");
    if (!id) return fail(id.error());
    auto max = a.opt_count("maxChars");
    if (!max) return fail(max.error());
    // max holds two layers: the Result was checked above, and the optional inside is empty for an
    // absent or null maxChars, which then becomes 8000.
    return util::Json{{"id", *id}, {"max", max->value_or(8000)}};
  });
  add("set_favorite", [](const Args& a) -> Result<util::Json> {
    auto ids = a.str_list("assetIds");
    if (!ids) return fail(ids.error());
    auto fav = a.boolean("favorite");
    if (!fav) return fail(fav.error());
    return util::Json{{"ids", *ids}, {"favorite", *fav}};
  });

  struct Case {
    const char* cmd;
    const char* args;
    const char* error;  // nullptr: a reply is expected
  };
  // A wrong JSON kind reads "invalid type" and a number of the right kind but out of range reads
  // "invalid value". So 3.0 is refused as a floating point although it is whole,
  // 9223372036854775808 is one above the largest i64, and -9223372036854775808 is the smallest and
  // passes.
  const Case cases[] = {
      {"get_asset", R"({})",
       "invalid args `assetId` for command `get_asset`: command get_asset missing required key assetId"},
      {"get_asset", R"({"assetId": null})",
       "invalid args `assetId` for command `get_asset`: invalid type: null, expected a string"},
      {"get_asset", R"({"assetId": 5})",
       "invalid args `assetId` for command `get_asset`: invalid type: integer `5`, expected a string"},
      {"set_active_library", R"({"libraryId": "3"})",
       "invalid args `libraryId` for command `set_active_library`: invalid type: string \"3\", expected i64"},
      {"set_active_library", R"({"libraryId": 3.0})",
       "invalid args `libraryId` for command `set_active_library`: invalid type: floating point `3.0`, expected i64"},
      {"set_active_library", R"({"libraryId": 9223372036854775808})",
       "invalid args `libraryId` for command `set_active_library`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"set_active_library", R"({"libraryId": -9223372036854775808})", nullptr},
      {"get_doc_text", R"({"assetId": "a", "maxChars": -1})",
       "invalid args `maxChars` for command `get_doc_text`: invalid value: integer `-1`, expected usize"},
      {"get_doc_text", R"({"assetId": "a", "maxChars": 2.5})",
       "invalid args `maxChars` for command `get_doc_text`: invalid type: floating point `2.5`, expected usize"},
      {"get_doc_text", R"({"assetId": "a", "maxChars": null})", nullptr},
      {"get_doc_text", R"({"maxChars": -1})",  // the first argument in order fails first
       "invalid args `assetId` for command `get_doc_text`: command get_doc_text missing required key assetId"},
      {"set_favorite", R"({"assetIds": ["a", 1], "favorite": true})",
       "invalid args `assetIds` for command `set_favorite`: invalid type: integer `1`, expected a string"},
      {"set_favorite", R"({"assetIds": "a", "favorite": true})",
       "invalid args `assetIds` for command `set_favorite`: invalid type: string \"a\", expected a sequence"},
      {"set_favorite", R"({"assetIds": [], "favorite": 1})",
       "invalid args `favorite` for command `set_favorite`: invalid type: integer `1`, expected a boolean"},
      {"set_favorite", R"({"assetIds": [], "favorite": false})", nullptr},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, since the cases that succeed raise the count.
    int before = locks;
    auto r = call(c.cmd, c.args);
    if (c.error) {
      // ASSERT ends the test here on an unexpected reply, because the next line reads an error
      // that would not exist.
      ASSERT_FALSE(r) << c.cmd << " " << c.args;
      EXPECT_EQ(r.error(), c.error) << c.args;
      EXPECT_EQ(locks, before) << "the database was taken despite bad arguments: " << c.args;
    } else {
      // The streamed r.error() is evaluated just when the check fails, so a good reply is not
      // asked for its error.
      EXPECT_TRUE(r) << c.cmd << " " << c.args << ": " << r.error();
      EXPECT_EQ(locks, before + 1);
    }
  }
  EXPECT_EQ(call("get_doc_text", R"({"assetId": "a"})").value(), R"({"id":"a","max":8000})");
}

TEST_F(Dispatch, OptionalArgumentsAbsentOrNullGiveNothing) {
  // Reads all six arguments before looking at any error, then returns the first error in the order
  // of the reads.
  add("search_assets", [](const Args& a) -> Result<util::Json> {
    auto id = a.i64("libraryId");
    auto q = a.opt_str("query");
    auto kinds = a.opt_str_list("kinds");
    auto tags = a.opt_str_list("tagIds");
    auto sort = a.opt_value("sort");
    auto force = a.opt_boolean("force");
    // The six results have different value types, so each is reduced to its error text, with an
    // empty string for success.
    auto err = [](const auto& r) { return r ? std::string() : r.error(); };
    for (const auto& e : {err(id), err(q), err(kinds), err(tags), err(sort), err(force)})
      if (!e.empty()) return fail(e);
    // Replies with whether each optional was given, not with its value, so that an empty string or
    // list can be told from an absent one.
    return util::Json{{"q", q->has_value()}, {"kinds", kinds->has_value()}, {"tags", tags->has_value()},
                      {"sort", sort->has_value()}, {"force", force->has_value()}};
  });
  // The keys stand in alphabetical order because the JSON object sorts them when dumped, whatever
  // order the handler wrote them in.
  const char* none = R"({"force":false,"kinds":false,"q":false,"sort":false,"tags":false})";
  EXPECT_EQ(call("search_assets", R"({"libraryId": 1})").value(), none);
  EXPECT_EQ(call("search_assets", R"({"libraryId": 1, "query": null, "kinds": null, "tagIds": null,
                                      "sort": null, "force": null})")
                .value(),
            none);
  // An empty query and an empty kinds list count as given, so both come back true.
  EXPECT_EQ(call("search_assets", R"({"libraryId": 1, "query": "", "kinds": [], "tagIds": ["t"],
                                      "sort": {"field": "name"}, "force": true})")
                .value(),
            R"({"force":true,"kinds":true,"q":true,"sort":true,"tags":true})");
  // Null may stand for the whole list but not for an element of it: "kinds": null is absent,
  // "kinds": [null] is an error.
  auto bad = call("search_assets", R"({"libraryId": 1, "kinds": [null]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `kinds` for command `search_assets`: invalid type: null, expected a string");
}

TEST_F(Dispatch, JsonArgumentsKeepNullAndDropTheParserMarks) {
  add("ui_selftest_report", [](const Args& a) { return a.any("result"); });
  // For a required argument of any kind, null is a value and is passed on. The missing key below
  // is the error.
  EXPECT_EQ(call("ui_selftest_report", R"({"result": null})").value(), "null");
  // The repeated key x keeps its last value, 2, and the keys come out sorted, a before b.
  EXPECT_EQ(call("ui_selftest_report", R"({"result": {"b": [{"x": 1, "x": 2}], "a": 1}})").value(),
            R"({"a":1,"b":[{"x":2}]})");
  auto missing = call("ui_selftest_report", "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `result` for command `ui_selftest_report`: command ui_selftest_report missing required key "
            "result");
}

TEST_F(Dispatch, CanvasUpdatesAcceptBothFormsMixed) {
  add("save_canvas_positions", [](const Args& a) -> Result<util::Json> {
    auto lib = a.i64("libraryId");
    if (!lib) return fail(lib.error());
    auto ups = a.node_pos_updates("updates");
    if (!ups) return fail(ups.error());
    // Starts as an array and not as a null value, so an empty update list replies "[]".
    util::Json out = util::Json::array();
    // Three values in braces become one inner array, so both input forms leave in the same shape:
    // key, x, y.
    for (const auto& u : *ups) out.push_back({u.node_key, u.x, u.y});
    return out;
  });
  // The coordinates are read as floating point, so 10 returns as 10.0, and the extra key z is
  // ignored.
  EXPECT_EQ(call("save_canvas_positions",
                 R"({"libraryId": 1, "updates": [["k", 10, 20.5], {"node_key": "k2", "x": 1, "y": 2, "z": 0}]})")
                .value(),
            R"([["k",10.0,20.5],["k2",1.0,2.0]])");
  EXPECT_EQ(call("save_canvas_positions", R"({"libraryId": 1, "updates": []})").value(), "[]");

  // In turn: no updates, null updates, a tuple without y, a null x, no x, and x given twice. The
  // repeated key is an error here, although the free-form result argument above accepts one and
  // keeps the last value.
  const char* bad[] = {
      R"({"libraryId": 1})",
      R"({"libraryId": 1, "updates": null})",
      R"({"libraryId": 1, "updates": [["k", 1]]})",
      R"({"libraryId": 1, "updates": [{"node_key": "k", "x": null, "y": 1}]})",
      R"({"libraryId": 1, "updates": [{"node_key": "k", "y": 1}]})",
      R"({"libraryId": 1, "updates": [{"node_key": "k", "x": 1, "x": 2, "y": 1}]})",
  };
  int before = locks;
  for (const char* args : bad) {
    auto r = call("save_canvas_positions", args);
    ASSERT_FALSE(r) << args;
    // Checks just the prefix that names the key and the command, so the detail after it may differ
    // from case to case.
    EXPECT_TRUE(r.error().starts_with("invalid args `updates` for command `save_canvas_positions`: ")) << r.error();
  }
  EXPECT_EQ(locks, before);
}

TEST_F(Dispatch, AbruptFailurePoisonsTheLockForLaterCommands) {
  std::vector<std::string> reported;
  commands::set_failure_reporter([&](const std::string& what) { reported.push_back(what); });

  // Throws while with_db is running the callback, which is what poisons the lock.
  reg.add("scan_library", [](Env& e, const Args&) -> Result<std::string> {
    return commands::with_db(e, [](db::Conn&) -> Result<std::string> { throw std::runtime_error("disk on fire"); });
  });
  // Throws an int, which carries no message, and does so without taking the database. The reply
  // therefore ends at "failed" with no detail after it.
  reg.add("find_duplicates", [](Env&, const Args&) -> Result<std::string> { throw 42; });
  add("list_tags", [](const Args& a) { return a.i64("libraryId"); });
  for (const char* pic : {"ensure_thumbnail", "ensure_preview_image", "ensure_cover"})
    add(pic, [](const Args& a) { return a.str("assetId"); });
  reg.add("app_info", [](Env&, const Args&) -> Result<std::string> { return "{}"; });

  // A failure outside the lock is reported but leaves the lock usable.
  auto outside = call("find_duplicates", "{}");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "command find_duplicates failed");
  // These two calls take the database after the first failure, which shows that the lock still
  // works before scan_library breaks it.
  EXPECT_EQ(call("list_tags", R"({"libraryId": 1})").value(), "1");
  EXPECT_EQ(call("ensure_thumbnail", R"({"assetId": "a"})").value(), R"("a")");

  auto boom = call("scan_library", "{}");
  ASSERT_FALSE(boom);
  EXPECT_EQ(boom.error(), "command scan_library failed: disk on fire");
  EXPECT_TRUE(state.poisoned());
  // Both failures were reported: find_duplicates at index 0 and scan_library at index 1. ASSERT
  // guards the indexing on the next line.
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1], "command scan_library failed: disk on fire");

  int before = locks;
  auto tags = call("list_tags", R"({"libraryId": 1})");
  ASSERT_FALSE(tags);
  EXPECT_EQ(tags.error(), texts::kPoisoned);
  // On a poisoned lock the three picture commands reply null as a success, where list_tags returns
  // the poisoned text as an error.
  for (const char* pic : {"ensure_thumbnail", "ensure_preview_image", "ensure_cover"})
    EXPECT_EQ(call(pic, R"({"assetId": "a"})").value(), "null") << pic;
  // None of the four calls since the snapshot reached its callback.
  EXPECT_EQ(locks, before);
  // Arguments are still checked first, and commands without the database still answer.
  EXPECT_TRUE(call("ensure_thumbnail", R"({"assetId": 1})").error().starts_with("invalid args `assetId`"));
  EXPECT_EQ(call("app_info", "{}").value(), "{}");

  // The reporter's lambda refers to reported, a local that ends with this test body, so it is
  // taken out first.
  commands::set_failure_reporter(nullptr);
}

}  // namespace

namespace {

// Arguments nested far deeper than any real request are refused before any
// walk over them, and the backend keeps answering.
TEST(DispatchHostileArguments, OverDeepNestingIsAnErrorReply) {
  testing_support::TempDir tmp;
  testing_support::ScopedEnv data{"CORVANE_DATA_DIR", tmp.path().string()};
  // Opens a real database file, unlike the fixture above, because the calls below go to the
  // program's own handlers and list_libraries has to succeed.
  state::AppState state(std::move(*db::open_at(tmp.path() / "x.sqlite")));
  state::NullEventSink sink;
  commands::Env env{state, sink, {"corvane"}};
  const std::size_t deep = 100000;
  // The brackets are balanced, so the text is well-formed JSON and depth is the reason for the
  // refusal.
  const std::string rules = std::string(deep, '[') + std::string(deep, ']');
  // Each round opens an object and an array, so this nests 200000 levels, twice as deep as rules.
  const std::string group = [&] {
    std::string s;
    for (std::size_t i = 0; i < deep; ++i) s += R"({"op":"and","rules":[)";
    for (std::size_t i = 0; i < deep; ++i) s += "]}";
    return s;
  }();
  struct Case {
    const char* command;
    std::string args;
  };
  const std::vector<Case> cases = {
      {"query_assets", R"({"rules":)" + rules + "}"},
      {"query_assets", R"({"rules":)" + group + "}"},
      {"search_assets", R"({"query":"a","sort":)" + rules + "}"},
  };
  for (const auto& c : cases) {
    auto r = commands::dispatch(env, c.command, c.args);
    ASSERT_FALSE(r) << c.command;
    EXPECT_NE(r.error().find("nesting deeper than 512 levels"), std::string::npos) << r.error();
  }
  // Nesting within the limit is still read, and the dispatcher still serves.
  EXPECT_TRUE(commands::dispatch(env, "list_libraries", R"({"unused":)" + std::string(500, '[') +
                                                            std::string(500, ']') + "}"));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(commands::dispatch(env, "list_libraries", R"({"unused":")" + std::string(deep, '[') + R"("})"));
}

}  // namespace
