// Quick search: keywords over file name, relative path and tag names, an
// optional set of kinds and a set of tags that must all be present, in one
// timed statement over the present assets of a library.
#pragma once

#include <cstdint>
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

// The search result; writes nothing (the search command logs the line).
Result<models::SearchResult> search_assets(db::Conn& c, int64_t library_id, std::string_view text,
                                           const std::vector<std::string>& kinds,
                                           const std::vector<std::string>& tag_ids,
                                           const std::optional<util::Json>& sort);

// The same search written straight into w as its SearchResult JSON, the
// assets from the statement as it steps (AssetRows). The result returned
// carries every member but the assets. The measured time is the search's
// own (statement and tags), as in search_assets: writing the records is
// left out of it.
Result<models::SearchResult> write_search(db::Conn& c, int64_t library_id, std::string_view text,
                                          const std::vector<std::string>& kinds,
                                          const std::vector<std::string>& tag_ids,
                                          const std::optional<util::Json>& sort, util::JsonWriter& w);

// The search's inputs as used (trimmed, kinds lower-cased, empty ones
// dropped) and its statement.
struct SearchStatement {
  std::string query;
  std::vector<std::string> kinds;
  std::vector<std::string> tag_ids;
  std::string sql;
  Params params;
  // Set when nothing narrows the search: sql then lists the whole library.
  std::optional<SortTerm> whole_library;
};
SearchStatement search_statement(int64_t library_id, std::string_view text, const std::vector<std::string>& kinds,
                                 const std::vector<std::string>& tag_ids, const std::optional<util::Json>& sort);

// A measured duration as the result reports it: whole microseconds, and
// milliseconds rounded to two decimals (halves away from zero).
std::pair<int64_t, double> elapsed_from_ns(int64_t nanoseconds);

}  // namespace query
