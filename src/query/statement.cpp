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

Result<bool> AssetRows::next(models::Asset& row) {
  for (;;) {
    auto more = st_.step();
    if (!more) return fail(more.error());
    if (!*more) return false;
    if (!read_asset_row(st_, row)) continue;
    row.tags.clear();
    if (auto found = tags_.fill(row); !found) return fail(found.error());
    return true;
  }
}

Result<int64_t> for_each_asset(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params,
                               const std::function<Status(const models::Asset&)>& each_row) {
  auto rows = AssetRows::open(c, library_id, sql, params);
  if (!rows) return fail(rows.error());
  models::Asset row;
  int64_t n = 0;
  for (;;) {
    auto more = rows->next(row);
    if (!more) return fail(more.error());
    if (!*more) return n;
    if (auto ok = each_row(row); !ok) return fail(ok.error());
    ++n;
  }
}

Result<int64_t> write_assets(db::Conn& c, int64_t library_id, std::string_view sql, const Params& params,
                             util::JsonWriter& w) {
  w.begin_array();
  auto n = for_each_asset(c, library_id, sql, params, [&](const models::Asset& a) -> Status {
    models::write_json(w, a);
    return {};
  });
  if (!n) return fail(n.error());
  w.end_array();
  return n;
}

}  // namespace query
