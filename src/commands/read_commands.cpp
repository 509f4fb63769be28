// Handlers of the library index's read side: rule queries, quick search, one
// asset, the tag list with counts, and the duplicate finder.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "commands/dispatch.hpp"
#include "db/db.hpp"
#include "query/duplicates.hpp"
#include "query/lookup.hpp"
#include "query/rules.hpp"
#include "query/search.hpp"

namespace commands {

// The search command's body: the search, written into the reply as its rows
// are read, then its "perf.jsonl" line, both under the database lock (the
// line is one append, so it never interleaves with a scan's line even when
// the search runs beside the scan). The result returned carries every member
// but the assets.
Result<models::SearchResult> search_assets(state::AppState& state, int64_t library_id,
                                           const std::optional<std::string>& text,
                                           const std::optional<std::vector<std::string>>& kinds,
                                           const std::optional<std::vector<std::string>>& tag_ids,
                                           const std::optional<util::Json>& sort, util::JsonWriter& reply) {
  auto lock = state.lock();
  if (!lock) return fail(lock.error());
  auto r = query::write_search((*lock)->conn(), library_id, text.value_or(std::string()),
                               kinds.value_or(std::vector<std::string>()),
                               tag_ids.value_or(std::vector<std::string>()), sort, reply);
  if (!r) return fail(r.error());
  util::Json line = util::Json::object();
  line["elapsed_ms"] = std::isfinite(r->elapsed_ms) ? util::Json(r->elapsed_ms) : util::Json(nullptr);
  line["kind"] = "search";
  line["library_id"] = library_id;
  line["total"] = r->total;
  line["ts"] = db::now_ms();
  db::append_log(db::diagnostics_dir() / "perf.jsonl", util::dump_compact(line));
  return r;
}

namespace {

// Runs body with the database lock held and releases it before the reply is
// written. The asset lists are the exception: their rows go into the reply
// while the statement steps, in one pass (on a reader state beside a long
// write, so they keep nothing waiting but other reads).
template <class F>
auto under_lock(Env& env, F&& body) -> decltype(body(std::declval<db::Conn&>())) {
  auto lock = env.state.lock();
  if (!lock) return fail(lock.error());
  return body((*lock)->conn());
}

template <class T>
Result<std::string> reply(const Result<T>& r) {
  if (!r) return fail(r.error());
  return models::to_json_text(*r);
}

Result<std::string> query_assets_cmd(Env& env, const Args& args) {
  auto lib = args.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto rules = args.opt_value("rules");
  if (!rules) return fail(rules.error());
  return under_lock(env, [&](db::Conn& c) -> Result<std::string> {
    util::JsonWriter w;
    if (auto n = query::write_query_assets(c, *lib, *rules, w); !n) return fail(n.error());
    return w.take();
  });
}

Result<std::string> search_assets_cmd(Env& env, const Args& args) {
  auto lib = args.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto text = args.opt_str("query");
  if (!text) return fail(text.error());
  auto kinds = args.opt_str_list("kinds");
  if (!kinds) return fail(kinds.error());
  auto tag_ids = args.opt_str_list("tagIds");
  if (!tag_ids) return fail(tag_ids.error());
  auto sort = args.opt_value("sort");
  if (!sort) return fail(sort.error());
  util::JsonWriter w;
  if (auto r = search_assets(env.state, *lib, *text, *kinds, *tag_ids, *sort, w); !r) return fail(r.error());
  return w.take();
}

// The page's changed rows: the present assets of a library among the given
// ids, in their order.
Result<std::string> get_assets_by_ids_cmd(Env& env, const Args& args) {
  auto lib = args.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto ids = args.str_list("ids");
  if (!ids) return fail(ids.error());
  return under_lock(env, [&](db::Conn& c) -> Result<std::string> {
    util::JsonWriter w;
    if (auto n = query::write_assets_by_ids(c, *lib, *ids, w); !n) return fail(n.error());
    return w.take();
  });
}

// The first screenful of the library's whole list, so the page can draw it
// before the whole list has streamed in.
Result<std::string> get_first_assets_cmd(Env& env, const Args& args) {
  auto lib = args.i64("libraryId");
  if (!lib) return fail(lib.error());
  auto count = args.count("count");
  if (!count) return fail(count.error());
  return under_lock(env, [&](db::Conn& c) -> Result<std::string> {
    util::JsonWriter w;
    const auto limit = static_cast<int64_t>(std::min<uint64_t>(*count, INT64_MAX));
    if (auto n = query::write_first_assets(c, *lib, limit, w); !n) return fail(n.error());
    return w.take();
  });
}

Result<std::string> get_asset_cmd(Env& env, const Args& args) {
  auto id = args.str("assetId");
  if (!id) return fail(id.error());
  return reply(under_lock(env, [&](db::Conn& c) { return query::get_asset(c, *id); }));
}

Result<std::string> list_tags_cmd(Env& env, const Args& args) {
  auto lib = args.i64("libraryId");
  if (!lib) return fail(lib.error());
  return reply(under_lock(env, [&](db::Conn& c) { return query::list_tags(c, *lib); }));
}

Result<std::string> find_duplicates_cmd(Env& env, const Args& args) {
  auto lib = args.i64("libraryId");
  if (!lib) return fail(lib.error());
  return reply(under_lock(env, [&](db::Conn& c) { return query::find_duplicates(c, *lib); }));
}

}  // namespace

void register_read_commands(Registry& r) {
  r.add("query_assets", query_assets_cmd);
  r.add("search_assets", search_assets_cmd);
  r.add("get_asset", get_asset_cmd);
  r.add("get_assets_by_ids", get_assets_by_ids_cmd);
  r.add("get_first_assets", get_first_assets_cmd);
  r.add("list_tags", list_tags_cmd);
  r.add("find_duplicates", find_duplicates_cmd);
}

}  // namespace commands
