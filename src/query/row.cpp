/*
 * Turns the current row of an asset statement into a record. read_asset_fields reads the columns
 * by number as views, and read_asset_row copies those into a record that owns its texts. The
 * numbers must follow the order of ASSET_COLUMNS, so change both together.
 */
#include "query/row.hpp"

namespace query {

Status read_asset_fields(const db::Stmt& r, models::AssetFields& a) {
// Leaves the whole function at the first column that fails, so later fields are not set.
#define READ(field, getter, col)    \
  {                                 \
    auto v = r.getter(col);         \
    if (!v) return fail(v.error()); \
    a.field = *v;                   \
  }
// NULL clears the field, so a reused record cannot keep the previous row's value.
#define READ_OPT_TEXT(field, col)      \
  if (r.is_null(col)) {                \
    a.field.reset();                   \
  } else {                             \
    auto v = r.get_text_view(col);     \
    if (!v) return fail(v.error());    \
    a.field = *v;                      \
  }
  READ(id, get_text_view, 0)
  READ(library_id, get_int, 1)
  READ(rel_path, get_text_view, 2)
  READ(name, get_text_view, 3)
  READ(ext, get_text_view, 4)
  READ(kind, get_text_view, 5)
  READ(size, get_int, 6)
  READ(mtime, get_int, 7)
  READ(ctime, get_int, 8)
  READ(width, get_opt_int, 9)
  READ(height, get_opt_int, 10)
  {
    auto f = r.get_int(11);
    if (!f) return fail(f.error());
    // Any non-zero number counts as true.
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
#undef READ
  return {};
}

Status read_asset_row(const db::Stmt& r, models::Asset& a) {
  // The views are gathered first, so a failing column returns before a is touched.
  models::AssetFields f;
  if (auto ok = read_asset_fields(r, f); !ok) return ok;
  auto copy = [](std::optional<std::string_view> from, std::optional<std::string>& to) {
    if (!from) {
      to.reset();
      return;
    }
    // Creates a string only when there is none, so an existing one keeps its storage.
    if (!to) to.emplace();
    to->assign(*from);
  };
  a.id.assign(f.id);
  a.library_id = f.library_id;
  a.rel_path.assign(f.rel_path);
  a.name.assign(f.name);
  a.ext.assign(f.ext);
  a.kind.assign(f.kind);
  a.size = f.size;
  a.mtime = f.mtime;
  a.ctime = f.ctime;
  a.width = f.width;
  a.height = f.height;
  a.favorite = f.favorite;
  a.missing = f.missing;
  a.created_at = f.created_at;
  a.duration_ms = f.duration_ms;
  copy(f.color, a.color);
  copy(f.color_family, a.color_family);
  return {};
}

Result<models::Asset> row_to_asset(const db::Stmt& r) {
  models::Asset a;
  if (auto ok = read_asset_row(r, a); !ok) return fail(ok.error());
  return a;
}

}  // namespace query
