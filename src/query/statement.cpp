#include "query/statement.hpp"

#include "query/row.hpp"

namespace query {

std::string placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out.append(", ");
    out.push_back('?');
  }
  return out;
}

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    if (ch == '\\' || ch == '%' || ch == '_') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

void bind_all(db::Stmt& st, const Params& params) {
  int i = 1;
  for (const auto& p : params) {
    if (const auto* n = std::get_if<int64_t>(&p))
      st.bind(i, *n);
    else
      st.bind(i, std::get<std::string>(p));
    ++i;
  }
}

Result<std::vector<models::Asset>> read_assets(db::Conn& c, std::string_view sql, const Params& params) {
  auto st = c.prepare(sql);
  if (!st) return fail(st.error());
  bind_all(*st, params);
  std::vector<models::Asset> out;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto a = row_to_asset(*st);
    if (a) out.push_back(std::move(*a));
  }
  return out;
}

Result<AssetRows> AssetRows::open(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params) {
  auto st = c.prepare(sql);
  if (!st) return fail(st.error());
  bind_all(*st, params);
  return AssetRows(std::move(*st), c, library_id);
}

Result<bool> AssetRows::next(models::Asset& row, std::string& tags_json) {
  for (;;) {
    auto more = st_.step();
    if (!more) return fail(more.error());
    if (!*more) return false;
    if (!read_asset_row(st_, row)) continue;
    row.tags.clear();
    if (auto ok = tags_.fill_json(row, tags_json); !ok) return fail(ok.error());
    return true;
  }
}

Result<int64_t> for_each_asset(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params,
                               const std::function<Status(const models::AssetFields&, std::string_view)>& each_row,
                               std::optional<SortTerm> whole_library) {
  if (whole_library) {
    auto sorted = SortedList::read(c, library_id, *whole_library, sql);
    if (!sorted) return fail(sorted.error());
    if (*sorted) {
      if (auto ok = (*sorted)->for_each(each_row); !ok) return fail(ok.error());
      return static_cast<int64_t>((*sorted)->size());
    }
  }
  auto rows = AssetRows::open(c, library_id, sql, params);
  if (!rows) return fail(rows.error());
  models::Asset row;
  std::string tags_json;
  int64_t n = 0;
  for (;;) {
    auto more = rows->next(row, tags_json);
    if (!more) return fail(more.error());
    if (!*more) return n;
    if (auto ok = each_row(models::fields_of(row), tags_json); !ok) return fail(ok.error());
    ++n;
  }
}

namespace {
constexpr std::size_t kRowsBeforeRoom = 64;
}  // namespace

void ReplyRoom::after_row(util::JsonWriter& w, std::size_t start) {
  if (++rows_ != kRowsBeforeRoom) return;
  auto st = c_.prepare("SELECT COUNT(*) FROM asset WHERE library_id = ?1 AND missing = 0");
  if (!st) return;
  st->bind(1, library_id_);
  auto row = st->step();
  if (!row || !*row) return;
  auto n = st->get_int(0);
  if (!n || *n <= static_cast<int64_t>(rows_)) return;
  const std::size_t per_row = (w.str().size() - start) / rows_ + 1;
  // A quarter more than the average so far, for longer names further on.
  w.reserve(w.str().size() + per_row * 5 / 4 * static_cast<std::size_t>(*n - static_cast<int64_t>(rows_)) + 4096);
}

Result<int64_t> write_assets(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params,
                             util::JsonWriter& w, std::optional<SortTerm> whole_library) {
  w.begin_array();
  ReplyRoom room(c, library_id);
  const std::size_t start = w.str().size();
  auto n = for_each_asset(c, library_id, sql, params, [&](const models::AssetFields& a, std::string_view tags) -> Status {
    models::write_json(w, a, tags);
    room.after_row(w, start);
    return {};
  }, whole_library);
  if (!n) return fail(n.error());
  w.end_array();
  return n;
}

Status write_sorted(db::Conn& c, int64_t library_id, const SortedList& list, util::JsonWriter& w) {
  w.begin_array();
  ReplyRoom room(c, library_id);
  const std::size_t start = w.str().size();
  if (auto ok = list.for_each([&](const models::AssetFields& a, std::string_view tags) -> Status {
        models::write_json(w, a, tags);
        room.after_row(w, start);
        return {};
      });
      !ok)
    return ok;
  w.end_array();
  return {};
}

}  // namespace query
