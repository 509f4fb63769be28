/*
 * Turns a quick search's text, kinds, tag ids and sort into one parameterised SQL statement and
 * runs it in one of two ways. search_assets collects the rows and their tags in memory;
 * write_search puts them into a JSON writer and, when nothing narrows the search, first tries the
 * in-memory SortedList. Both start from search_statement and end in finish, which moves the
 * cleaned inputs out of the statement, so the SQL must have been run by then. Placeholders are
 * positional: conditions and parameters have to be appended in the same order.
 */
#include "query/search.hpp"

#include <chrono>
#include <tuple>

#include "query/lookup.hpp"
#include "query/row.hpp"
#include "query/rules.hpp"
#include "query/statement.hpp"
#include "util/numbers.hpp"
#include "util/utf8.hpp"

namespace query {
namespace {

constexpr const char* kHasTagId =
    "EXISTS (SELECT 1 FROM asset_tag s_at WHERE s_at.asset_id = a.id AND s_at.tag_id = ?)";
// Takes three parameters, one for each LIKE, so a caller binds the same pattern three times.
constexpr const char* kTokenMatch =
    "(a.name LIKE ? ESCAPE '\\' OR a.rel_path LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM asset_tag s_at "
    "JOIN tag s_t ON s_t.id = s_at.tag_id WHERE s_at.asset_id = a.id AND s_t.name LIKE ? ESCAPE '\\'))";

}  // namespace

std::pair<int64_t, double> elapsed_from_ns(int64_t nanoseconds) {
  const int64_t us = nanoseconds / 1000;
  // The milliseconds come from the already truncated microseconds: 1,234,567 ns gives 1234 us and
  // then 1.23 ms, while 999 ns gives 0 for both.
  return {us, util::round2(static_cast<double>(us) / 1000.0)};
}

SearchStatement search_statement(int64_t library_id, std::string_view text, const std::vector<std::string>& kinds,
                                 const std::vector<std::string>& tag_ids, const std::optional<util::Json>& sort) {
  SearchStatement s;
  s.query = util::trim(text);
  for (const auto& k : kinds) {
    std::string used = util::to_lower(util::trim(k));
    // Blank entries are dropped here, so a list of nothing but blanks filters nothing instead of
    // matching nothing.
    if (!used.empty()) s.kinds.push_back(std::move(used));
  }
  for (const auto& t : tag_ids) {
    std::string used = util::trim(t);
    if (!used.empty()) s.tag_ids.push_back(std::move(used));
  }

  std::string where(kLibraryPresent);
  s.params.emplace_back(library_id);
  if (!s.kinds.empty()) {
    where.append(" AND a.kind IN (").append(placeholders(s.kinds.size())).append(")");
    for (const auto& k : s.kinds) s.params.emplace_back(k);
  }
  // One condition per tag, joined by AND, so an asset must carry all of them; the kinds above are
  // alternatives within one IN.
  for (const auto& t : s.tag_ids) {
    where.append(" AND ").append(kHasTagId);
    s.params.emplace_back(t);
  }
  const auto tokens = util::split_whitespace(s.query);
  // Every token must match, but each may do so in a different place: for "red cat", a tag can
  // supply "red" and the file name "cat".
  for (const auto& token : tokens) {
    std::string pattern = "%" + escape_like(token) + "%";
    where.append(" AND ").append(kTokenMatch);
    s.params.emplace_back(pattern);
    s.params.emplace_back(pattern);
    s.params.emplace_back(std::move(pattern));
  }
  SortTerm term;
  if (sort) {
    // sort_term looks for a "sort" member in a query object, so the bare sort value is wrapped in
    // one.
    util::Json wrapper = util::Json::object();
    wrapper["sort"] = *sort;
    term = sort_term(wrapper);
  }
  s.sql = ordered_statement(where, term);
  // With no filter the library id is the only parameter, which is what SortedList::read binds when
  // it runs this SQL.
  if (s.kinds.empty() && s.tag_ids.empty() && tokens.empty()) s.whole_library = term;
  return s;
}

namespace {

using Clock = std::chrono::steady_clock;

// Rows read between two looks at the clock while a reply is written.
constexpr std::size_t kTimedBatch = 256;

// The result members besides the assets, with the measured duration.
models::SearchResult finish(SearchStatement&& s, int64_t total, Clock::duration measured) {
  models::SearchResult r;
  r.query = std::move(s.query);
  r.kinds = std::move(s.kinds);
  r.tag_ids = std::move(s.tag_ids);
  r.total = total;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(measured).count();
  std::tie(r.elapsed_us, r.elapsed_ms) = elapsed_from_ns(ns);
  return r;
}

}  // namespace

Result<models::SearchResult> search_assets(db::Conn& c, int64_t library_id, std::string_view text,
                                           const std::vector<std::string>& kinds,
                                           const std::vector<std::string>& tag_ids,
                                           const std::optional<util::Json>& sort) {
  const auto started = Clock::now();
  SearchStatement s = search_statement(library_id, text, kinds, tag_ids, sort);
  auto assets = read_assets(c, s.sql, s.params);
  if (!assets) return fail(assets.error());
  if (auto ok = attach_tags(c, library_id, *assets); !ok) return fail(ok.error());
  // The duration and the count are arguments, so both are taken before the assets are moved into
  // the result.
  models::SearchResult r = finish(std::move(s), static_cast<int64_t>(assets->size()), Clock::now() - started);
  r.assets = std::move(*assets);
  return r;
}

Result<models::SearchResult> write_search(db::Conn& c, int64_t library_id, std::string_view text,
                                          const std::vector<std::string>& kinds,
                                          const std::vector<std::string>& tag_ids,
                                          const std::optional<util::Json>& sort, util::JsonWriter& w) {
  // The clock runs while the statement is built, prepared and stepped and
  // the tags are read, not while the records are written: rows are read a
  // batch at a time, and each batch is written with the clock stopped.
  auto started = Clock::now();
  SearchStatement s = search_statement(library_id, text, kinds, tag_ids, sort);
  if (s.whole_library) {
    auto sorted = SortedList::read(c, library_id, *s.whole_library, s.sql);
    if (!sorted) return fail(sorted.error());
    // An empty value is not an error: the list could not be built this way, and the statement
    // below is stepped instead. The time spent trying still counts, as started is not reset.
    if (*sorted) {
      const auto measured = Clock::now() - started;
      w.begin_object().key("assets");
      if (auto ok = write_sorted(**sorted, w); !ok) return fail(ok.error());
      models::SearchResult r = finish(std::move(s), static_cast<int64_t>((*sorted)->size()), measured);
      models::write_search_members(w, r);
      w.end_object();
      return r;
    }
  }
  auto rows = AssetRows::open(c, library_id, s.sql, s.params);
  if (!rows) return fail(rows.error());
  Clock::duration measured{};
  std::vector<models::Asset> batch(kTimedBatch);
  std::vector<std::string> batch_tags(kTimedBatch);
  int64_t total = 0;
  // An error after this point leaves the object unclosed in w, so its text is usable only when the
  // result is a success.
  w.begin_object().key("assets").begin_array();
  ReplyRoom room(c, library_id);
  const std::size_t start = w.str().size();
  for (bool more = true; more;) {
    std::size_t n = 0;
    // A row goes into slot n before n grows, so the slot tried at the end of the rows is never
    // written out. With 600 rows the batches are 256, 256 and 88; with 512, a third, empty batch
    // finds the end.
    while (n < batch.size()) {
      auto got = rows->next(batch[n], batch_tags[n]);
      if (!got) return fail(got.error());
      if (!*got) {
        more = false;
        break;
      }
      ++n;
    }
    const auto read = Clock::now();
    measured += read - started;
    for (std::size_t i = 0; i < n; ++i) {
      models::write_json(w, batch[i], batch_tags[i]);
      room.after_row(w, start);
    }
    total += static_cast<int64_t>(n);
    // Restarting the clock here leaves the writing above out of the next batch's share.
    started = Clock::now();
  }
  w.end_array();
  models::SearchResult r = finish(std::move(s), total, measured);
  models::write_search_members(w, r);
  w.end_object();
  return r;
}

}  // namespace query
