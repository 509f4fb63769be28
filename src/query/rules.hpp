// The rule query engine: a query object (the rules JSON of a smart folder,
// {"rules", "match", "sort"}, groups nesting) becomes one statement over the
// present assets of a library. The SQL text is assembled only from fixed
// texts of the engine (column names, operators, placeholders, sort terms); every
// value from the query object is bound as a parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "models/models.hpp"
#include "query/statement.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace query {

struct Condition {
  std::string sql;
  Params params;
};

// Deepest nesting of rule groups a query may use. SQLite's parser gives up on
// somewhat deeper nesting, so a deeper query is refused up front with
// texts::kRulesTooDeep instead of failing inside the database.
inline constexpr int kMaxGroupDepth = 8;

// A JSON text gives [it]; an array gives its text elements in order; anything
// else gives []. Texts are not trimmed.
std::vector<std::string> to_strs(const util::Json& v);

// Integers as themselves (an integer above the range: the maximum); numbers
// with a fraction or exponent truncated toward zero and clamped; texts of the
// form [+-]digits within range. Everything else: nothing.
std::optional<int64_t> to_num(const util::Json& v);

// One rule {"field", "op", "value"} as a fragment with its parameters, or
// nothing when the rule is skipped.
std::optional<Condition> leaf(const util::Json& rule);

// The WHERE condition of a query object for a library. Never fails.
Condition build_where(const util::Json& query, int64_t library_id);

// The sort of a query object's "sort" (mtime, newest first, unless a sort
// says otherwise). Never fails.
SortTerm sort_term(const util::Json& query);

// The ORDER BY term of a sort ("a.name COLLATE NOCASE ASC").
std::string sort_sql(SortTerm term);

// The statement for ASSET_COLUMNS of the rows meeting where, in the order of
// term.
std::string ordered_statement(std::string_view where, SortTerm term);

// The single ORDER BY term of a query object's "sort" ("a.mtime DESC" unless
// a sort says otherwise). Never fails.
std::string build_sort(const util::Json& query);

// The condition every list of a library's present assets starts with; a
// query whose condition is just this lists the whole library.
inline constexpr std::string_view kLibraryPresent = "a.library_id = ? AND a.missing = 0";

// Fails with texts::kRulesTooDeep when rule groups nest deeper than
// kMaxGroupDepth.
Status check_depth(const util::Json& query);

// The full statement text and parameters of a query (depth already checked).
Condition build_statement(const util::Json& query, int64_t library_id);

// The matching present assets of the library, with their tags. No query
// object means all of them, newest modification first.
Result<std::vector<models::Asset>> query_assets(db::Conn& c, int64_t library_id,
                                                const std::optional<util::Json>& query);

// The same list written straight into w as its JSON array (write_assets);
// the number of assets.
Result<int64_t> write_query_assets(db::Conn& c, int64_t library_id, const std::optional<util::Json>& query,
                                   util::JsonWriter& w);

// The first `count` records of the library's whole list (write_query_assets
// without a query), in its order, as one JSON array; the number written.
// Cheap at any size: a short read whose rows are all among the newest of the
// time index is taken from there, any other with a sorter that keeps only
// the first rows.
Result<int64_t> write_first_assets(db::Conn& c, int64_t library_id, int64_t count, util::JsonWriter& w);

// The same rows handed one at a time to each_row (for_each_asset); the
// number of assets.
Result<int64_t> for_each_query_asset(db::Conn& c, int64_t library_id, const std::optional<util::Json>& query,
                                     const std::function<Status(const models::AssetFields&, std::string_view tags_json)>& each_row);

}  // namespace query
