// The rule engine: fragments of single rules, conversions, composition of
// groups, the sort term, and whole queries run against a small index.
#include <gtest/gtest.h>

#include <limits>

#include "db/locations.hpp"
#include "index_fixture.hpp"
#include "query/rules.hpp"
#include "util/texts.hpp"

namespace {

using query::Params;
using util::Json;
using namespace query_test;

// Turns bound parameters into a JSON array so they can be compared with the JSON text in the case
// tables. Order is kept, since the placeholders are positional. A parameter is expected to be an
// integer or a string; std::get throws for another alternative, which fails the test.
Json params_json(const Params& params) {
  Json out = Json::array();
  for (const auto& p : params) {
    if (const auto* n = std::get_if<int64_t>(&p)) out.push_back(*n);
    else out.push_back(std::get<std::string>(p));
  }
  return out;
}

// Left open on purpose: each expectation appends its own condition and the closing parenthesis, as
// in kTagE + "t.name IN (?))".
constexpr const char* kTagE =
    "EXISTS (SELECT 1 FROM asset_tag at JOIN tag t ON t.id = at.tag_id WHERE at.asset_id = a.id AND ";
// Complete as it stands, unlike kTagE: the untagged rule yields it as is for false and with NOT in
// front for true.
constexpr const char* kHas = "EXISTS (SELECT 1 FROM asset_tag x WHERE x.asset_id = a.id)";

// One table row: the rule as JSON text, the SQL it must give and its parameters as JSON text. For
// a skipped rule the parameters are not compared.
struct LeafCase {
  const char* rule;
  std::string sql;  // empty: the rule is skipped
  const char* params;
};

// Pins the exact SQL text for single rules. A list field takes an unknown operator as "in", but a
// missing or non-string operator skips the rule. Non-string list entries are dropped, so
// ["Image",3,null,"x"] binds two values, and a list left empty skips the rule instead of giving an
// empty IN (). Ranges are not reordered: between [7,5,1] binds 7 and 5 and ignores the third
// entry.
TEST(RuleLeaf, EachFieldAndOperator) {
  // A std::string copy, because the table joins it to literals with + and two C strings cannot be
  // added.
  const std::string E = kTagE;
  const LeafCase cases[] = {
      // list fields
      {R"({"field":"kind","op":"in","value":["image","video"]})", "a.kind IN (?, ?)", R"(["image","video"])"},
      {R"({"field":"kind","op":"eq","value":["image"]})", "a.kind = ?", R"(["image"])"},
      {R"({"field":"kind","op":"eq","value":"image"})", "a.kind = ?", R"(["image"])"},
      {R"({"field":"kind","op":"eq","value":["a","b"]})", "a.kind IN (?, ?)", R"(["a","b"])"},
      {R"({"field":"kind","op":"not_in","value":["doc"]})", "a.kind NOT IN (?)", R"(["doc"])"},
      {R"({"field":"kind","op":"whatever","value":["Image",3,null,"x"]})", "a.kind IN (?, ?)", R"(["Image","x"])"},
      {R"({"field":"kind","op":"in","value":[]})", "", "[]"},
      {R"({"field":"kind","op":"in"})", "", "[]"},
      {R"({"field":"ext","op":"eq","value":"JPG"})", "a.ext = ?", R"(["jpg"])"},
      {R"({"field":"ext","op":"in","value":["PNG","ÉXT"]})", "a.ext IN (?, ?)", R"(["png","éxt"])"},
      {R"({"field":"color","op":"not_in","value":["Red"]})",
       "(a.color_family IS NULL OR a.color_family NOT IN (?))", R"(["red"])"},
      {R"({"field":"color_family","op":"eq","value":["blue"]})", "a.color_family IN (?)", R"(["blue"])"},
      // tags
      {R"({"field":"tag","op":"has_any","value":["a","b"]})", E + "t.name IN (?, ?))", R"(["a","b"])"},
      {R"({"field":"tag","op":"eq","value":"a"})", E + "t.name IN (?))", R"(["a"])"},
      {R"({"field":"tag","op":"has_all","value":["a","b"]})",
       "(" + E + "t.name = ?) AND " + E + "t.name = ?))", R"(["a","b"])"},
      {R"({"field":"tag","op":"has_none","value":["a"]})", "NOT " + E + "t.name IN (?))", R"(["a"])"},
      {R"({"field":"tag","op":"not_in","value":["a"]})", "NOT " + E + "t.name IN (?))", R"(["a"])"},
      {R"({"field":"tag_id","op":"has_any","value":"t1"})", E + "t.id IN (?))", R"(["t1"])"},
      {R"({"field":"tag","op":"has_any","value":[]})", "", "[]"},
      {R"({"field":"tag","op":"has_any","value":[1,2]})", "", "[]"},
      // favorite and untagged ignore the operator
      {R"({"field":"favorite","op":"eq","value":true})", "a.favorite = ?", "[1]"},
      {R"({"field":"favorite","op":"eq","value":false})", "a.favorite = ?", "[0]"},
      {R"({"field":"favorite","op":"eq","value":null})", "a.favorite = ?", "[0]"},
      {R"({"field":"favorite","op":"x","value":"1"})", "a.favorite = ?", "[1]"},
      {R"({"field":"favorite","op":"eq","value":"yes"})", "a.favorite = ?", "[0]"},
      {R"({"field":"favorite","op":"eq","value":2.5})", "a.favorite = ?", "[1]"},
      {R"({"field":"untagged","op":"eq","value":true})", std::string("NOT ") + kHas, "[]"},
      {R"({"field":"untagged","op":"anything","value":1})", std::string("NOT ") + kHas, "[]"},
      {R"({"field":"untagged","op":"eq","value":false})", kHas, "[]"},
      // name
      {R"({"field":"name","op":"contains","value":"50%_off\\"})", "a.name LIKE ? ESCAPE '\\'",
       R"(["%50\\%\\_off\\\\%"])"},
      {R"({"field":"name","op":"not_contains","value":"x"})", "a.name NOT LIKE ? ESCAPE '\\'", R"(["%x%"])"},
      {R"({"field":"name","op":"starts_with","value":"ab"})", "a.name LIKE ? ESCAPE '\\'", R"(["ab%"])"},
      {R"({"field":"name","op":"eq","value":"A%"})", "a.name = ?", R"(["A%"])"},
      {R"({"field":"name","op":"other","value":"A"})", "a.name = ?", R"(["A"])"},
      {R"({"field":"name","op":"contains","value":5})", "a.name LIKE ? ESCAPE '\\'", R"(["%%"])"},
      // numbers
      {R"({"field":"size","op":"gt","value":10})", "a.size > ?", "[10]"},
      {R"({"field":"size","op":"lt","value":"10"})", "a.size < ?", "[10]"},
      {R"({"field":"size","op":"eq","value":-3})", "a.size = ?", "[-3]"},
      {R"({"field":"width","op":"gte","value":1})", "a.width >= ?", "[1]"},
      {R"({"field":"height","op":"lte","value":2})", "a.height <= ?", "[2]"},
      {R"({"field":"size","op":"gt","value":1048576.9})", "a.size > ?", "[1048576]"},
      {R"({"field":"size","op":"gt","value":"1e3"})", "", "[]"},
      {R"({"field":"size","op":"between","value":[5,"7"]})", "a.size BETWEEN ? AND ?", "[5,7]"},
      {R"({"field":"size","op":"between","value":[7,5,1]})", "a.size BETWEEN ? AND ?", "[7,5]"},
      {R"({"field":"size","op":"between","value":[5]})", "", "[]"},
      {R"({"field":"size","op":"between","value":[5,"x"]})", "", "[]"},
      {R"({"field":"size","op":"between","value":5})", "", "[]"},
      {R"({"field":"size","op":"within_days","value":5})", "", "[]"},
      {R"({"field":"size","op":"has_any","value":5})", "", "[]"},
      // dates compare instants with the numeric operators
      {R"({"field":"mtime","op":"lt","value":5})", "a.mtime < ?", "[5]"},
      {R"({"field":"date_taken","op":"gt","value":5})", "a.mtime > ?", "[5]"},
      {R"({"field":"date_added","op":"between","value":[1,2]})", "a.created_at BETWEEN ? AND ?", "[1,2]"},
      {R"({"field":"created_at","op":"gte","value":9})", "a.created_at >= ?", "[9]"},
      {R"({"field":"mtime","op":"in","value":5})", "", "[]"},
      {R"({"field":"mtime","op":"within_days","value":"soon"})", "", "[]"},
      // shapes outside the vocabulary
      {R"({"field":"Kind","op":"in","value":["image"]})", "", "[]"},
      {R"({"field":"rating","op":"gt","value":3})", "", "[]"},
      {R"({"field":"kind","value":["image"]})", "", "[]"},
      {R"({"field":"kind","op":1,"value":["image"]})", "", "[]"},
      {R"({"field":7,"op":"in","value":["image"]})", "", "[]"},
      {R"(["kind","in","image"])", "", "[]"},
      {R"("kind")", "", "[]"},
  };
  for (const auto& c : cases) {
    // Names the rule in a failure message, since all cases share the same assertion lines.
    SCOPED_TRACE(c.rule);
    auto got = query::leaf(Json::parse(c.rule));
    // Empty SQL means leaf must return no value at all, which differs from returning an empty
    // fragment; there is nothing further to compare.
    if (c.sql.empty()) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    // Guards the dereferences below. Being fatal, it also ends the whole test, so later cases do
    // not run after this failure.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->sql, c.sql);
    // Both sides are compared as parsed JSON, so spacing in the table does not matter but types
    // do: 5 and "5" differ.
    EXPECT_EQ(params_json(got->params), Json::parse(c.params));
  }
}

// Checks cutoffs that depend on the clock, first for ordinary day counts and then for counts whose
// arithmetic would overflow 64 bits.
TEST(RuleLeaf, DayWindowsEndNowAndSaturate) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Returns the single bound cutoff of a day rule. It uses EXPECT because a fatal ASSERT cannot be
  // used in a function that returns a value; a skipped rule is reported and yields 0.
  auto cutoff = [](const char* rule) {
    auto got = query::leaf(Json::parse(rule));
    EXPECT_TRUE(got && got->params.size() == 1);
    return got ? std::get<int64_t>(got->params[0]) : 0;
  };
  // The two clock readings enclose those made inside leaf, so the cutoffs can be checked against
  // exact bounds without a tolerance. Moving either reading between the calls would make the test
  // fail at random.
  const int64_t before = db::now_ms();
  const int64_t week = cutoff(R"({"field":"mtime","op":"within_days","value":7})");
  const int64_t now = cutoff(R"({"field":"date_added","op":"older_than","value":0})");
  const int64_t after = db::now_ms();
  // Seven days of 86,400,000 ms each are 604,800,000 ms.
  EXPECT_GE(week, before - 604'800'000);
  EXPECT_LE(week, after - 604'800'000);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  // "older_than" is strict while "within_days" includes the cutoff, so for one and the same cutoff
  // an asset falls in exactly one of the two.
  EXPECT_EQ(query::leaf(Json::parse(R"({"field":"mtime","op":"older_than","value":0})"))->sql, "a.mtime < ?");
  EXPECT_EQ(query::leaf(Json::parse(R"({"field":"created_at","op":"within_days","value":1})"))->sql,
            "a.created_at >= ?");
  // Day counts whose product or difference leaves the 64-bit range clamp.
  // The day span saturates at the end of the range, so the cutoff is now - max.
  for (const char* rule : {R"({"field":"mtime","op":"within_days","value":9223372036854775807})",
                           R"({"field":"mtime","op":"older_than","value":1e300})"}) {
    // Read again for each rule, so the lower bound belongs to this call.
    const int64_t t0 = db::now_ms();
    const int64_t got = cutoff(rule);
    // The span has saturated at kMax, so the cutoff is far below zero yet still in range: with a
    // clock of 1000 it would be 1000 - kMax, which is 1001 above the lowest value. Subtracting
    // kMax from a positive clock cannot overflow, so the bounds are sound too.
    EXPECT_GE(got, t0 - kMax) << rule;
    EXPECT_LE(got, db::now_ms() - kMax) << rule;
  }
  // Negative spans push the cutoff past the top and clamp there.
  EXPECT_EQ(cutoff(R"({"field":"mtime","op":"within_days","value":-9223372036854775808})"), kMax);
  // Here the product still fits: 106751991167 days are 9223372036828800000 ms, which is 25975807
  // below the maximum. Subtracting the negative span from the present time is what overflows, so
  // this case checks the clamp of the difference, not of the product.
  EXPECT_EQ(cutoff(R"({"field":"mtime","op":"older_than","value":-106751991167})"), kMax);
  // The same clamp must hold when the day count arrives as a string.
  EXPECT_EQ(cutoff(R"({"field":"mtime","op":"older_than","value":"-9223372036854775807"})"), kMax);
}

// Numbers and numeric strings are treated differently at the edges: a JSON number out of range
// clamps to the nearest limit, while a string out of range is rejected.
TEST(RuleValues, ToNum) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Strings must be an optional sign and digits, with no spaces, fraction or exponent, so "1e3" is
  // refused although the number 1e300 is taken and clamped. Fractions are cut toward zero: 1.9
  // gives 1 and -1.9 gives -1. The number 18446744073709551615 fits only an unsigned 64-bit
  // integer. 9.2233720368547758e18 reads as the double 2^63, one above kMax, so a comparison that
  // lets it through to a plain cast would be undefined behavior.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"5", 5}, {"-5", -5}, {R"("7")", 7}, {R"("+7")", 7}, {R"("-7")", -7}, {R"("007")", 7},
      {R"(" 7")", std::nullopt}, {R"("7 ")", std::nullopt}, {R"("7.0")", std::nullopt}, {R"("")", std::nullopt},
      {R"("+")", std::nullopt}, {R"("-")", std::nullopt}, {R"("+-1")", std::nullopt}, {R"("1e3")", std::nullopt},
      {R"("9223372036854775807")", kMax}, {R"("9223372036854775808")", std::nullopt},
      {R"("-9223372036854775808")", kMin}, {R"("-9223372036854775809")", std::nullopt},
      {"18446744073709551615", kMax}, {"99999999999999999999999", kMax}, {"-99999999999999999999999", kMin},
      {"1e300", kMax}, {"-1e300", kMin}, {"1.9", 1}, {"-1.9", -1}, {"9.2233720368547758e18", kMax},
      {"true", std::nullopt}, {"null", std::nullopt}, {"[1]", std::nullopt}, {R"({"a":1})", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(query::to_num(Json::parse(text)), want) << text;
}

// Covers the three small helpers that rules are built from: reading string values, escaping LIKE
// text and writing placeholders.
TEST(RuleValues, ToStrsEscapeAndPlaceholders) {
  using V = std::vector<std::string>;
  // An empty string is still one value, unlike an input that holds no string, which gives an empty
  // list.
  EXPECT_EQ(query::to_strs(Json::parse(R"("")")), V{""});
  // Blanks are kept: values are not trimmed.
  EXPECT_EQ(query::to_strs(Json::parse(R"(" a ")")), V{" a "});
  // Only strings directly in the array count; the "b" in the nested array is not pulled up.
  EXPECT_EQ(query::to_strs(Json::parse(R"(["a",1,true,null,["b"],{"c":1},"d"])")), (V{"a", "d"}));
  EXPECT_EQ(query::to_strs(Json::parse(R"({"a":"b"})")), V{});
  EXPECT_EQ(query::to_strs(Json::parse("3")), V{});
  // Backslashes are doubled before the wildcards gain theirs.
  EXPECT_EQ(query::escape_like(R"(a\%_b)"), R"(a\\\%\_b)");
  // Text without backslashes or wildcards passes through unchanged.
  EXPECT_EQ(query::escape_like("plain"), "plain");
  // No separator for a single value, and none after the last one below, so the result can be put
  // straight between parentheses.
  EXPECT_EQ(query::placeholders(1), "?");
  EXPECT_EQ(query::placeholders(3), "?, ?, ?");
}

// build_sort takes the whole query and reads its "sort" member, falling back to newest first when
// that is absent or not an object.
TEST(RuleSort, Terms) {
  // Field and direction fall back separately: an unknown field becomes a.mtime but keeps a valid
  // direction, and any direction other than exactly "asc", including "ASC" and 1, means DESC. The
  // field is mapped to a known column and not copied into the SQL, so the text with DROP TABLE
  // ends up as "a.mtime ASC". Only name is compared without regard to case.
  const std::pair<const char*, const char*> cases[] = {
      {R"("sort")", "a.mtime DESC"},
      {"{}", "a.mtime DESC"},
      {R"({"sort":"name"})", "a.mtime DESC"},
      {R"({"sort":null})", "a.mtime DESC"},
      {R"({"sort":{"field":"name","dir":"asc"}})", "a.name COLLATE NOCASE ASC"},
      {R"({"sort":{"field":"name","dir":"ASC"}})", "a.name COLLATE NOCASE DESC"},
      {R"({"sort":{"field":"size","dir":"asc"}})", "a.size ASC"},
      {R"({"sort":{"field":"kind"}})", "a.kind DESC"},
      {R"({"sort":{"field":"ext","dir":1}})", "a.ext DESC"},
      {R"({"sort":{"field":"rel_path","dir":"asc"}})", "a.rel_path ASC"},
      {R"({"sort":{"field":"date_added","dir":"asc"}})", "a.created_at ASC"},
      {R"({"sort":{"field":"created_at"}})", "a.created_at DESC"},
      {R"({"sort":{"field":"date_taken","dir":"asc"}})", "a.mtime ASC"},
      {R"({"sort":{"field":"a.id; DROP TABLE asset","dir":"asc"}})", "a.mtime ASC"},
      {R"({"sort":{"field":3,"dir":"asc"}})", "a.mtime ASC"},
  };
  for (const auto& [q, want] : cases) EXPECT_EQ(query::build_sort(Json::parse(q)), want) << q;
}

// Checks how fragments are joined, and that parameters are collected in the order their
// placeholders appear.
TEST(RuleWhere, CompositionAndGroups) {
  // Every group starts with this condition, nested ones included, and each occurrence binds the
  // library id again.
  const std::string base = "a.library_id = ? AND a.missing = 0";
  // Unlike LeafCase there is no "skipped" form: a query that is a string, has no usable rules or
  // has rules of the wrong type still gives the base condition. An empty nested group therefore
  // stands for all present assets of the library, which makes an enclosing "any" match everything.
  // In the three-level case the parameters read outermost first: 4 and 1, then 4 and "png", then 4
  // and "x". Only exactly "any" joins with OR; "Any" joins with AND.
  struct Case {
    const char* query;
    std::string sql;
    const char* params;
  } cases[] = {
      {R"("{\"rules\":[]}")", base, "[4]"},
      {R"({"rules":[]})", base, "[4]"},
      {R"({"rules":{"field":"kind"}})", base, "[4]"},
      {R"({"rules":[{"field":"nope","op":"in","value":"x"}]})", base, "[4]"},
      {R"({"match":"any","rules":[{"field":"kind","op":"in","value":"pdf"},{"field":"favorite","op":"eq","value":true}]})",
       base + " AND (a.kind IN (?) OR a.favorite = ?)", R"([4,"pdf",1])"},
      {R"({"match":"Any","rules":[{"field":"kind","op":"in","value":"pdf"},{"field":"favorite","op":"eq","value":true}]})",
       base + " AND (a.kind IN (?) AND a.favorite = ?)", R"([4,"pdf",1])"},
      {R"({"match":"any","rules":[{"rules":[]},{"field":"kind","op":"in","value":"pdf"}]})",
       base + " AND ((" + base + ") OR a.kind IN (?))", R"([4,4,"pdf"])"},
      {R"({"rules":[{"field":"size","op":"gt","value":1},{"rules":[{"field":"ext","op":"eq","value":"PNG"},
          {"rules":[{"field":"tag","op":"has_all","value":["x"]}],"match":"any"}],"match":"any","sort":{"field":"name"}}]})",
       base + " AND (a.size > ? AND (" + base + " AND (a.ext = ? OR (" + base + " AND (" + std::string("(") + kTagE +
           "t.name = ?))" + ")))))",
       R"([4,1,4,"png",4,"x"])"},
      {R"({"rules":[{"rules":"not an array"}]})", base + " AND ((" + base + "))", "[4,4]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // The library id 4 is the source of each 4 in the expected parameters.
    auto got = query::build_where(Json::parse(c.query), 4);
    EXPECT_EQ(got.sql, c.sql);
    EXPECT_EQ(params_json(got.params), Json::parse(c.params));
  }
}

// Builds a query from the inside out: a group with one kind rule, wrapped depth times in a group
// that adds a color rule. Depth 0 is the bare inner group.
Json nested(int depth) {
  Json q = {{"rules", Json::array({{{"field", "kind"}, {"op", "in"}, {"value", "image"}}})}};
  // Wrappers alternate between "all" for even i and "any" for odd i, so the outermost one, made
  // last with i = depth - 1, is "any" when depth is even.
  for (int i = 0; i < depth; ++i) {
    Json outer = {{"match", i % 2 ? "any" : "all"},
                  {"rules", Json::array({{{"field", "color"}, {"op", "not_in"}, {"value", "red"}}, std::move(q)})}};
    // q was moved from while outer was built, so it must be assigned here before the next round
    // uses it. Moving also avoids copying an ever larger tree, which matters at a depth of 5000.
    q = std::move(outer);
  }
  return q;
}

// A small library: five present assets, one missing one, and a second library.
class RuleQuery : public IndexTest {
 protected:
  // Sizes and times differ between the present assets, so each sort has a single right order. The
  // missing asset and the one in the other library have the highest mtimes, 9000 and 9999, so
  // either would show up at the front of a default listing if it leaked in.
  void SetUp() override {
    lib = add_library("lib");
    other = add_library("other");
    add_tag("tA", "Animals");
    add_tag("tB", "best");
    // The only favorite and the only asset with a color. The others leave the color unset, which
    // is what tests that "not_in" also keeps assets without one.
    const auto cat = add_asset(lib, {.rel_path = "photos/cat.jpg", .size = 1000, .mtime = 5000,
                                     .width = 800, .height = 600, .favorite = true, .color_family = "red"});
    // Its width of 40 lies below the 100 used in the width case. Two tags make it the only match
    // for "has_all" and the one asset whose tag order can be checked.
    const auto dog = add_asset(lib, {.rel_path = "photos/dog.png", .size = 2000, .mtime = 4000, .width = 40});
    // The name holds both LIKE wildcards, so a missing escape would show as extra matches.
    add_asset(lib, {.rel_path = "docs/50%_off.pdf", .kind = "pdf", .size = 3000, .mtime = 3000});
    const auto rep = add_asset(lib, {.rel_path = "docs/report_v2.doc", .kind = "doc", .size = 500, .mtime = 2000});
    // The only created_at above the default 1000, which gives the date_added case its single
    // match.
    add_asset(lib, {.rel_path = "music/Song.mp3", .kind = "audio", .size = 4000, .mtime = 1000, .created_at = 9000});
    const auto gone = add_asset(lib, {.rel_path = "gone.jpg", .mtime = 9000, .missing = true});
    const auto elsewhere = add_asset(other, {.rel_path = "photos/cat.jpg", .mtime = 9999});
    link(cat, "tA");
    link(dog, "tB");
    link(dog, "tA");
    link(rep, "tB");
    // The missing and the foreign asset carry the same tag as cat and dog, so tag rules must
    // exclude them by the base condition and not by luck.
    link(gone, "tA");
    link(elsewhere, "tA");
  }

  // Runs a query given as JSON text and returns the paths in result order. A failed query is
  // reported here and then returns an empty list, so a case that expects no matches still fails.
  std::vector<std::string> run(const std::string& query_text) {
    auto got = query::query_assets(conn, lib, Json::parse(query_text));
    EXPECT_TRUE(got) << got.error();
    return got ? paths_of(*got) : std::vector<std::string>{};
  }

  int64_t lib = 0, other = 0;
};

TEST_F(RuleQuery, NoQueryGivesPresentAssetsNewestFirst) {
  const std::vector<std::string> all = {"photos/cat.jpg", "photos/dog.png", "docs/50%_off.pdf", "docs/report_v2.doc",
                                        "music/Song.mp3"};
  // An absent query, an empty object, null and a JSON string all select everything. The string
  // holds the text of a pdf rule, which must not be parsed and applied.
  for (auto q : {std::optional<Json>(), std::optional<Json>(Json::object()), std::optional<Json>(Json(nullptr)),
                 std::optional<Json>(Json("{\"rules\":[{\"field\":\"kind\",\"op\":\"in\",\"value\":\"pdf\"}]}"))}) {
    auto got = query::query_assets(conn, lib, q);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(paths_of(*got), all);
  }
  // An unknown library is an empty list here, not an error.
  auto none = query::query_assets(conn, 999, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Runs the rules against real rows, where case, NULL and wildcard handling come from SQLite and
// not just from the SQL text.
TEST_F(RuleQuery, RulesSelectTheExpectedAssets) {
  using S = std::set<std::string>;
  // Long, but within the database's limit on LIKE patterns.
  const std::string long_text(20'000, 'x');
  // Case matters for kind and tag names, while ext and color values are lowercased first. LIKE
  // ignores ASCII case, so starts_with "CAT" finds cat.jpg, but eq "CAT.JPG" finds nothing. Assets
  // without a width fail "gte" because a comparison with NULL is not true. In the nested case,
  // size above 1500 leaves dog, the pdf and the song, and the inner "any" then drops the song,
  // which is neither a pdf nor tagged.
  const std::pair<std::string, S> cases[] = {
      {R"({"rules":[{"field":"kind","op":"in","value":["image","video"]}],"match":"all"})",
       {"photos/cat.jpg", "photos/dog.png"}},
      {R"({"rules":[{"field":"kind","op":"eq","value":["Image"]}]})", {}},
      {R"({"rules":[{"field":"ext","op":"eq","value":"JPG"}]})", {"photos/cat.jpg"}},
      {R"({"rules":[{"field":"tag","op":"has_all","value":["Animals","best"]}]})", {"photos/dog.png"}},
      {R"({"rules":[{"field":"tag","op":"has_any","value":["Animals"]}]})", {"photos/cat.jpg", "photos/dog.png"}},
      {R"({"rules":[{"field":"tag","op":"has_any","value":["animals"]}]})", {}},
      {R"({"rules":[{"field":"tag_id","op":"has_none","value":["tA"]}]})",
       {"docs/50%_off.pdf", "docs/report_v2.doc", "music/Song.mp3"}},
      {R"({"rules":[{"field":"untagged","op":"eq","value":true}]})", {"docs/50%_off.pdf", "music/Song.mp3"}},
      {R"({"rules":[{"field":"untagged","op":"eq","value":false}]})",
       {"photos/cat.jpg", "photos/dog.png", "docs/report_v2.doc"}},
      {R"({"rules":[{"field":"color","op":"not_in","value":["red"]}]})",
       {"photos/dog.png", "docs/50%_off.pdf", "docs/report_v2.doc", "music/Song.mp3"}},
      {R"({"rules":[{"field":"color_family","op":"in","value":["RED"]}]})", {"photos/cat.jpg"}},
      {R"({"rules":[{"field":"favorite","op":"eq","value":true}]})", {"photos/cat.jpg"}},
      {R"({"rules":[{"field":"favorite","op":"eq","value":null}]})",
       {"photos/dog.png", "docs/50%_off.pdf", "docs/report_v2.doc", "music/Song.mp3"}},
      // wildcards and quotes in values match literally
      {R"({"rules":[{"field":"name","op":"contains","value":"%"}]})", {"docs/50%_off.pdf"}},
      {R"({"rules":[{"field":"name","op":"contains","value":"t_"}]})", {"docs/report_v2.doc"}},
      {R"({"rules":[{"field":"name","op":"not_contains","value":"_"}]})",
       {"photos/cat.jpg", "photos/dog.png", "music/Song.mp3"}},
      {R"({"rules":[{"field":"name","op":"starts_with","value":"CAT"}]})", {"photos/cat.jpg"}},
      {R"({"rules":[{"field":"name","op":"eq","value":"CAT.JPG"}]})", {}},
      {R"({"rules":[{"field":"name","op":"contains","value":"' OR '1'='1"}]})", {}},
      {R"({"rules":[{"field":"kind","op":"in","value":["image') OR 1=1; DROP TABLE asset; --"]}]})", {}},
      {R"({"rules":[{"field":"name","op":"contains","value":")" + long_text + R"("}]})", {}},
      {R"({"rules":[{"field":"size","op":"between","value":[1500,3500]}]})", {"photos/dog.png", "docs/50%_off.pdf"}},
      {R"({"rules":[{"field":"size","op":"between","value":[3500,1500]}]})", {}},
      {R"({"rules":[{"field":"width","op":"gte","value":100}]})", {"photos/cat.jpg"}},
      {R"({"rules":[{"field":"date_added","op":"gt","value":5000}]})", {"music/Song.mp3"}},
      {R"({"rules":[{"field":"mtime","op":"within_days","value":1}]})", {}},
      {R"({"rules":[{"field":"mtime","op":"older_than","value":0}]})",
       {"photos/cat.jpg", "photos/dog.png", "docs/50%_off.pdf", "docs/report_v2.doc", "music/Song.mp3"}},
      {R"({"match":"any","rules":[{"field":"kind","op":"in","value":"pdf"},{"field":"favorite","op":"eq","value":1}]})",
       {"photos/cat.jpg", "docs/50%_off.pdf"}},
      {R"({"rules":[{"field":"size","op":"gt","value":1500},{"match":"any","rules":[
          {"field":"kind","op":"in","value":"pdf"},{"field":"tag","op":"has_any","value":"Animals"}]}]})",
       {"photos/dog.png", "docs/50%_off.pdf"}},
      {R"({"match":"any","rules":[{"rules":[]},{"field":"kind","op":"in","value":"pdf"}]})",
       {"photos/cat.jpg", "photos/dog.png", "docs/50%_off.pdf", "docs/report_v2.doc", "music/Song.mp3"}},
  };
  for (const auto& [q, want] : cases) {
    // Cut short because one query holds a value of 20,000 characters.
    SCOPED_TRACE(q.substr(0, 200));
    auto got = run(q);
    // Compared as sets, since order is checked separately; this also hides repeats.
    EXPECT_EQ(S(got.begin(), got.end()), want);
  }
  EXPECT_EQ(run(R"({"rules":[{"field":"kind","op":"in","value":"nope"}]})").size(), 0u);
  // Must come after the loop: it counts the five present assets once the values containing SQL
  // have been run.
  EXPECT_EQ(run("{}").size(), 5u) << "the asset table survived the hostile values";
}

TEST_F(RuleQuery, SortOrdersAndTagsAreAttached) {
  // Sorted by file name, not by path, and without regard to case: a byte order would put
  // "Song.mp3" before "cat.jpg".
  EXPECT_EQ(run(R"({"sort":{"field":"name","dir":"asc"}})"),
            (std::vector<std::string>{"docs/50%_off.pdf", "photos/cat.jpg", "photos/dog.png", "docs/report_v2.doc",
                                      "music/Song.mp3"}));
  // The sizes in this order are 500, 1000, 2000, 3000 and 4000.
  EXPECT_EQ(run(R"({"sort":{"field":"size","dir":"asc"}})"),
            (std::vector<std::string>{"docs/report_v2.doc", "photos/cat.jpg", "photos/dog.png", "docs/50%_off.pdf",
                                      "music/Song.mp3"}));
  // The unknown field falls back to mtime but keeps "asc", so the oldest asset, with mtime 1000,
  // comes first.
  EXPECT_EQ(run(R"({"sort":{"field":"bogus","dir":"asc"}})").front(), "music/Song.mp3");

  auto got = query::query_assets(conn, lib, Json::parse(R"({"rules":[{"field":"ext","op":"in","value":"png"}]})"));
  // Must be fatal, because front() on an empty list is undefined.
  ASSERT_TRUE(got && got->size() == 1);
  const auto& tags = got->front().tags;
  ASSERT_EQ(tags.size(), 2u);
  // dog was linked to "best" before "Animals", so this order comes from the names and not from the
  // order of linking.
  EXPECT_EQ(tags[0].name, "Animals");
  EXPECT_EQ(tags[1].name, "best");
  // Tags attached to an asset carry no usage count, even though this one is in use.
  EXPECT_EQ(tags[0].count, 0);
}

TEST_F(RuleQuery, NestingIsRefusedBeyondTheLimitNotInsideSqlite) {
  // The deepest allowed query must run in SQLite, not merely pass the depth check.
  auto at_limit = query::query_assets(conn, lib, nested(query::kMaxGroupDepth));
  ASSERT_TRUE(at_limit) << at_limit.error();
  // The outermost group joins with "any": not red, or the (empty) rest.
  EXPECT_EQ(path_set(*at_limit),
            (std::set<std::string>{"photos/dog.png", "docs/50%_off.pdf", "docs/report_v2.doc", "music/Song.mp3"}));
  // One past the limit pins the boundary; the far deeper ones must get the same error, so the
  // depth has to be checked before recursion or SQLite's own parser limits can fail in another
  // way.
  for (int depth : {query::kMaxGroupDepth + 1, 50, 5000}) {
    auto deep = query::query_assets(conn, lib, nested(depth));
    ASSERT_FALSE(deep) << depth;
    EXPECT_EQ(deep.error(), texts::kRulesTooDeep);
  }
}

}  // namespace
