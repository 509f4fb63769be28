#include "query/row.hpp"

namespace query {
namespace {

Status read_text(const db::Stmt& r, int col, std::string& into) {
  auto v = r.get_text_view(col);
  if (!v) return fail(v.error());
  into.assign(*v);
  return {};
}

Status read_opt_text(const db::Stmt& r, int col, std::optional<std::string>& into) {
  if (r.is_null(col)) {
    into.reset();
    return {};
  }
  if (!into) into.emplace();
  return read_text(r, col, *into);
}

}  // namespace

Status read_asset_row(const db::Stmt& r, models::Asset& a) {
#define READ(field, getter, col)       \
  {                                    \
    auto v = r.getter(col);            \
    if (!v) return fail(v.error());    \
    a.field = *v;                      \
  }
#define READ_TEXT(field, col) \
  if (auto ok = read_text(r, col, a.field); !ok) return ok;
#define READ_OPT_TEXT(field, col) \
  if (auto ok = read_opt_text(r, col, a.field); !ok) return ok;
  READ_TEXT(id, 0)
  READ(library_id, get_int, 1)
  READ_TEXT(rel_path, 2)
  READ_TEXT(name, 3)
  READ_TEXT(ext, 4)
  READ_TEXT(kind, 5)
  READ(size, get_int, 6)
  READ(mtime, get_int, 7)
  READ(ctime, get_int, 8)
  READ(width, get_opt_int, 9)
  READ(height, get_opt_int, 10)
  {
    auto f = r.get_int(11);
    if (!f) return fail(f.error());
    a.favorite = *f != 0;
    auto m = r.get_int(12);
    if (!m) return fail(m.error());
    a.missing = *m != 0;
  }
  READ(created_at, get_int, 13)
  READ(duration_ms, get_opt_int, 14)
  READ_OPT_TEXT(color, 15)
  READ_OPT_TEXT(color_family, 16)
#undef READ_OPT_TEXT
#undef READ_TEXT
#undef READ
  return {};
}

Result<models::Asset> row_to_asset(const db::Stmt& r) {
  models::Asset a;
  if (auto ok = read_asset_row(r, a); !ok) return fail(ok.error());
  return a;
}

}  // namespace query
