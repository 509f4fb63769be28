#include "query/row.hpp"

namespace query {

Result<models::Asset> row_to_asset(const db::Stmt& r) {
  models::Asset a;
#define READ(field, getter, col)       \
  {                                    \
    auto v = r.getter(col);            \
    if (!v) return fail(v.error());    \
    a.field = std::move(*v);           \
  }
  READ(id, get_text, 0)
  READ(library_id, get_int, 1)
  READ(rel_path, get_text, 2)
  READ(name, get_text, 3)
  READ(ext, get_text, 4)
  READ(kind, get_text, 5)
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
  READ(color, get_opt_text, 15)
  READ(color_family, get_opt_text, 16)
#undef READ
  return a;
}

}  // namespace query
